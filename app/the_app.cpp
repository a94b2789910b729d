// The one application object; the framework's start-up finds it.

#include "tempiro_app.h"

CTempiroApp theApp;

#pragma once

// Everything the program's window code uses from the layer.

#include "dialog.h"
#include "file_dialog.h"
#include "win_app.h"
#include "win_types.h"
#include "wnd.h"

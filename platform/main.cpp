// The program's entry point belongs to the layer: it starts the toolkit and
// hands over to the application object's InitInstance.

#include "win_app.h"

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }

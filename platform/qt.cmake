# Qt for every folder of the dialog program. Imported targets are local to the
# folder that finds them, so each folder includes this file.
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets Test)
qt_standard_project_setup()

// The program's entry point.
#include "app/program.h"

int main(int argc, char** argv) { app::RunProgram(argc, argv); }

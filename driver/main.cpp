// Program start: the arguments in, the exit status out.
#include "driver/command_line.h"

int main(int argc, char** argv) { return planox::program_start(argc, argv); }

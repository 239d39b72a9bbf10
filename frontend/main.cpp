// main.cpp — the program's entry: the parts above the front end are wired
// first, then the run itself is zelvo_main.

#include "frontend/program.h"
#include "frontend/startup.h"

int main(int argc, char **argv)
{
    program_wire_hooks();
    return zelvo_main(argc, argv);
}

// main.cpp — the program's entry; the run itself is zelvo_main.

#include "frontend/startup.h"

int main(int argc, char **argv)
{
    return zelvo_main(argc, argv);
}

// program.h — the wiring of the parts above the front end (the network
// client and the editor), done by the program before zelvo_main runs.

#pragma once

void program_wire_hooks(void);

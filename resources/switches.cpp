// switches.cpp — the run-time switches' storage and built-in defaults.

#include "resources/switches.h"

// Plain globals with constant initialisers, in place before any code runs, so a reader that comes
// before main's assignments gets these values.
int verbosity = 0;
int practice_mode = 0;
int learning_enabled = 1;
int fugly = 0;
int no_vertex_arrays = 0;
float erosion = 0.0f;
int texture_reduction = 0;
int ground_texture_reduction = 0;
int ground_texture_size = 0;
float ground_error_scale = 1.0f;
float model_lod_scale = 1.0f;
float model_lod_bias = 0.0f;
int roost_density = 0;
double game_clock = 0.0;

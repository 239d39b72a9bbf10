// switches.h — run-time switches that main sets and many subsystems read.
//
// They live at the bottom of the game's layers so that no lower subsystem
// has to include a higher one to read them.

#pragma once

extern int verbosity;
extern int practice_mode;
extern int learning_enabled;
extern int fugly;
extern int no_vertex_arrays;
extern float erosion;
extern int texture_reduction;
extern int ground_texture_reduction;
extern int ground_texture_size;
extern float ground_error_scale;
extern float model_lod_scale;
extern float model_lod_bias;
extern int roost_density;
// Seconds of the game clock, advanced by the frame loop.
extern double game_clock;

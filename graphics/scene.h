// scene.h — the statues of the track: a lit pass, then an additive
// environment-mapped pass for the models that have such parts.

#pragma once

#include "terrain/track_objects.h"

// Draws every statue of track_statues.
void scene_draw_statues(const float camera[3]);
// Draws one statue in the lit pass or (env set) the environment pass.
void scene_draw_statue(const Statue *statue, const float camera[3], int env);
// 1 when "Model Geometric Detail" detail culls a statue at that distance (ft).
int scene_statue_culled(int detail, float distance);

// render_world.cpp — the world frame.

#include "graphics/render_world.h"

#include <GL/gl.h>
#include <math.h>

#include "graphics/view.h"

int render_stat_billboards;
int render_stat_texture_changes;
float bike_draw_alpha = 1;
float ghost_fade_distance = 10;
int hide_first_person_rider;
int lens_flares_enabled = 1;
int model_geometric_detail = 50;
int billboard_optimize_lookahead = 8;
int render_debug_level;
RenderBikeFunc render_draw_bike;

float render_ghost_fade(float distance, float fade_distance)
{
    float r = fade_distance;
    if (!(r > 0))
        return 1;   // no fade distance: no fade (and no 0/0)
    float f = (distance - r * 0.5f) / (r * 0.5f);
    if (!(f > 0))
        return 0;
    return f < 1 ? f : 1;
}

float render_linear_depth(float depth)
{
    return (float)((1250.0 / (5000.0 - 4999.75 * depth) - 0.25) * 0.00020001);
}

void render_world(const float camera_position[3], const float camera_rotation[9],
                  int viewed_slot)
{
    (void)viewed_slot;
    for (int i = 0; i < 3; i++)
        camera_pos[i] = camera_position[i];
    for (int i = 0; i < 9; i++)
        camera_rot[i] = camera_rotation[i];
}

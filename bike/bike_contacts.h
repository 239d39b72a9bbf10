// bike_contacts.h — the bike's contacts of one step: tyres and part shapes
// against the ground, shapes against shapes and wheels, statues, other bikes,
// and the dirt the tyres throw.
//
// Contact joints go into contact_group and live for one world step. Between
// two bikes that already touched a bike in this step the contacts are force
// pairs instead, so bikes in a pile do not stack up joints. Shape positions
// and rotations are world frame; rotations are 3 x 3 row-major.

#pragma once

#include "bike/bike.h"
#include "terrain/terrain.h"

// A spring-damper contact joint in contact_group attached (b1, b2): b1 is
// pushed along normal. mode adds to dContactSoftERP | dContactSoftCFM;
// fdir1 may be null; feedback may be null.
void bike_contact_joint(dBodyID b1, dBodyID b2, int mode, float mu, float k, float c,
                        const float position[3], const float normal[3], float depth,
                        const float *fdir1, dJointFeedback *feedback);

// Sees every contact joint the bike makes (tests); null in the game.
extern void (*bike_contact_observer)(const dContact *contact, dBodyID b1, dBodyID b2);

// Tyres and part shapes against the terrain; non-zero when anything touches.
int collide_bike_terrain(Bike *bike);
// Its two halves in its order: both tyres, then the part shapes (with the
// crash and trouble tests they make).
int collide_bike_wheels_terrain(Bike *bike);
int collide_bike_parts_terrain(Bike *bike);
int collide_wheel_terrain(Terrain *t, WheelContact *wc, float grip);
int collide_wheel_terrain_probe(Terrain *t, WheelContact *wc, float point[3], float normal[3],
                                float *depth);
// Non-zero: the wheel test walks every ground triangle in order without first
// trying the wheel's last deepest one (the reference the shortcut must equal).
extern int wheel_test_plain_walk;
int collide_sphere_terrain_probe(Terrain *t, const float centre[3], float radius, float point[3],
                                 float normal[3], float *depth);
// The highest ground vertex of the cells a probe walks for a body spanning
// lo to hi in x and z (each a probe's centre less or plus its radius): a
// body whose lowest point stands above it touches none of their triangles.
// -infinity without ground.
float bike_ground_top(const Terrain *t, const float lo[2], const float hi[2]);
void bike_wheel_roost(WheelContact *wc, int simulated, int budget, float max_angle);
// The tile index under a world point.
int bike_ground_tile(const Terrain *t, float x, float z);
// The friction value of a tile's grip curve at a slip speed (ft/s).
float bike_tile_grip(const TileSurface *s, float slip_speed);
// The rolling-resistance pair (a, b) of a tile at a ground speed (ft/s).
void bike_tile_rolling(const TileSurface *s, float speed, float *a, float *b);

// A contact pass's record of one sphere contact.
struct SphereContact {
    float point[3];
    float point_velocity[3];
    float normal[3];
    float depth;
};

int collide_sphere_sphere(const ShapeSphere *A, dBodyID body_a, const ShapeSphere *B,
                          dBodyID body_b, int force_mode, SphereContact *out);
int collide_shape_shape(Shape *A, dBodyID body_a, const float pos_a[3], const float rot_a[9],
                        Shape *B, dBodyID body_b, const float pos_b[3], const float rot_b[9],
                        int force_mode);
int collide_shape_wheel(Shape *S, dBodyID body, const float position[3], const float rotation[9],
                        WheelContact *wc, int force_mode);
int collide_shape_terrain(Shape *S, dBodyID body, const float position[3],
                          const float rotation[9], Terrain *t);
// Non-zero: every sphere of a shape is probed, none passed over for standing
// above the highest ground under the whole shape (the reference).
extern int shape_test_every_sphere;
int collide_bike_shape(Bike *b, Shape *S, dBodyID body, const float position[3],
                       const float rotation[9], int force_mode);
int collide_bike_object(Bike *b, Shape *S, dBodyID body, const float position[3],
                        const float rotation[9]);
// Rewrites a shape instance's sphere centres in world coordinates.
void bike_shape_to_world(Shape *S, const float position[3], const float rotation[9]);
// A body's position and 3 x 3 row-major rotation as floats.
void bike_body_pose(dBodyID body, float position[3], float rotation[9]);
// Sizes the statue merge lists for the loaded track's grid (track load).
void objgrid_reserve_merge(void);

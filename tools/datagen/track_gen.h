// track_gen.h — what the track generator's two halves share: the plan of a
// track, the ground it makes and the small picture and model encoders.

#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "terrain/terrain.h"
#include "tools/datagen/course.h"
#include "tools/datagen/datagen.h"

// One track folder: its course and the ground round it.
struct TrackPlan {
    const char *folder, *title;
    int grid_shift;                      // heights: (2 << grid_shift) + 1 a side
    course::Course course;
    double ground_shift;                 // moves the rolling ground's pattern, ft
    double hill_x, hill_z, hill_height, hill_radius;   // the infield hill
    double bowl_from;                    // bowl_radius where the hillsides start
    std::vector<double> checkpoint_s;    // lap positions; 0 is the finish line
};

// The starting gates stand this far along the lap.
const double START_S = 20;

double smoothstep(double a, double b, double v);
double bowl_radius(double x, double z);
double track_height(const TrackPlan &plan, double x, double z);
int course_in_sand(const course::Course &c, double s);
void course_place(const course::Course &c, double s, double offset, double *x, double *z);

uint32_t hash3(uint32_t x, uint32_t y, uint32_t seed);
double noise01(int x, int y, int seed);
Bytes ppm_image(const Bytes &pixels, int width, int height);
unsigned char clamp_byte(double v);
std::string mask_digits(int mask);

// gen_dressing.cpp
Bytes sprite(int width, int height, int kind);
Bytes plain_texture(int size, unsigned char r, unsigned char g, unsigned char b, int seed);
std::string box_model(double cx, double cy, double cz, double hx, double hy, double hz, double r, double g,
                      double b);
std::string sphere_line(double x, double y, double z, double radius);
// The track's "statues", "billboards", "flaggers" and "decals".
void track_dressing(DataSink *sink, const TrackPlan &plan);
// The models and pictures the dressing of every track names.
void dressing_files(DataSink *sink);

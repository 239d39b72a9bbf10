// gen_track_stub.cpp — the starter track's folder, as far as the game needs it
// to list the track: "rabbithill/desc" with its long name and a height field
// "rabbithill/terrain.hf" with binary samples.
//
// The height field is a grid of 2^8 cells per side (257 x 257 vertices, grid
// exponent 7) of 8 ft cells: a wide hill in the middle of gently rolling
// ground. Everything is computed from constants, so every run writes the same
// bytes. The rest of the track's files come with the terrain's own data.

#include <math.h>
#include <stdio.h>

#include "tools/datagen/datagen.h"

enum {
    STARTER_GRID_SHIFT = 7,
    STARTER_DIM = (1 << (STARTER_GRID_SHIFT + 1)) + 1,
};

static const double STARTER_CELL_SIZE = 8.0;      // ft
static const double STARTER_HEIGHT_MIN = 0.0;     // ft
static const double STARTER_HEIGHT_MAX = 60.0;    // ft

// Height in feet at grid vertex (i, k).
static double starter_height(int i, int k)
{
    const double pi = 3.14159265358979323846;
    double u = (double)i / (STARTER_DIM - 1) - 0.5;
    double v = (double)k / (STARTER_DIM - 1) - 0.5;
    double hill = 40.0 * exp(-(u * u + v * v) / 0.03);
    double rolls = 6.0 * (1.0 + sin(u * 6.0 * pi) * cos(v * 4.0 * pi));
    return hill + rolls + 2.0;
}

static uint16_t starter_sample(double height)
{
    double s = (height - STARTER_HEIGHT_MIN) / (STARTER_HEIGHT_MAX - STARTER_HEIGHT_MIN) * 65535.0;
    if (s < 0)
        s = 0;
    if (s > 65535)
        s = 65535;
    return (uint16_t)(s + 0.5);
}

static Bytes starter_height_field(void)
{
    char header[128];
    int n = snprintf(header, sizeof(header), "%d %f %f %f\n:", STARTER_GRID_SHIFT,
                     STARTER_CELL_SIZE, STARTER_HEIGHT_MIN, STARTER_HEIGHT_MAX);
    Bytes bytes(header, header + n);
    for (int k = 0; k < STARTER_DIM; k++)
        for (int i = 0; i < STARTER_DIM; i++) {
            uint16_t s = starter_sample(starter_height(i, k));
            bytes.push_back((unsigned char)(s & 0xFF));
            bytes.push_back((unsigned char)(s >> 8));
        }
    return bytes;
}

void datagen_starter_track(DataSink *sink)
{
    sink_add_text(sink, "rabbithill/desc", "Rabbit Hill\n");
    sink_add(sink, "rabbithill/terrain.hf", starter_height_field());
}

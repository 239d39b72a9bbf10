// gen_sky.cpp — the sky box "sky-n/e/s/w/u.ppm" and the environment map.
//
// The sky is one function of direction: blue overhead paling to a hazy
// horizon, far hills below it, soft clouds, and the sun where the tracks'
// lighting puts it. Every texel of a face is that function at the direction
// the world frame shows the texel in, so two faces meeting at an edge show the
// same colours there and the box has no seams. The clouds are value noise over
// the direction itself, so they too run on across the edges.

#include <math.h>
#include <stdio.h>

#include <string>

#include "tools/datagen/datagen.h"

enum { SKY_SIZE = 256 };

// The sun as the lighting gives it (sun_vector), before normalising.
const double SKY_SUN[3] = {0.45, 0.8, 0.35};

// Each face as the world frame draws it: corners in drawing order, corner 0
// at texture (lo, lo), corner 1 at (lo, hi), corner 3 at (hi, lo), where lo
// and hi sit one 128th in from the texture's edges.
struct SkyFaceCorners {
    const char *file;
    double corner[4][3];
};
static const SkyFaceCorners FACES[5] = {
    {"sky-n.ppm", {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}}},
    {"sky-e.ppm", {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}}},
    {"sky-s.ppm", {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}}},
    {"sky-w.ppm", {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}}},
    {"sky-u.ppm", {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}}},
};
static const double INSET = 1 / 128.0;

static double clamp01(double v)
{
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

static double smooth(double a, double b, double v)
{
    double t = clamp01((v - a) / (b - a));
    return t * t * (3 - 2 * t);
}

static double lattice(int x, int y, int z, int octave)
{
    uint32_t h = (uint32_t)x * 0x8da6b343u ^ (uint32_t)y * 0xd8163841u ^ (uint32_t)z * 0xcb1ab31fu ^
                 (uint32_t)octave * 0x9e3779b9u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h & 0xffff) / 65535.0;
}

static double value_noise(double x, double y, double z, int octave)
{
    int ix = (int)floor(x), iy = (int)floor(y), iz = (int)floor(z);
    double fx = x - ix, fy = y - iy, fz = z - iz;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    fz = fz * fz * (3 - 2 * fz);
    double v = 0;
    for (int c = 0; c < 8; c++) {
        int dx = c & 1, dy = (c >> 1) & 1, dz = c >> 2;
        double w = (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy) * (dz ? fz : 1 - fz);
        v += w * lattice(ix + dx, iy + dy, iz + dz, octave);
    }
    return v;
}

static void mix(double c[3], const double to[3], double t)
{
    for (int i = 0; i < 3; i++)
        c[i] += (to[i] - c[i]) * t;
}

// The sky's colour (0..255) seen in direction d (any length).
static void sky_colour(const double d_in[3], double out[3])
{
    double len = sqrt(d_in[0] * d_in[0] + d_in[1] * d_in[1] + d_in[2] * d_in[2]);
    double d[3] = {d_in[0] / len, d_in[1] / len, d_in[2] / len};
    double sl = sqrt(SKY_SUN[0] * SKY_SUN[0] + SKY_SUN[1] * SKY_SUN[1] + SKY_SUN[2] * SKY_SUN[2]);
    double sun_cos = (d[0] * SKY_SUN[0] + d[1] * SKY_SUN[1] + d[2] * SKY_SUN[2]) / sl;
    static const double ZENITH[3] = {58, 108, 196}, HORIZON[3] = {186, 206, 226}, HAZE[3] = {168, 182, 188},
                        HILLS[3] = {84, 108, 78}, CLOUD[3] = {238, 240, 244}, SUN[3] = {255, 252, 238};
    double e = d[1];
    double c[3] = {ZENITH[0], ZENITH[1], ZENITH[2]};
    if (e >= 0) {
        mix(c, HORIZON, pow(1 - e, 3));
        double n = 0.55 * value_noise(d[0] * 3, d[1] * 3, d[2] * 3, 0) +
                   0.3 * value_noise(d[0] * 7, d[1] * 7, d[2] * 7, 1) +
                   0.15 * value_noise(d[0] * 15, d[1] * 15, d[2] * 15, 2);
        mix(c, CLOUD, 0.85 * smooth(0.52, 0.72, n) * smooth(0.03, 0.25, e));
    } else {
        c[0] = HAZE[0]; c[1] = HAZE[1]; c[2] = HAZE[2];
        mix(c, HILLS, smooth(0, 0.2, -e));
    }
    double glow = 0.45 * exp((sun_cos - 1) * 30) * (e > -0.05 ? 1 : 0);
    mix(c, SUN, glow);
    if (sun_cos > cos(2.5 * 3.14159265358979 / 180))
        mix(c, SUN, 1);
    for (int i = 0; i < 3; i++)
        out[i] = c[i];
}

static unsigned char byte_of(double v)
{
    return (unsigned char)(v < 0 ? 0 : (v > 255 ? 255 : v + 0.5));
}

// Where the world frame shows a texture coordinate u of a face: 0 at the
// face's first corner, 1 at its last.
static double face_param(double u)
{
    return (u - INSET) / (1 - 2 * INSET);
}

static Bytes sky_face(const SkyFaceCorners &f)
{
    char header[64];
    int n = snprintf(header, sizeof header, "P6\n%d %d\n255\n", SKY_SIZE, SKY_SIZE);
    Bytes b(header, header + n);
    for (int y = 0; y < SKY_SIZE; y++)
        for (int x = 0; x < SKY_SIZE; x++) {
            double a = face_param((x + 0.5) / SKY_SIZE), t = face_param((y + 0.5) / SKY_SIZE), d[3], c[3];
            for (int i = 0; i < 3; i++)
                d[i] = f.corner[0][i] + a * (f.corner[3][i] - f.corner[0][i]) + t * (f.corner[1][i] - f.corner[0][i]);
            sky_colour(d, c);
            for (int i = 0; i < 3; i++)
                b.push_back(byte_of(c[i]));
        }
    return b;
}

// The environment map of shiny parts: a sphere map of the same sky seen
// from a camera looking north, the horizon across its middle.
static Bytes sky_environment(void)
{
    const int size = 128;
    char header[64];
    int n = snprintf(header, sizeof header, "P6\n%d %d\n255\n", size, size);
    Bytes b(header, header + n);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            double u = (x + 0.5) / size * 2 - 1, v = 1 - (y + 0.5) / size * 2, c[3];
            double r2 = u * u + v * v;
            if (r2 > 1) {
                double s = 1 / sqrt(r2);
                u *= s;
                v *= s;
                r2 = 1;
            }
            double nz = sqrt(1 - r2);
            // the view ray (0, 0, -1) reflected in the normal (u, v, nz)
            double d[3] = {2 * nz * u, 2 * nz * v, 2 * nz * nz - 1};
            sky_colour(d, c);
            for (int i = 0; i < 3; i++)
                b.push_back(byte_of(c[i]));
        }
    return b;
}

void datagen_sky(DataSink *sink)
{
    for (const SkyFaceCorners &f : FACES)
        sink_add(sink, f.file, sky_face(f));
    sink_add(sink, "sky-env.ppm", sky_environment());
}

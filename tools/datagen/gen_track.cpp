// gen_track.cpp — the track folders "rabbithill/" and "foxhollow/" and the
// base data they name.
//
// Each track is a closed motocross lap (course.h) laid on rolling ground in
// the floor of a bowl: the hillsides rise all round, so a rider who leaves
// the course meets a slope, never the world's edge. The ground under the
// course follows its centreline, with jumps, whoops and berms added by lap
// position and offset, and blends into the natural ground beside it. Every
// file of a track (heights, tile map, timing gates, map) is computed from
// that; the shading is the terrain's own base shade under the track's
// lighting, so a loaded track shows exactly what the game would compute.
// The dressing (gen_dressing.cpp) stands beside the course. Everything comes
// from constants, so every run writes the same bytes.

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "terrain/ground.h"
#include "terrain/track.h"
#include "tools/datagen/course.h"
#include "tools/datagen/datagen.h"
#include "tools/datagen/track_gen.h"

using namespace course;

enum {
    GRID_SHIFT = 8,                    // the starter tracks: 513 x 513 heights
    TILE_TEXTURE = 64,
    MAP_SIZE = 128,
    START_GATES = 8,
};

static const float HEIGHT_LO = 0.0f, HEIGHT_HI = 110.0f;
static const double RIM_RISE = 62;           // of the bowl's hillsides above its floor, ft

double smoothstep(double a, double b, double v)
{
    double t = (v - a) / (b - a);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return t * t * (3 - 2 * t);
}

// How far out toward the world's edge a place lies: a rounded square, 0 at
// the centre, 1 at the middle of each edge, at least 0.8 all over the
// outermost tenth.
double bowl_radius(double x, double z)
{
    double u = fabs(x - CENTRE) / CENTRE, v = fabs(z - CENTRE) / CENTRE;
    return pow(pow(u, 6) + pow(v, 6), 1.0 / 6);
}

// The hillsides: flat floor out to bowl_from, full height by 0.8, a little
// more toward the edge.
static double bowl_height(const TrackPlan &plan, double x, double z)
{
    double r = bowl_radius(x, z);
    return RIM_RISE * smoothstep(plan.bowl_from, 0.8, r) + 12 * smoothstep(0.8, 1.0, r);
}

// Rolling ground with the hill in the infield, in the bowl.
static double natural_height(const TrackPlan &plan, double x, double z)
{
    double gx = x - plan.ground_shift, gz = z - plan.ground_shift;
    double hx = x - plan.hill_x, hz = z - plan.hill_z;
    double hill = plan.hill_height * exp(-(hx * hx + hz * hz) / (2 * plan.hill_radius * plan.hill_radius));
    return 8 + 2.5 * sin(gx * 0.011) * cos(gz * 0.013) + 1.5 * sin(gx * 0.023 + gz * 0.017) + hill +
           bowl_height(plan, x, z);
}

// ---- riding features, by lap position ----

static double tabletop(double s, double at, double height)
{
    double up = smoothstep(at, at + 16, s), down = 1 - smoothstep(at + 46, at + 68, s);
    return height * (up < down ? up : down);
}

static double bumps(double s, double from, int count, double spacing, double height)
{
    if (s < from || s > from + spacing * count)
        return 0;
    return height * (1 - cos(2 * PI * (s - from) / spacing));
}

// Take-off, a shallow gap, landing: a rider who comes up short only cases it.
static double double_jump(double s, double at, double h)
{
    if (s < at + 16)
        return h * smoothstep(at, at + 16, s);
    if (s < at + 24)
        return h - 0.65 * h * smoothstep(at + 16, at + 24, s);
    if (s < at + 34)
        return 0.35 * h;
    if (s < at + 42)
        return 0.35 * h + 0.65 * h * smoothstep(at + 34, at + 42, s);
    return h * (1 - smoothstep(at + 42, at + 66, s));
}

// A take-off onto a shelf half as high again, which runs on for length ft
// and then comes down gently.
static double step_up(double s, double at, double h, double length)
{
    if (s < at + 14)
        return h * smoothstep(at, at + 14, s);
    if (s < at + 22)
        return h - 0.4 * h * smoothstep(at + 14, at + 22, s);
    if (s < at + 30)
        return 0.6 * h + 0.9 * h * smoothstep(at + 22, at + 30, s);
    return 1.5 * h * (1 - smoothstep(at + 30 + length, at + 110 + length, s));
}

static double feature_relief(const Feature &f, double s)
{
    switch (f.kind) {
    case TABLETOP: return tabletop(s, f.at, f.height);
    case WHOOPS: return bumps(s, f.at, f.count, f.spacing, f.height);
    case ROLLERS: return bumps(s, f.at, f.count, f.spacing, f.height / 2);
    case DOUBLE: return double_jump(s, f.at, f.height);
    case STEP_UP: return step_up(s, f.at, f.height, f.length);
    default: return 0;
    }
}

// 1 where lap position s lies in a sand stretch.
int course_in_sand(const Course &c, double s)
{
    for (const Feature &f : c.features)
        if (f.kind == SAND && s >= f.at && s < f.at + f.length)
            return 1;
    return 0;
}

// The outside of a turn is the side away from its centre.
static double outside_offset(const Turn &t, double offset)
{
    return t.right ? -offset : offset;
}

// Jumps and whoops across the track surface, berms rising outside the turns
// and off-camber turns falling toward their outside, on top of the ground
// under the centreline.
static double course_relief(const Course &c, const CoursePoint &p)
{
    double s = p.s, hw = c.half_width;
    double across = 1 - smoothstep(hw + 1, hw + 9, fabs(p.offset));
    double relief = 0;
    for (const Feature &f : c.features)
        relief += across * feature_relief(f, s);
    const Turn *t = course_turn_at(c, s);
    if (t) {
        double length = t->to > t->from ? t->to - t->from : t->to + c.lap - t->from;
        double into = wrap(c, s - t->from), ease = fmin(40, length / 3);
        double fade = smoothstep(0, ease, into) * (1 - smoothstep(length - ease, length, into));
        double out = outside_offset(*t, p.offset);
        relief += fade * t->berm * smoothstep(-10, 14, out) * (1 - smoothstep(18, 38, out));
        double tilt = out < -(hw + 6) ? -(hw + 6) : (out > hw + 6 ? hw + 6 : out);
        relief -= fade * t->camber * tilt;
    }
    return relief;
}

double track_height(const TrackPlan &plan, double x, double z)
{
    const Course &c = plan.course;
    CoursePoint p = course_point(c, x, z);
    if (!p.near)
        return natural_height(plan, x, z);
    double cx, cz, dx, dz;
    course_at(c, p.s, &cx, &cz, &dx, &dz);
    double track = natural_height(plan, cx, cz) + course_relief(c, p);
    double w = 1 - smoothstep(c.half_width + 4, c.half_width + 30, fabs(p.offset));
    return w * track + (1 - w) * natural_height(plan, x, z);
}

static uint16_t height_sample(double h)
{
    double s = (h - HEIGHT_LO) / (HEIGHT_HI - HEIGHT_LO) * 65535 + 0.5;
    return (uint16_t)(s < 0 ? 0 : (s > 65535 ? 65535 : s));
}

// ---- small encoders ----

uint32_t hash3(uint32_t x, uint32_t y, uint32_t seed)
{
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

double noise01(int x, int y, int seed)
{
    return (hash3((uint32_t)x, (uint32_t)y, (uint32_t)seed) & 0xffff) / 65535.0;
}

Bytes ppm_image(const Bytes &pixels, int width, int height)
{
    char header[64];
    int n = snprintf(header, sizeof header, "P6\n%d %d\n255\n", width, height);
    Bytes b(header, header + n);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

unsigned char clamp_byte(double v)
{
    return (unsigned char)(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// ---- the track's files ----

// The world is the same size whatever the grid: a finer grid has smaller cells.
struct TrackBuild {
    Terrain t;                          // heights as the game will read them
    std::vector<uint16_t> samples;
    int grid_shift, dim, tiles;
    float cell;                         // ft
};

static void build_heights(const TrackPlan &plan, TrackBuild *b)
{
    memset(&b->t, 0, sizeof b->t);
    b->grid_shift = plan.grid_shift;
    b->dim = (2 << plan.grid_shift) + 1;
    b->tiles = 1 << plan.grid_shift;
    b->cell = (float)(WORLD / (2 << plan.grid_shift));
    int dim = b->dim;
    b->t.grid_shift = b->grid_shift;
    b->t.dim = dim;
    b->t.cell_size = b->cell;
    b->t.inv_cell_size = 1.0f / b->cell;
    b->t.world_size = (float)WORLD;
    b->t.height_min = HEIGHT_LO;
    b->t.height_max = HEIGHT_HI;
    b->samples.resize((size_t)dim * dim);
    b->t.heights = (float *)mem_alloc(sizeof(float) * (size_t)dim * dim);
    for (int k = 0; k < dim; k++)
        for (int i = 0; i < dim; i++) {
            uint16_t s = height_sample(track_height(plan, i * b->cell, k * b->cell));
            b->samples[i + (size_t)k * dim] = s;
            b->t.heights[i + (size_t)k * dim] = terrain_sample_height(HEIGHT_LO, HEIGHT_HI, s);
        }
}

static Bytes height_field(const TrackBuild &b)
{
    char header[128];
    int n = snprintf(header, sizeof header, "%d %f %f %f\n:", b.grid_shift, b.cell, HEIGHT_LO, HEIGHT_HI);
    Bytes bytes(header, header + n);
    for (uint16_t s : b.samples) {
        bytes.push_back((unsigned char)(s & 0xff));
        bytes.push_back((unsigned char)(s >> 8));
    }
    return bytes;
}

// The sun agrees with the sky's (gen_sky.cpp).
static const char LIGHTING[] =
    "sun_vector [0.45 0.8 0.35]\n"
    "sun_color [0.62 0.6 0.55]\n"
    "ambient [0.28 0.3 0.33]\n"
    "global_ambient [0.2 0.2 0.2]\n"
    "sky_n @sky-n.ppm\n"
    "sky_e @sky-e.ppm\n"
    "sky_s @sky-s.ppm\n"
    "sky_w @sky-w.ppm\n"
    "sky_u @sky-u.ppm\n"
    "sky_env @sky-env.ppm\n"
    "fog [0.72 0.78 0.85] 0.0012\n";

// The lighting exactly as the track reader will hold it.
static void set_lighting(void)
{
    const char *keys[] = {"sun_vector", "sun_color", "ambient", "global_ambient"};
    float *fields[] = {track_lighting.sun_vector, track_lighting.sun_color, track_lighting.ambient,
                       track_lighting.global_ambient};
    for (int i = 0; i < 4; i++) {
        const char *line = strstr(LIGHTING, keys[i]) + strlen(keys[i]);
        sscanf(line, " [ %f %f %f ] ", &fields[i][0], &fields[i][1], &fields[i][2]);
    }
    track_normalise_sun(track_lighting.sun_vector);
}

static Bytes shading(const TrackBuild &b)
{
    set_lighting();
    int dim = b.dim;
    Bytes rgb((size_t)dim * dim * 3);
    for (int k = 0; k < dim; k++)
        for (int i = 0; i < dim; i++) {
            int c[3];
            terrain_vertex_shade(&b.t, i, k, c);
            for (int j = 0; j < 3; j++)
                rgb[(i + (size_t)k * dim) * 3 + j] = (unsigned char)c[j];
        }
    return ppm_image(rgb, dim, dim);
}

enum Material { GRASS, DIRT, SAND_GROUND };

static int corner_material(const Course &c, double x, double z)
{
    CoursePoint p = course_point(c, x, z);
    if (!p.near || fabs(p.offset) > c.half_width + 1.5)
        return GRASS;
    return course_in_sand(c, p.s) ? SAND_GROUND : DIRT;
}

static int has_sand(const Course &c)
{
    for (const Feature &f : c.features)
        if (f.kind == SAND)
            return 1;
    return 0;
}

// Tile 0 grass, 1 dirt, 1 + m the grass-dirt transition of corner mask m
// (1..14); with sand, 16 sand and 16 + m the grass-sand transitions. A tile
// touching sand is a sand tile.
static Bytes tile_map(const Course &c, const TrackBuild &build)
{
    int tiles = build.tiles;
    Bytes map((size_t)tiles * tiles);
    double side = 2 * build.cell;
    for (int b = 0; b < tiles; b++)
        for (int a = 0; a < tiles; a++) {
            double x0 = a * side, x1 = x0 + side, z0 = b * side, z1 = z0 + side;
            int m[4] = {corner_material(c, x1, z1), corner_material(c, x0, z1), corner_material(c, x1, z0),
                        corner_material(c, x0, z0)};
            int mask = 0, sand = 0;
            for (int i = 0; i < 4; i++) {
                mask |= (m[i] != GRASS) << i;
                sand |= m[i] == SAND_GROUND;
            }
            int base = sand ? 16 : 1;
            map[a + (size_t)b * tiles] = (unsigned char)(mask == 0 ? 0 : (mask == 15 ? base : base + mask));
        }
    return map;
}

std::string mask_digits(int mask)
{
    std::string d;
    for (int bit = 3; bit >= 0; bit--)
        d += (mask >> bit) & 1 ? '1' : '0';
    return d;
}

// corner bits: 0 (high x, high z), 1 (low x, high z), 2 (high x, low z), 3 (low x, low z)
static Bytes tile_texture(int mask, int material, int seed)
{
    static const double COLOURS[3][3] = {{64, 118, 42}, {122, 88, 56}, {196, 170, 118}};
    Bytes rgb((size_t)TILE_TEXTURE * TILE_TEXTURE * 3);
    for (int y = 0; y < TILE_TEXTURE; y++)
        for (int x = 0; x < TILE_TEXTURE; x++) {
            double u = (x + 0.5) / TILE_TEXTURE, v = (y + 0.5) / TILE_TEXTURE;
            double w = ((mask >> 3) & 1) * (1 - u) * (1 - v) + ((mask >> 2) & 1) * u * (1 - v) +
                       ((mask >> 1) & 1) * (1 - u) * v + (mask & 1) * u * v;
            double n = noise01(x, y, seed), fine = noise01(x / 4, y / 4, seed + 7);
            int ground = w + (fine - 0.5) * 0.35 > 0.5;
            double shade = (material == SAND_GROUND ? 0.92 + 0.16 * n : 0.85 + 0.3 * n);
            const double *c = COLOURS[ground ? material : GRASS];
            unsigned char *p = &rgb[(size_t)(x + y * TILE_TEXTURE) * 3];
            for (int i = 0; i < 3; i++)
                p[i] = clamp_byte(c[i] * shade);
        }
    return datagen_png(rgb, TILE_TEXTURE, TILE_TEXTURE, 3);
}

static const char DIRT_SURFACE[] =
    "friction 1.15 8\nfriction 1.0 40\nfriction 0.85 90\n"
    "roll_resist 6 18 4\nroll_resist 8 24 60\n"
    "roost count=12 dig=1 size=0.3 grow=3 drag=0.6 r=125 g=92 b=60 fade_a=-192\n"
    "roost splash=1 count=4 dig=0.5 size=0.5 grow=6 drag=1 r=110 g=85 b=55 a=160 fade_a=-256\n";
static const char GRASS_SURFACE[] =
    "friction 0.95 8\nfriction 0.8 40\nfriction 0.7 90\n"
    "roll_resist 5 15 4\nroll_resist 7 20 60\n"
    "roost count=6 dig=0.4 slip_threshold=6 size=0.25 r=80 g=110 b=50 fade_a=-256\n";
// Sand gives less grip than dirt and drags on the wheels.
static const char SAND_SURFACE[] =
    "friction 0.9 8\nfriction 0.78 40\nfriction 0.66 90\n"
    "roll_resist 12 30 4\nroll_resist 15 38 60\n"
    "roost count=16 dig=1.4 slip_threshold=3 size=0.35 grow=4 drag=0.8 r=205 g=180 b=128 fade_a=-256\n";

static std::string tileinfo(const TrackPlan &plan)
{
    std::string f = plan.folder;
    std::string text = "texture @" + f + "/grass.png\n" + std::string(GRASS_SURFACE) + "addtile\n";
    text += "texture @" + f + "/dirt.png\n" + std::string(DIRT_SURFACE) + "addtile\n";
    for (int mask = 1; mask < 15; mask++)
        text += "texture @" + f + "/grass-dirt-" + mask_digits(mask) + ".png\n" + DIRT_SURFACE + "addtile\n";
    if (has_sand(plan.course)) {
        text += "texture @" + f + "/sand.png\n" + std::string(SAND_SURFACE) + "addtile\n";
        for (int mask = 1; mask < 15; mask++)
            text += "texture @" + f + "/grass-sand-" + mask_digits(mask) + ".png\n" + SAND_SURFACE + "addtile\n";
    }
    return text;
}

static void tile_textures(DataSink *sink, const TrackPlan &plan)
{
    std::string f = plan.folder;
    sink_add(sink, f + "/grass.png", tile_texture(0, GRASS, 1));
    sink_add(sink, f + "/dirt.png", tile_texture(15, DIRT, 2));
    for (int mask = 1; mask < 15; mask++)
        sink_add(sink, f + "/grass-dirt-" + mask_digits(mask) + ".png", tile_texture(mask, DIRT, 2 + mask));
    if (!has_sand(plan.course))
        return;
    sink_add(sink, f + "/sand.png", tile_texture(15, SAND_GROUND, 40));
    for (int mask = 1; mask < 15; mask++)
        sink_add(sink, f + "/grass-sand-" + mask_digits(mask) + ".png", tile_texture(mask, SAND_GROUND, 40 + mask));
}

// The place at lap position s and offset from the centreline.
void course_place(const Course &c, double s, double offset, double *x, double *z)
{
    double dx, dz;
    course_at(c, s, x, z, &dx, &dz);
    *x += dz * offset;
    *z -= dx * offset;
}

// Checkpoint 0 is the finish line just past the starting gates; the first lap
// crosses it once untimed on the way out.
static std::string timing_gates(const TrackPlan &plan, const TrackBuild &b)
{
    const Course &c = plan.course;
    std::string text = "startinggate:\n";
    double dx, dz, x, z;
    course_at(c, START_S, &x, &z, &dx, &dz);
    double angle = atan2(-dx, -dz);   // the riders line up behind the gate
    for (int g = 0; g < START_GATES; g++) {
        course_place(c, START_S, -(g - (START_GATES - 1) / 2.0) * 3, &x, &z);
        text += datagen_text("[%f %f %f] %f\n", x, 0.0, z, angle);
    }
    text += "checkpoints:\n";
    for (double s : plan.checkpoint_s) {
        course_at(c, s, &x, &z, &dx, &dz);
        float y = ground_height(&b.t, (float)x, (float)z);
        text += datagen_text("%f [%f %f %f] [%f %f %f]\n", 2 * c.half_width + 8, x, (double)y, z, dx, 0.0, dz);
    }
    int n = (int)plan.checkpoint_s.size();
    std::string lap;
    for (int i = 1; i < n; i++)
        lap += datagen_text("%d ", i);
    text += "firstlap:\n100000 " + lap + "0\nnormallap:\n" + lap + "0\n";
    return text;
}

static Bytes map_image(const Course &c)
{
    Bytes rgb((size_t)MAP_SIZE * MAP_SIZE * 3);
    for (int y = 0; y < MAP_SIZE; y++)
        for (int x = 0; x < MAP_SIZE; x++) {
            double wx = (x + 0.5) * WORLD / MAP_SIZE, wz = (y + 0.5) * WORLD / MAP_SIZE;
            CoursePoint p = course_point(c, wx, wz);
            double o = fabs(p.offset);
            unsigned char *q = &rgb[(size_t)(x + y * MAP_SIZE) * 3];
            if (o <= c.half_width) {
                int sand = course_in_sand(c, p.s);
                q[0] = sand ? 200 : 150; q[1] = sand ? 175 : 110; q[2] = sand ? 120 : 70;
            } else if (o <= c.half_width + 3) {
                q[0] = q[1] = q[2] = 240;
            } else {
                double r = bowl_radius(wx, wz);
                q[0] = 40; q[1] = (unsigned char)(90 - 30 * smoothstep(0.6, 0.9, r)); q[2] = 35;
            }
        }
    return datagen_png(rgb, MAP_SIZE, MAP_SIZE, 3);
}

// A starting gate is a plate hinged on the ground at its front edge and
// lying flat toward the riders: the race raises it by 33.75 degrees until the
// drop, so it leans over the front wheels, then lets it fall flat to be
// ridden over. Its spheres lie just under the plate, so a fallen gate is
// only a small bump.
static const double GATE_WIDTH = 2.8, GATE_LENGTH = 3.2, GATE_THICKNESS = 0.08;

static std::string gate_shape(void)
{
    std::string text = "9\n";
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            text += sphere_line((col - 1) * 0.9, -0.4, 0.55 + row * 1.05, 0.45);
    return text;
}

static void base_files(DataSink *sink)
{
    sink_add_text(sink, "startgate.vm",
                  box_model(0, GATE_THICKNESS / 2, GATE_LENGTH / 2, GATE_WIDTH / 2, GATE_THICKNESS / 2,
                            GATE_LENGTH / 2, 0.85, 0.85, 0.9));
    sink_add(sink, "startgate.ppm", plain_texture(64, 200, 200, 210, 11));
    sink_add_text(sink, "startgate.shp", gate_shape());
    sink_add(sink, "roost.png", sprite(32, 32, 2));
}

static std::vector<TrackPlan> track_plans(void)
{
    std::vector<TrackPlan> plans(2);
    TrackPlan &rh = plans[0];
    rh.folder = "rabbithill";
    rh.title = "Rabbit Hill";
    rh.grid_shift = GRID_SHIFT;
    rh.course = rabbithill_course();
    // the ground under the course as it always was, the world grown round it
    rh.ground_shift = CENTRE - 384;
    rh.hill_x = CENTRE;
    rh.hill_z = CENTRE;
    rh.hill_height = 14;
    rh.hill_radius = 45;
    rh.bowl_from = 0.53;
    double straight = RH_RIGHT_X - RH_LEFT_X, half_turn = PI * RH_RADIUS;
    rh.checkpoint_s = {60, 360, straight + half_turn / 2, straight + half_turn + straight / 2,
                       2 * straight + half_turn * 1.5};
    TrackPlan &fh = plans[1];
    fh.folder = "foxhollow";
    fh.title = "Fox Hollow";
    fh.grid_shift = GRID_SHIFT;
    fh.course = foxhollow_course();
    fh.ground_shift = 100;
    fh.hill_x = CENTRE - 20;
    fh.hill_z = CENTRE + 100;
    fh.hill_height = 10;
    fh.hill_radius = 45;
    fh.bowl_from = 0.56;
    fh.checkpoint_s = {60, 745, 1100, 1395, 1700};   // on straights: lines change lanes there
    return plans;
}

static void write_track(DataSink *sink, TrackPlan &plan)
{
    std::string error, f = plan.folder;
    if (!course_build(&plan.course, WORLD, &error)) {
        datagen_fail(sink, error.c_str(), f);
        return;
    }
    TrackBuild b;
    build_heights(plan, &b);
    sink_add_text(sink, f + "/desc", std::string(plan.title) + "\n");
    sink_add(sink, f + "/terrain.hf", height_field(b));
    sink_add(sink, f + "/shadingx2.ppm", shading(b));
    sink_add_text(sink, f + "/tileinfo", tileinfo(plan));
    sink_add(sink, f + "/tilemap", tile_map(plan.course, b));
    tile_textures(sink, plan);
    sink_add_text(sink, f + "/lighting", LIGHTING);
    sink_add_text(sink, f + "/timing_gates", timing_gates(plan, b));
    sink_add(sink, f + "/map.png", map_image(plan.course));
    track_dressing(sink, plan);
    free(b.t.heights);
}

void datagen_fine_track(DataSink *sink, const char *folder, const char *title, int grid_shift)
{
    TrackPlan plan = track_plans()[0];
    plan.folder = folder;
    plan.title = title;
    plan.grid_shift = grid_shift;
    write_track(sink, plan);
}

void datagen_tracks(DataSink *sink)
{
    std::vector<TrackPlan> plans = track_plans();
    for (TrackPlan &plan : plans)
        write_track(sink, plan);
    base_files(sink);
    dressing_files(sink);
}

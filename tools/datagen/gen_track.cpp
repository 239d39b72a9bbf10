// gen_track.cpp — the starter track "rabbithill/" and the base data it names.
//
// Rabbit Hill is a closed motocross lap laid on gently rolling ground round a
// hill in the infield: a start straight with a row of starting gates, two
// bermed hairpins, three tabletop jumps and a whoops section, on a 257 x 257
// height field of 3 ft cells. The course is a stadium shape (two straights
// joined by half circles), so every vertex knows its distance from the
// centreline and its place along the lap, and every file of the track (heights,
// tile map, timing gates, map) is computed from that. The shading is the
// terrain's own base shade under the track's lighting, so a loaded track shows
// exactly what the game would compute. Textures, models and shapes are drawn
// here; everything comes from constants, so every run writes the same bytes.

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "terrain/ground.h"
#include "terrain/track.h"
#include "tools/datagen/datagen.h"
#include "tools/datagen/starter_course.h"

using namespace starter;

enum {
    GRID_SHIFT = 7,
    DIM = (2 << GRID_SHIFT) + 1,
    TILES = 1 << GRID_SHIFT,
    TILE_TEXTURE = 64,
    SKY_TEXTURE = 128,
    MAP_SIZE = 128,
    START_GATES = 8,
};

static const float CELL = 3.0f;              // ft
static const float HEIGHT_LO = 0.0f, HEIGHT_HI = 40.0f;
static const double WORLD = CELL * (DIM - 1);

static double smoothstep(double a, double b, double v)
{
    double t = (v - a) / (b - a);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return t * t * (3 - 2 * t);
}

// Rolling ground with the hill in the infield.
static double natural_height(double x, double z)
{
    double hill = 14 * exp(-((x - 384) * (x - 384) + (z - 384) * (z - 384)) / (2 * 45.0 * 45.0));
    return 8 + 2.5 * sin(x * 0.011) * cos(z * 0.013) + 1.5 * sin(x * 0.023 + z * 0.017) + hill;
}

// A tabletop starting at lap position at: up, flat top, down.
static double tabletop(double s, double at, double height)
{
    double up = smoothstep(at, at + 16, s), down = 1 - smoothstep(at + 46, at + 68, s);
    return height * (up < down ? up : down);
}

static double whoops(double s, double from, int count)
{
    const double spacing = WHOOPS_SPACING;
    if (s < from || s > from + spacing * count)
        return 0;
    return 0.45 * (1 - cos(2 * PI * (s - from) / spacing));
}

// Jumps and whoops across the track surface, berms rising outside the turns,
// on top of the ground under the centreline.
static double course_relief(const CoursePoint &c)
{
    double s = c.s;
    double across = 1 - smoothstep(HALF_WIDTH + 1, HALF_WIDTH + 9, fabs(c.offset));
    double relief = across * (tabletop(s, 230, 5) + tabletop(s, 850, 6) + whoops(s, WHOOPS_FROM, WHOOPS_COUNT) + tabletop(s, 1110, 4.5));
    if (c.turn) {
        double start = c.turn == 1 ? STRAIGHT : 2 * STRAIGHT + PI * RADIUS;
        double fade = smoothstep(start, start + 40, s) * (1 - smoothstep(start + PI * RADIUS - 40, start + PI * RADIUS, s));
        relief += fade * 5.0 * smoothstep(-10, 14, c.offset) * (1 - smoothstep(18, 38, c.offset));
    }
    return relief;
}

static double starter_height(double x, double z)
{
    CoursePoint c = course_point(x, z);
    double cx, cz, dx, dz;
    course_at(c.s, &cx, &cz, &dx, &dz);
    double track = natural_height(cx, cz) + course_relief(c);
    double w = 1 - smoothstep(HALF_WIDTH + 4, HALF_WIDTH + 30, fabs(c.offset));
    return w * track + (1 - w) * natural_height(x, z);
}

static uint16_t height_sample(double h)
{
    double s = (h - HEIGHT_LO) / (HEIGHT_HI - HEIGHT_LO) * 65535 + 0.5;
    return (uint16_t)(s < 0 ? 0 : (s > 65535 ? 65535 : s));
}

// ---- small encoders ----

static uint32_t hash3(uint32_t x, uint32_t y, uint32_t seed)
{
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

static double noise01(int x, int y, int seed)
{
    return (hash3((uint32_t)x, (uint32_t)y, (uint32_t)seed) & 0xffff) / 65535.0;
}

static Bytes ppm_image(const Bytes &pixels, int width, int height)
{
    char header[64];
    int n = snprintf(header, sizeof header, "P6\n%d %d\n255\n", width, height);
    Bytes b(header, header + n);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

static unsigned char clamp_byte(double v)
{
    return (unsigned char)(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// ---- the track's files ----

struct Starter {
    Terrain t;                          // heights as the game will read them
    std::vector<uint16_t> samples;
};

static void build_heights(Starter *st)
{
    memset(&st->t, 0, sizeof st->t);
    st->t.grid_shift = GRID_SHIFT;
    st->t.dim = DIM;
    st->t.cell_size = CELL;
    st->t.inv_cell_size = 1.0f / CELL;
    st->t.world_size = (float)WORLD;
    st->t.height_min = HEIGHT_LO;
    st->t.height_max = HEIGHT_HI;
    st->samples.resize((size_t)DIM * DIM);
    st->t.heights = (float *)mem_alloc(sizeof(float) * DIM * DIM);
    for (int k = 0; k < DIM; k++)
        for (int i = 0; i < DIM; i++) {
            uint16_t s = height_sample(starter_height(i * CELL, k * CELL));
            st->samples[i + k * DIM] = s;
            st->t.heights[i + k * DIM] = terrain_sample_height(HEIGHT_LO, HEIGHT_HI, s);
        }
}

static Bytes height_field(const Starter &st)
{
    char header[128];
    int n = snprintf(header, sizeof header, "%d %f %f %f\n:", GRID_SHIFT, CELL, HEIGHT_LO, HEIGHT_HI);
    Bytes b(header, header + n);
    for (uint16_t s : st.samples) {
        b.push_back((unsigned char)(s & 0xff));
        b.push_back((unsigned char)(s >> 8));
    }
    return b;
}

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

static Bytes shading(const Starter &st)
{
    set_lighting();
    Bytes rgb((size_t)DIM * DIM * 3);
    for (int k = 0; k < DIM; k++)
        for (int i = 0; i < DIM; i++) {
            int c[3];
            terrain_vertex_shade(&st.t, i, k, c);
            for (int j = 0; j < 3; j++)
                rgb[(i + k * DIM) * 3 + j] = (unsigned char)c[j];
        }
    return ppm_image(rgb, DIM, DIM);
}

static int corner_is_dirt(double x, double z)
{
    return fabs(course_point(x, z).offset) <= HALF_WIDTH + 1.5;
}

// Tile 0 grass, 1 dirt, 1 + m the transition of corner mask m (1..14).
static Bytes tile_map(void)
{
    Bytes map((size_t)TILES * TILES);
    double side = 2 * CELL;
    for (int b = 0; b < TILES; b++)
        for (int a = 0; a < TILES; a++) {
            double x0 = a * side, x1 = x0 + side, z0 = b * side, z1 = z0 + side;
            int mask = corner_is_dirt(x1, z1) | corner_is_dirt(x0, z1) << 1 | corner_is_dirt(x1, z0) << 2 |
                       corner_is_dirt(x0, z0) << 3;
            map[a + b * TILES] = (unsigned char)(mask == 0 ? 0 : (mask == 15 ? 1 : 1 + mask));
        }
    return map;
}

static std::string mask_digits(int mask)
{
    std::string d;
    for (int bit = 3; bit >= 0; bit--)
        d += (mask >> bit) & 1 ? '1' : '0';
    return d;
}

// corner bits: 0 (high x, high z), 1 (low x, high z), 2 (high x, low z), 3 (low x, low z)
static Bytes tile_texture(int mask, int seed)
{
    Bytes rgb((size_t)TILE_TEXTURE * TILE_TEXTURE * 3);
    for (int y = 0; y < TILE_TEXTURE; y++)
        for (int x = 0; x < TILE_TEXTURE; x++) {
            double u = (x + 0.5) / TILE_TEXTURE, v = (y + 0.5) / TILE_TEXTURE;
            double w = ((mask >> 3) & 1) * (1 - u) * (1 - v) + ((mask >> 2) & 1) * u * (1 - v) +
                       ((mask >> 1) & 1) * (1 - u) * v + (mask & 1) * u * v;
            double n = noise01(x, y, seed), fine = noise01(x / 4, y / 4, seed + 7);
            int dirt = w + (fine - 0.5) * 0.35 > 0.5;
            double shade = 0.85 + 0.3 * n;
            unsigned char *p = &rgb[(size_t)(x + y * TILE_TEXTURE) * 3];
            if (dirt) {
                p[0] = clamp_byte(122 * shade); p[1] = clamp_byte(88 * shade); p[2] = clamp_byte(56 * shade);
            } else {
                p[0] = clamp_byte(64 * shade); p[1] = clamp_byte(118 * shade); p[2] = clamp_byte(42 * shade);
            }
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

static std::string tileinfo(void)
{
    std::string text = "texture @rabbithill/grass.png\n" + std::string(GRASS_SURFACE) + "addtile\n";
    text += "texture @rabbithill/dirt.png\n" + std::string(DIRT_SURFACE) + "addtile\n";
    for (int mask = 1; mask < 15; mask++)
        text += "texture @rabbithill/grass-dirt-" + mask_digits(mask) + ".png\n" + DIRT_SURFACE + "addtile\n";
    return text;
}

// Checkpoint 0 is the finish line just past the starting gates; the first lap
// crosses it once untimed on the way out.
static const double CHECKPOINT_S[] = {60, 360, STRAIGHT + PI * RADIUS / 2, STRAIGHT + PI * RADIUS + STRAIGHT / 2,
                                      2 * STRAIGHT + PI * RADIUS * 1.5};

static std::string timing_gates(const Starter &st)
{
    std::string text = "startinggate:\n";
    double angle = -PI / 2;   // facing +x: the riders line up behind, toward -x
    for (int g = 0; g < START_GATES; g++) {
        double z = MID_Z - RADIUS + (g - (START_GATES - 1) / 2.0) * 3;
        text += datagen_text("[%f %f %f] %f\n", 20 + LEFT_X, 0.0, z, angle);
    }
    text += "checkpoints:\n";
    for (double s : CHECKPOINT_S) {
        double x, z, dx, dz;
        course_at(s, &x, &z, &dx, &dz);
        float y = ground_height(&st.t, (float)x, (float)z);
        text += datagen_text("%f [%f %f %f] [%f %f %f]\n", 2 * HALF_WIDTH + 8, x, (double)y, z, dx, 0.0, dz);
    }
    text += "firstlap:\n100000 1 2 3 4 0\nnormallap:\n1 2 3 4 0\n";
    return text;
}

static Bytes map_image(void)
{
    Bytes rgb((size_t)MAP_SIZE * MAP_SIZE * 3);
    for (int y = 0; y < MAP_SIZE; y++)
        for (int x = 0; x < MAP_SIZE; x++) {
            double wx = (x + 0.5) * WORLD / MAP_SIZE, wz = (y + 0.5) * WORLD / MAP_SIZE;
            double o = fabs(course_point(wx, wz).offset);
            unsigned char *p = &rgb[(size_t)(x + y * MAP_SIZE) * 3];
            if (o <= HALF_WIDTH) {
                p[0] = 150; p[1] = 110; p[2] = 70;
            } else if (o <= HALF_WIDTH + 3) {
                p[0] = p[1] = p[2] = 240;
            } else {
                p[0] = 40; p[1] = 90; p[2] = 35;
            }
        }
    return datagen_png(rgb, MAP_SIZE, MAP_SIZE, 3);
}

static Bytes sprite(int width, int height, int kind)
{
    Bytes rgba((size_t)width * height * 4);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            unsigned char *p = &rgba[(size_t)(x + y * width) * 4];
            double u = (x + 0.5) / width - 0.5, v = (y + 0.5) / height;
            double n = noise01(x, y, kind);
            if (kind == 1) {          // tree: a cone over a trunk, rows from the top
                double half = 0.45 * v;
                int crown = v < 0.8 && fabs(u) < half, trunk = v >= 0.8 && fabs(u) < 0.06;
                p[0] = crown ? clamp_byte(30 + 40 * n) : 90;
                p[1] = crown ? clamp_byte(80 + 60 * n) : 60;
                p[2] = crown ? clamp_byte(25 + 20 * n) : 35;
                p[3] = crown || trunk ? 255 : 0;
            } else if (kind == 2) {   // clod: a soft white blob, tinted by the tile
                double r = hypot(u, v - 0.5) * 2;
                p[0] = p[1] = p[2] = clamp_byte(200 + 55 * n);
                p[3] = clamp_byte(255 * (1 - smoothstep(0.5, 1.0, r)));
            } else {                  // skid marks
                double streak = fabs(sin(v * 9 + n * 0.4));
                p[0] = 40; p[1] = 30; p[2] = 20;
                p[3] = clamp_byte(150 * (streak > 0.7 ? 1 : 0) * (1 - smoothstep(0.3, 0.5, fabs(u))));
            }
        }
    return datagen_png(rgba, width, height, 4);
}

static Bytes plain_texture(int size, unsigned char r, unsigned char g, unsigned char b, int seed)
{
    Bytes rgb((size_t)size * size * 3);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            double shade = 0.8 + 0.4 * noise01(x, y / 3, seed);
            unsigned char *p = &rgb[(size_t)(x + y * size) * 3];
            p[0] = clamp_byte(r * shade); p[1] = clamp_byte(g * shade); p[2] = clamp_byte(b * shade);
        }
    return ppm_image(rgb, size, size);
}

// A box model (".vm" version 1): centre, half sizes, one part.
static std::string box_model(double cx, double cy, double cz, double hx, double hy, double hz,
                             double r, double g, double b)
{
    static const int AXES[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::string text = "VM1\n" + datagen_text("%f %f %f %f %f %d %d\n", 16.0, 1.0, r, g, b, 24, 12);
    double half[3] = {hx, hy, hz}, centre[3] = {cx, cy, cz};
    for (const auto &n : AXES) {
        int a = n[0] ? 0 : (n[1] ? 1 : 2);           // the face's axis
        int u = (a + 1) % 3, v = (a + 2) % 3;
        double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (auto &c : corners) {
            double p[3];
            p[a] = centre[a] + n[a] * half[a];
            p[u] = centre[u] + c[0] * half[u];
            p[v] = centre[v] + c[1] * half[v];
            text += datagen_text("%f %f %f %d %d %d %f %f\n", p[0], p[1], p[2], n[0], n[1], n[2], (c[0] + 1) / 2,
                            (c[1] + 1) / 2);
        }
    }
    for (int f = 0; f < 6; f++) {
        int base = f * 4, flip = AXES[f][0] + AXES[f][1] + AXES[f][2] < 0;
        if (flip)
            text += datagen_text("%d %d %d\n%d %d %d\n", base, base + 2, base + 1, base, base + 3, base + 2);
        else
            text += datagen_text("%d %d %d\n%d %d %d\n", base, base + 1, base + 2, base, base + 2, base + 3);
    }
    return text;
}

static std::string sphere_line(double x, double y, double z, double radius)
{
    return datagen_text("%f %f %f\n%f %f %f %f\n", x, y, z, radius, 0.8, 20000.0, 400.0);
}

static std::string sphere_row(int count, double from_x, double step_x, double y, double radius)
{
    std::string text = datagen_text("%d\n", count);
    for (int i = 0; i < count; i++)
        text += sphere_line(from_x + i * step_x, y, 0.0, radius);
    return text;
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

// Sky sides fade from deep blue overhead to a pale horizon and the far ground.
static Bytes sky_side(int seed)
{
    Bytes rgb((size_t)SKY_TEXTURE * SKY_TEXTURE * 3);
    for (int y = 0; y < SKY_TEXTURE; y++)
        for (int x = 0; x < SKY_TEXTURE; x++) {
            double v = (y + 0.5) / SKY_TEXTURE, n = noise01(x / 8, y / 8, seed) * 6;
            unsigned char *p = &rgb[(size_t)(x + y * SKY_TEXTURE) * 3];
            if (v < 0.55) {
                double t = v / 0.55;
                p[0] = clamp_byte(70 + 120 * t + n); p[1] = clamp_byte(120 + 90 * t + n); p[2] = clamp_byte(205 + 30 * t);
            } else {
                p[0] = clamp_byte(95 + n); p[1] = clamp_byte(120 + n); p[2] = clamp_byte(90 + n);
            }
        }
    return ppm_image(rgb, SKY_TEXTURE, SKY_TEXTURE);
}

// Straight up at the centre, the horizon at the edge circle.
static Bytes sky_round(double horizon_radius)
{
    Bytes rgb((size_t)SKY_TEXTURE * SKY_TEXTURE * 3);
    for (int y = 0; y < SKY_TEXTURE; y++)
        for (int x = 0; x < SKY_TEXTURE; x++) {
            double r = hypot((x + 0.5) / SKY_TEXTURE - 0.5, (y + 0.5) / SKY_TEXTURE - 0.5) / horizon_radius;
            double t = r > 1 ? 1 : r;
            unsigned char *p = &rgb[(size_t)(x + y * SKY_TEXTURE) * 3];
            p[0] = clamp_byte(70 + 120 * t); p[1] = clamp_byte(120 + 90 * t); p[2] = clamp_byte(205 + 30 * t);
            if (r > 1) {
                p[0] = 95; p[1] = 120; p[2] = 90;
            }
        }
    return ppm_image(rgb, SKY_TEXTURE, SKY_TEXTURE);
}

static void base_files(DataSink *sink)
{
    sink_add_text(sink, "startgate.vm",
                  box_model(0, GATE_THICKNESS / 2, GATE_LENGTH / 2, GATE_WIDTH / 2, GATE_THICKNESS / 2,
                            GATE_LENGTH / 2, 0.85, 0.85, 0.9));
    sink_add(sink, "startgate.ppm", plain_texture(64, 200, 200, 210, 11));
    sink_add_text(sink, "startgate.shp", gate_shape());
    sink_add(sink, "roost.png", sprite(32, 32, 2));
    const char *sides[] = {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm", "sky-w.ppm"};
    for (int i = 0; i < 4; i++)
        sink_add(sink, sides[i], sky_side(20 + i));
    sink_add(sink, "sky-u.ppm", sky_round(0.75));
    sink_add(sink, "sky-env.ppm", sky_round(0.5));
}

static void template_objects(DataSink *sink, const Starter &st)
{
    (void)st;
    double x, z, dx, dz;
    course_at(STRAIGHT + PI * RADIUS / 2, &x, &z, &dx, &dz);   // outside the first berm
    sink_add_text(sink, "rabbithill/statues",
                  datagen_text("[%f %f %f] %f @rabbithill/haybale.vm @rabbithill/haybale.ppm @rabbithill/haybale.shp\n",
                          x + 26, 0.0, z, PI / 2));
    sink_add_text(sink, "rabbithill/haybale.vm", box_model(0, 1, 0, 2, 1, 1, 0.9, 0.8, 0.5));
    sink_add(sink, "rabbithill/haybale.ppm", plain_texture(64, 205, 180, 95, 12));
    sink_add_text(sink, "rabbithill/haybale.shp", sphere_row(3, -1.2, 1.2, 1.0, 1.0));
    sink_add_text(sink, "rabbithill/billboards", datagen_text("[%f %f %f] %f %f @rabbithill/tree.png\n", 330.0, 0.0, 330.0, 18.0, 0.6));
    sink_add(sink, "rabbithill/tree.png", sprite(64, 128, 1));
    sink_add_text(sink, "rabbithill/decals",
                  datagen_text("[%f %f] %f %f %f @rabbithill/skid.png\n", LEFT_X + 120, MID_Z - RADIUS, 0.0, 4.0, 3.0));
    sink_add(sink, "rabbithill/skid.png", sprite(32, 64, 3));
}

void datagen_starter_track(DataSink *sink)
{
    Starter st;
    build_heights(&st);
    sink_add_text(sink, "rabbithill/desc", "Rabbit Hill\n");
    sink_add(sink, "rabbithill/terrain.hf", height_field(st));
    sink_add(sink, "rabbithill/shadingx2.ppm", shading(st));
    sink_add_text(sink, "rabbithill/tileinfo", tileinfo());
    sink_add(sink, "rabbithill/tilemap", tile_map());
    sink_add(sink, "rabbithill/grass.png", tile_texture(0, 1));
    sink_add(sink, "rabbithill/dirt.png", tile_texture(15, 2));
    for (int mask = 1; mask < 15; mask++)
        sink_add(sink, "rabbithill/grass-dirt-" + mask_digits(mask) + ".png", tile_texture(mask, 2 + mask));
    sink_add_text(sink, "rabbithill/lighting", LIGHTING);
    sink_add_text(sink, "rabbithill/timing_gates", timing_gates(st));
    sink_add(sink, "rabbithill/map.png", map_image());
    template_objects(sink, st);
    base_files(sink);
    free(st.t.heights);
}

// gen_dressing.cpp — what stands beside a course: hay bales outside the
// turns, marker stakes along both edges, banners and crowds along the
// straights, trees on the hillsides, the flaggers, and the pictures and
// models they use.
//
// Everything is placed by lap position and offset from the centreline and
// kept off the riding surface: only the hay bales are solid, and they stand
// beyond the berms. Places off the course are chosen by a hash of their grid
// cell, so every run puts every tree in the same place.

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "terrain/ground.h"
#include "tools/datagen/pixel_font.h"
#include "tools/datagen/track_gen.h"

using namespace course;

// ---- pictures ----

struct Canvas {
    // Pixels are stored row after row from the top, four bytes each: red, green, blue and alpha.
    // Only set() writes them, so every shape drawn below goes through its bounds check.
    int width, height;
    Bytes rgba;
    Canvas(int w, int h) : width(w), height(h), rgba((size_t)w * h * 4) {}
    void set(int x, int y, int r, int g, int b, int a = 255)
    {
        // Clipping here lets callers draw past the border without checks of their own. The crowd
        // depends on it: its first spectator starts left of column 0 and its last one stands right
        // of column 255.
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        unsigned char *p = &rgba[(size_t)(x + y * width) * 4];
        p[0] = (unsigned char)r; p[1] = (unsigned char)g; p[2] = (unsigned char)b; p[3] = (unsigned char)a;
    }
    // Both corners are inclusive, so a bar over the whole picture ends at width - 1, and a
    // rectangle whose end lies before its start draws nothing.
    void rect(int x0, int y0, int x1, int y1, int r, int g, int b)
    {
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                set(x, y, r, g, b);
    }
    // A pixel belongs to the disc when its centre, half a pixel in from its corner, lies within
    // the radius. The loops scan a box slightly larger than the disc, so rounding to whole pixels
    // loses none of its edge.
    void disc(double cx, double cy, double radius, int r, int g, int b)
    {
        for (int y = (int)(cy - radius); y <= (int)(cy + radius) + 1; y++)
            for (int x = (int)(cx - radius); x <= (int)(cx + radius) + 1; x++)
                if (hypot(x + 0.5 - cx, y + 0.5 - cy) <= radius)
                    set(x, y, r, g, b);
    }
    void line(double x0, double y0, double x1, double y1, double thick, int r, int g, int b)
    {
        // Discs are stamped less than half a pixel apart, which leaves no gaps and rounds both
        // ends. An arm from (15, 18) to (11, 4) is 14.56 long, giving 30 steps and 31 discs. The
        // added 1 keeps the division by steps valid when both ends coincide.
        int steps = (int)(hypot(x1 - x0, y1 - y0) * 2) + 1;
        for (int i = 0; i <= steps; i++) {
            double t = (double)i / steps;
            disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, thick / 2, r, g, b);
        }
    }
    Bytes png(void) const { return datagen_png(rgba, width, height, 4); }
};

// The kind picks the picture and also seeds the grain. Any kind other than 1, 2 and 4 draws skid
// marks; dressing_files passes 3 for them.
Bytes sprite(int width, int height, int kind)
{
    Bytes rgba((size_t)width * height * 4);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            unsigned char *p = &rgba[(size_t)(x + y * width) * 4];
            // Shapes are laid out in fractions of the picture, taken at pixel centres: u is 0 on
            // the vertical midline and reaches almost 0.5 at either side, v runs from 0 at the top
            // to 1 at the bottom.
            double u = (x + 0.5) / width - 0.5, v = (y + 0.5) / height;
            double n = noise01(x, y, kind);
            if (kind == 1) {          // fir: a cone over a trunk, rows from the top
                // The cone widens with v, so where it meets the trunk, at v = 0.8, it reaches 0.36
                // to each side. The integer divisions below hold the edge noise constant over
                // blocks 3 rows high and 6 columns wide, so the outline breaks into tufts instead
                // of single pixels.
                double half = 0.45 * v;
                double ragged = half * (0.85 + 0.3 * noise01(y / 3, x / 6, 5));
                int crown = v < 0.8 && fabs(u) < ragged, trunk = v >= 0.8 && fabs(u) < 0.06;
                // Brightness climbs from 0.75 at the left edge to 1.05 at the right, as if lit
                // from the right.
                double dark = 0.75 + 0.5 * (u + 0.5) * 0.6;
                p[0] = crown ? clamp_byte((28 + 40 * n) * dark) : 90;
                p[1] = crown ? clamp_byte((78 + 60 * n) * dark) : 60;
                p[2] = crown ? clamp_byte((25 + 20 * n) * dark) : 35;
                // Pixels outside both shapes keep the trunk colour under zero alpha, so filtering
                // across the outline mixes in brown, not black.
                p[3] = crown || trunk ? 255 : 0;
            } else if (kind == 4) {   // broadleaf: a lumpy round crown on a trunk
                double lump = 0.36 + 0.05 * (noise01(x / 5, y / 5, 9) - 0.5);
                // The limits are fractions of a picture twice as tall as wide, so at 64 x 128 the
                // crown reaches about 20 pixels sideways and 46 up and down. It overlaps the top
                // of the trunk, and the colour choices below test the crown first, so leaves cover
                // wood.
                int crown = hypot(u * 1.15, v - 0.4) < lump, trunk = v >= 0.6 && fabs(u) < 0.07;
                double light = 0.8 + 0.4 * (0.5 - (v - 0.4)) * 0.8;
                p[0] = crown ? clamp_byte((50 + 40 * n) * light) : 95;
                p[1] = crown ? clamp_byte((100 + 60 * n) * light) : 70;
                p[2] = crown ? clamp_byte((35 + 25 * n) * light) : 40;
                p[3] = crown || trunk ? 255 : 0;
            } else if (kind == 2) {   // clod: a soft white blob, tinted by the tile
                // r is 0 in the middle and 1 at the midpoint of each edge. The alpha has faded out
                // by 1, so the square border of the picture never shows.
                double r = hypot(u, v - 0.5) * 2;
                p[0] = p[1] = p[2] = clamp_byte(200 + 55 * n);
                p[3] = clamp_byte(255 * (1 - smoothstep(0.5, 1.0, r)));
            } else {                  // skid marks
                // Over the height of the picture the sine runs through 9 radians, and its absolute
                // value passes 0.7 around v = 0.17, 0.52 and 0.87. That gives three bands across
                // the picture, their edges roughened by the noise.
                double streak = fabs(sin(v * 9 + n * 0.4));
                p[0] = 40; p[1] = 30; p[2] = 20;
                p[3] = clamp_byte(150 * (streak > 0.7 ? 1 : 0) * (1 - smoothstep(0.3, 0.5, fabs(u))));
            }
        }
    return datagen_png(rgba, width, height, 4);
}

Bytes plain_texture(int size, unsigned char r, unsigned char g, unsigned char b, int seed)
{
    Bytes rgb((size_t)size * size * 3);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            // Dividing y by 3 repeats each noise value over three rows, which gives the grain a
            // direction. The factor can exceed 1, and 250 * 1.2 would be 300, hence the clamp on
            // each channel below.
            double shade = 0.8 + 0.4 * noise01(x, y / 3, seed);
            unsigned char *p = &rgb[(size_t)(x + y * size) * 3];
            p[0] = clamp_byte(r * shade); p[1] = clamp_byte(g * shade); p[2] = clamp_byte(b * shade);
        }
    return ppm_image(rgb, size, size);
}

// crowd_picture picks from these two tables with the literal counts 10 and 4, so adding or
// removing a row means changing the matching modulus there.
static const int SHIRTS[][3] = {{200, 40, 40}, {40, 80, 190}, {230, 200, 40}, {240, 240, 240}, {40, 140, 60},
                                {250, 130, 30}, {30, 30, 35},  {150, 60, 160}, {90, 170, 220}, {180, 180, 170}};
static const int SKINS[][3] = {{230, 190, 160}, {200, 150, 110}, {150, 100, 70}, {100, 65, 45}};

// Two rows of spectators, the back row higher; the sky shows between heads.
static Bytes crowd_picture(int seed)
{
    Canvas c(256, 64);
    for (int row = 0; row < 2; row++) {
        // The back row is drawn first so that the front row, 14 pixels lower, covers its bodies
        // and leaves the heads showing.
        int top = row ? 22 : 8, step = 11;
        for (int i = 0; i * step < 256 + step; i++) {
            int x = i * step + (row ? 5 : 0) + (int)(noise01(i, row, seed) * 4);
            // Shirt, skin, cap and arm each hash with their own seed offset, so one choice does
            // not fix another. The same seed always yields the same crowd.
            const int *shirt = SHIRTS[hash3((uint32_t)i, (uint32_t)row, (uint32_t)seed) % 10];
            const int *skin = SKINS[hash3((uint32_t)i, (uint32_t)row, (uint32_t)seed + 1) % 4];
            int lift = (int)(noise01(i, row + 5, seed) * 5);
            // Bodies run down to the last row whatever their lift, so nobody floats above the
            // bottom edge.
            c.rect(x - 4, top + 9 - lift, x + 4, 63, shirt[0], shirt[1], shirt[2]);
            c.disc(x + 0.5, top + 4 - lift, 3.6, skin[0], skin[1], skin[2]);
            // The cap reuses the shirt's channels in rotated order, which usually gives a
            // contrasting colour: a shirt of (200, 40, 40) gets a cap of (40, 200, 40). Grey and
            // white shirts get a cap of their own shade.
            if (hash3((uint32_t)i, (uint32_t)row, (uint32_t)seed + 2) % 3 == 0)   // a cap
                c.rect(x - 3, top - lift, x + 3, top + 1 - lift, shirt[2], shirt[0], shirt[1]);
            if (hash3((uint32_t)i, (uint32_t)row, (uint32_t)seed + 3) % 5 == 0)   // a raised arm
                c.line(x + 4, top + 11 - lift, x + 7, top - 2 - lift, 2.5, skin[0], skin[1], skin[2]);
        }
    }
    return c.png();
}

// A banner: a coloured cloth with a word across it, rows from the top.
static Bytes banner_picture(const char *word, int r, int g, int b)
{
    const int width = 256, height = 64;
    Canvas c(width, height);
    c.rect(0, 0, width - 1, height - 1, r, g, b);
    c.rect(0, 0, width - 1, 3, 250, 250, 250);
    c.rect(0, height - 4, width - 1, height - 1, 250, 250, 250);
    // Words of more than six letters use smaller font pixels: MOTOCROSS is drawn at 4, ZELVO at 6.
    // Each letter takes one blank font column after it, and that column is counted in the centring
    // too.
    int n = (int)strlen(word), scale = n > 6 ? 4 : 6;
    int x0 = (width - n * (PIXEL_FONT_W + 1) * scale) / 2, y0 = (height - PIXEL_FONT_H * scale) / 2;
    for (int i = 0; i < n; i++)
        for (int y = 0; y < PIXEL_FONT_H; y++)
            for (int x = 0; x < PIXEL_FONT_W; x++)
                if (pixel_font_set(word[i], x, y))
                    c.rect(x0 + (i * (PIXEL_FONT_W + 1) + x) * scale, y0 + y * scale,
                           x0 + (i * (PIXEL_FONT_W + 1) + x + 1) * scale - 1, y0 + (y + 1) * scale - 1, 250, 250, 250);
    // The first rectangle covered the whole cloth, so every pixel is opaque and the alpha byte can
    // be dropped for a three-channel picture.
    Bytes rgb;
    for (size_t i = 0; i < c.rgba.size(); i += 4)
        rgb.insert(rgb.end(), &c.rgba[i], &c.rgba[i] + 3);
    return datagen_png(rgb, width, height, 3);
}

// What a flagger holds up.
enum FlaggerItem { ARMS_DOWN, BOARD_UP, BOARD_SIDEWAYS, BOARD_DOWN, WALKING, FLAG_WHITE, FLAG_CHEQUERED,
                   // The order matters: flagger_picture treats every item from FLAG_WHITE on as a
                   // flag, so a new flag belongs after it and any other pose before it.
                   FLAG_YELLOW, FLAG_BLUE };

// A flagger standing at the left of a 64 x 64 picture, flags reaching right.
static Bytes flagger_picture(int item, const int shirt[3])
{
    Canvas c(64, 64);
    const int skin[3] = {220, 180, 145};
    bool walking = item == WALKING;
    if (walking) {
        c.line(20, 38, 14, 63, 4.5, 40, 45, 60);
        c.line(24, 38, 30, 63, 4.5, 40, 45, 60);
    } else {
        c.rect(17, 37, 21, 63, 40, 45, 60);
        c.rect(23, 37, 27, 63, 40, 45, 60);
    }
    c.rect(16, 16, 28, 37, shirt[0], shirt[1], shirt[2]);
    c.disc(22, 10, 5.2, skin[0], skin[1], skin[2]);
    c.rect(17, 4, 27, 6, 30, 30, 30);   // cap
    // A board is held up with both arms, a flag with the right one only. right_up reads left_up,
    // so the two must stay in this order.
    bool left_up = item == BOARD_UP || item == BOARD_SIDEWAYS, right_up = item >= FLAG_WHITE || left_up;
    if (left_up)
        c.line(15, 18, 11, 4, 3, shirt[0], shirt[1], shirt[2]);
    else
        c.line(15, 18, walking ? 11 : 13, 34, 3, shirt[0], shirt[1], shirt[2]);
    if (right_up)
        c.line(29, 18, 35, 4, 3, shirt[0], shirt[1], shirt[2]);
    else
        c.line(29, 18, walking ? 33 : 31, 34, 3, shirt[0], shirt[1], shirt[2]);
    switch (item) {
    case BOARD_UP:
        c.rect(6, 0, 40, 3, 20, 20, 20);
        c.rect(6, 0, 40, 13, 20, 20, 20);
        c.rect(8, 2, 38, 11, 245, 245, 245);
        break;
    case BOARD_SIDEWAYS:
        c.rect(6, 2, 40, 5, 245, 245, 245);
        break;
    case BOARD_DOWN:
        c.rect(30, 26, 46, 42, 20, 20, 20);
        c.rect(31, 27, 45, 41, 245, 245, 245);
        break;
    default:
        break;
    }
    if (item >= FLAG_WHITE) {
        // The pole starts at the raised right hand, which ends at (35, 4), and the cloth begins in
        // the column just beyond it.
        c.rect(35, 0, 36, 8, 120, 100, 70);
        for (int y = 0; y < 15; y++)
            for (int x = 37; x < 63; x++) {
                // The cast cuts towards zero, so the wave is -1, 0 or 1. With the 1 added when the
                // pixel is set, the 15 rows of cloth stay within rows 0 to 16 of the picture.
                int wave = (int)(1.5 * sin(x * 0.4));
                int r = 245, g = 245, b = 245;
                // The checks are 4 pixels wide and counted from the shifted row, so their lines
                // stay level while the outline of the cloth ripples. At x = 41, y = 2 the wave is
                // 0 and the sum is 1 + 0, which is odd and therefore dark.
                if (item == FLAG_CHEQUERED && (((x - 37) / 4 + (y + wave) / 4) & 1))
                    r = g = b = 15;
                if (item == FLAG_YELLOW) { r = 250; g = 215; b = 20; }
                if (item == FLAG_BLUE) { r = 30; g = 70; b = 200; }
                c.set(x, y + wave + 1, r, g, b);
            }
    }
    return c.png();
}

// ---- models ----

// A ".vm" version 1 model of one part made of quads, each given by its
// corners counter-clockwise seen from outside and their texture coordinates.
struct Quad {
    // The corners must lie in one plane, and the first three must not be in line: quad_model takes
    // the normal from them alone and divides by its length.
    double p[4][3];
    double uv[4][2];
};

static std::string quad_model(const std::vector<Quad> &quads, double r, double g, double b)
{
    // The header announces four vertices and two triangles per quad. Quads share no vertices, so
    // each face keeps its own flat normal even where faces meet at an edge.
    std::string text = "VM1\n" + datagen_text("%f %f %f %f %f %d %d\n", 16.0, 1.0, r, g, b, (int)quads.size() * 4,
                                              (int)quads.size() * 2);
    for (const Quad &q : quads) {
        double e1[3], e2[3], n[3];
        for (int i = 0; i < 3; i++) {
            e1[i] = q.p[1][i] - q.p[0][i];
            e2[i] = q.p[2][i] - q.p[0][i];
        }
        n[0] = e1[1] * e2[2] - e1[2] * e2[1];
        n[1] = e1[2] * e2[0] - e1[0] * e2[2];
        n[2] = e1[0] * e2[1] - e1[1] * e2[0];
        double len = sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int c = 0; c < 4; c++)
            text += datagen_text("%f %f %f %f %f %f %f %f\n", q.p[c][0], q.p[c][1], q.p[c][2], n[0] / len,
                                 n[1] / len, n[2] / len, q.uv[c][0], q.uv[c][1]);
    }
    // Vertices were written in quad order, so quad f owns the four starting at f * 4. Both
    // triangles start at its first corner and keep its counter-clockwise winding.
    for (size_t f = 0; f < quads.size(); f++) {
        int base = (int)f * 4;
        text += datagen_text("%d %d %d\n%d %d %d\n", base, base + 1, base + 2, base, base + 2, base + 3);
    }
    return text;
}

// A box model: centre, half sizes, one part, every face showing the whole texture.
std::string box_model(double cx, double cy, double cz, double hx, double hy, double hz, double r, double g,
                      double b)
{
    static const int AXES[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<Quad> quads;
    double half[3] = {hx, hy, hz}, centre[3] = {cx, cy, cz};
    for (const auto &n : AXES) {
        int a = n[0] ? 0 : (n[1] ? 1 : 2);           // the face's axis
        // Taking the other two axes in cyclic order makes u cross v point along the positive face
        // axis, so the corner list runs counter-clockwise seen from that side.
        int u = (a + 1) % 3, v = (a + 2) % 3;
        double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        int flip = n[0] + n[1] + n[2] < 0;
        Quad q;
        for (int k = 0; k < 4; k++) {
            // Faces on the negative side are seen from the other way, so their corners are taken
            // in the order 0, 3, 2, 1. Without this their normals would point into the box.
            const double *c = corners[flip ? (4 - k) % 4 : k];
            q.p[k][a] = centre[a] + n[a] * half[a];
            q.p[k][u] = centre[u] + c[0] * half[u];
            q.p[k][v] = centre[v] + c[1] * half[v];
            q.uv[k][0] = (c[0] + 1) / 2;
            q.uv[k][1] = (c[1] + 1) / 2;
        }
        quads.push_back(q);
    }
    return quad_model(quads, r, g, b);
}

// A banner on the ground: length along x, height up, its word reading
// left to right from both sides (rows of the picture from the top).
static std::string banner_model(double length, double height, double thick)
{
    // Only the front, the back and the top edge get a quad; the ends and the underside stay open.
    // The back starts from its +x corner, which is what keeps the word from being mirrored. The
    // top edge samples the first 5% of the picture, about 3 of 64 rows, inside the white stripe of
    // 4.
    double x = length / 2, z = thick / 2;
    std::vector<Quad> quads = {
        {{{-x, height, z}, {-x, 0, z}, {x, 0, z}, {x, height, z}}, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}},
        {{{x, height, -z}, {x, 0, -z}, {-x, 0, -z}, {-x, height, -z}}, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}},
        {{{-x, height, -z}, {-x, height, z}, {x, height, z}, {x, height, -z}}, {{0, 0}, {0, 0.05}, {1, 0.05}, {1, 0}}},
    };
    return quad_model(quads, 1, 1, 1);
}

std::string sphere_line(double x, double y, double z, double radius)
{
    return datagen_text("%f %f %f\n%f %f %f %f\n", x, y, z, radius, 0.8, 20000.0, 400.0);
}

// Writes the sphere count, then that many spheres in a line along x at one height, each taking two
// lines of text.
static std::string sphere_row(int count, double from_x, double step_x, double y, double radius)
{
    std::string text = datagen_text("%d\n", count);
    for (int i = 0; i < count; i++)
        text += sphere_line(from_x + i * step_x, y, 0.0, radius);
    return text;
}

// These names must match the pictures added in dressing_files; place_straights cycles through all
// three.
static const char *const BANNERS[] = {"@banner-zelvo.png", "@banner-motocross.png", "@banner-ride.png"};
static const int START_SHIRT[3] = {250, 130, 30}, FINISH_SHIRT[3] = {245, 245, 245},
                 MARSHAL_SHIRT[3] = {250, 110, 20};

void dressing_files(DataSink *sink)
{
    // The box is centred one half-height up, so the model's origin is at its foot. The stake below
    // does the same with 1.6.
    sink_add_text(sink, "haybale.vm", box_model(0, 1, 0, 2, 1, 1, 0.9, 0.8, 0.5));
    sink_add(sink, "haybale.ppm", plain_texture(64, 205, 180, 95, 12));
    // Three unit spheres centred at x = -1.2, 0 and 1.2 stand in for the box: they reach from the
    // ground to its top at 2, and 0.2 beyond each end.
    sink_add_text(sink, "haybale.shp", sphere_row(3, -1.2, 1.2, 1.0, 1.0));
    sink_add_text(sink, "stake.vm", box_model(0, 1.6, 0, 0.07, 1.6, 0.07, 1, 1, 1));
    sink_add(sink, "stake.ppm", plain_texture(16, 250, 110, 20, 13));
    sink_add_text(sink, "banner.vm", banner_model(10, 3, 0.12));
    sink_add(sink, "banner-zelvo.png", banner_picture("ZELVO", 200, 30, 30));
    sink_add(sink, "banner-motocross.png", banner_picture("MOTOCROSS", 30, 70, 180));
    sink_add(sink, "banner-ride.png", banner_picture("RIDE", 40, 130, 50));
    sink_add(sink, "crowd.png", crowd_picture(1));
    sink_add(sink, "crowd2.png", crowd_picture(2));
    sink_add(sink, "fir.png", sprite(64, 128, 1));
    sink_add(sink, "oak.png", sprite(64, 128, 4));
    sink_add(sink, "skid.png", sprite(32, 64, 3));
    // Each row pairs a pose with a shirt. The file names are repeated by hand in place_flaggers,
    // so renaming one means changing both places.
    struct { const char *name; int item; const int *shirt; } flaggers[] = {
        {"flagger-start-up.png", BOARD_UP, START_SHIRT},
        {"flagger-start-side.png", BOARD_SIDEWAYS, START_SHIRT},
        {"flagger-start-down.png", BOARD_DOWN, START_SHIRT},
        {"flagger-start-walk.png", WALKING, START_SHIRT},
        {"flagger-start-idle.png", ARMS_DOWN, START_SHIRT},
        {"flagger-finish-idle.png", ARMS_DOWN, FINISH_SHIRT},
        {"flagger-finish-half.png", FLAG_BLUE, FINISH_SHIRT},
        {"flagger-finish-last.png", FLAG_WHITE, FINISH_SHIRT},
        {"flagger-finish-done.png", FLAG_CHEQUERED, FINISH_SHIRT},
        {"flagger-marshal-idle.png", ARMS_DOWN, MARSHAL_SHIRT},
        {"flagger-marshal-yellow.png", FLAG_YELLOW, MARSHAL_SHIRT},
    };
    for (auto &f : flaggers)
        sink_add(sink, f.name, flagger_picture(f.item, f.shirt));
}

// ---- placing ----

// The statue angle that turns a model's x axis along the direction (dx, dz).
static double along(double dx, double dz)
{
    // The z term is negated because a positive turn about the upward axis swings x towards -z:
    // direction (1, 0) gives 0 and (0, -1) gives a quarter turn, pi / 2.
    return atan2(-dz, dx);
}

struct Dressing {
    // Each string gathers the text of one output file, a line per object. The placing functions
    // only append; track_dressing writes the files once all have run.
    std::string statues, billboards, flaggers;
};

static bool on_straight(const Course &c, double s, double margin)
{
    // Only three points are tested, which suffices as long as no turn is shorter than the margin.
    return !course_turn_at(c, s) && !course_turn_at(c, s + margin) && !course_turn_at(c, s - margin);
}

// Hay bales in a row beyond the berm outside every turn; solid.
static void place_bales(const Course &c, Dressing *d)
{
    for (const Turn &t : c.turns) {
        // A turn that runs across the start of the lap has its end before its beginning. With a
        // lap of 1000, a turn from 950 to 50 is 50 + 1000 - 950 = 100 long. The position of each
        // bale is wrapped for the same reason.
        double length = t.to > t.from ? t.to - t.from : t.to + c.lap - t.from;
        // Positive offsets lie to the right of travel, so the outside of a right turn has a
        // negative one.
        double side = t.right ? -1 : 1, offset = side * (c.half_width + 36);
        // Bales are 4 long and 16 apart, and keep clear of both ends of the turn. A turn 100 long
        // gets five, at 12, 28, 44, 60 and 76; one of 20 or less gets none.
        for (double into = 12; into < length - 8; into += 16) {
            double s = wrap(c, t.from + into), x, z, dx, dz, cx, cz;
            course_at(c, s, &cx, &cz, &dx, &dz);
            course_place(c, s, offset, &x, &z);
            d->statues += datagen_text("[%f %f %f] %f @haybale.vm @haybale.ppm @haybale.shp\n", x, 0.0, z,
                                       along(dx, dz));
        }
    }
}

// Marker stakes on both edges, every 30 ft; not solid.
static void place_stakes(const Course &c, Dressing *d)
{
    for (double s = 80; s < c.lap - 10; s += 30)
        for (double side : {-1.0, 1.0}) {
            double x, z;
            course_place(c, s, side * (c.half_width + 2.5), &x, &z);
            // The null takes the place of the collision shape that bales name here, which is why
            // stakes are not solid. Their square section makes a fixed angle of 0 good enough.
            d->statues += datagen_text("[%f %f %f] %f @stake.vm @stake.ppm null\n", x, 0.0, z, 0.0);
        }
}

// Banners, and crowds behind them, along the straights on the right of travel.
static void place_straights(const Course &c, Dressing *d)
{
    int n = 0;
    // The loop's limits keep s - 40 and s + 40 inside the lap, so on_straight needs no wrapping.
    for (double s = 90; s < c.lap - 40; s += 14) {
        if (!on_straight(c, s, 40))
            continue;
        double x, z, dx, dz, cx, cz;
        course_at(c, s, &cx, &cz, &dx, &dz);
        // n counts only places on straights, so the pattern carries on after a turn. Every fourth
        // place gets a banner, 56 ft apart within a straight, and every second a crowd, 10 ft
        // behind the banner line.
        if (n % 4 == 0) {
            course_place(c, s, c.half_width + 17, &x, &z);
            d->statues += datagen_text("[%f %f %f] %f @banner.vm %s null\n", x, 0.0, z, along(dx, dz),
                                       BANNERS[(n / 4) % 3]);
        }
        if (n % 2 == 0) {
            course_place(c, s, c.half_width + 27, &x, &z);
            // The 4.0 equals the crowd picture's width over its height, 256 / 64, just as the
            // trees' 0.5 equals 64 / 128.
            d->billboards += datagen_text("[%f %f %f] %f %f @%s\n", x, 0.0, z, 5.5, 4.0,
                                          (n / 2) % 2 ? "crowd2.png" : "crowd.png");
        }
        // Places skipped in a turn never reach this line, so they do not use up a step of the
        // pattern.
        n++;
    }
}

// Trees on the hillsides and a few in the infield, never near the course.
static void place_trees(const TrackPlan &plan, Dressing *d)
{
    const Course &c = plan.course;
    const double cell = 34;
    int cells = (int)(WORLD / cell);
    for (int k = 0; k < cells; k++)
        for (int i = 0; i < cells; i++) {
            // Each cell holds at most one tree, shifted within the middle 0.2 to 0.8 of the cell.
            // Neighbours in a row thus stay at least 0.4 * 34 = 13.6 apart.
            double x = (i + 0.2 + 0.6 * noise01(i, k, 31)) * cell, z = (k + 0.2 + 0.6 * noise01(i, k, 32)) * cell;
            double r = bowl_radius(x, z), chance = noise01(i, k, 33);
            CoursePoint p = course_point(c, x, z);
            // The 50 ft margin is wider than the offset of any other dressing, the bales at 36
            // being the farthest out, so trees stand behind all of it.
            if (p.near && fabs(p.offset) < c.half_width + 50)
                continue;
            // Half the cells on the slope get a tree. Everywhere else, the outermost rim included,
            // it is one in twenty.
            bool slope = r > plan.bowl_from + 0.03 && r < 0.98;
            if (!(slope ? chance < 0.5 : chance < 0.05))
                continue;
            double height = 16 + 14 * noise01(i, k, 34);
            // One hash settles both looks: the remainder sets the tint and bit 256 the species.
            // For h = 300 the tint is 200 + 20 = 220 and the bit is set, giving #dcffdc and the
            // fir. Green stays at 255, so a tint only takes away red and blue.
            uint32_t h = hash3((uint32_t)i, (uint32_t)k, 35);
            int tint = 200 + (int)(h % 56);
            d->billboards += datagen_text("[%f %f %f] %f %f #%02x%02x%02x#%s\n", x, -0.5, z, height, 0.5,
                                          tint, 255, tint, h & 256 ? "@fir.png" : "@oak.png");
        }
}

// The start flagger beside the gates walks off once they drop; the finish
// flagger stands at the line; marshals beside each jump flag the checkpoint
// after it when a rider is down before it.
static void place_flaggers(const TrackPlan &plan, Dressing *d)
{
    const Course &c = plan.course;
    double ax, az, bx, bz, x, z;
    // Both spots are left of the course: the first 3 ft off the edge, the second 9 ft farther out
    // and 6 ft back along the lap.
    course_place(c, START_S + 8, -(c.half_width + 3), &ax, &az);
    course_place(c, START_S + 2, -(c.half_width + 12), &bx, &bz);
    d->flaggers += datagen_text("[%f %f %f] [%f %f %f] %f %f %f", ax, 0.0, az, bx, 0.0, bz, 6.0, 1.0, 2.0);
    d->flaggers += " @flagger-start-up.png @flagger-start-side.png @flagger-start-down.png"
                   " @flagger-start-walk.png @flagger-start-idle.png\n";
    // The first checkpoint serves as the finish line, so the plan must hold at least one.
    course_place(c, plan.checkpoint_s[0], c.half_width + 6, &x, &z);
    d->flaggers += datagen_text("[%f %f %f] %f %f", x, 0.0, z, 6.0, 1.0);
    d->flaggers += " @flagger-finish-idle.png @flagger-finish-half.png @flagger-finish-last.png"
                   " @flagger-finish-done.png\n";
    int count = (int)plan.checkpoint_s.size();
    for (const Feature &f : c.features) {
        if (f.kind != TABLETOP && f.kind != DOUBLE && f.kind != STEP_UP)
            continue;
        // Finds the first checkpoint after the jump, which requires checkpoint_s to be in
        // ascending order. With checkpoints at 60, 400 and 800, a jump at 500 gets 2. A jump at
        // 900 has none left on this lap and keeps 0, the finish line.
        int next = 0;
        for (int g = 1; g < count; g++)
            if (plan.checkpoint_s[(size_t)g] > f.at) {
                next = g;
                break;
            }
        course_place(c, f.at + 40, -(c.half_width + 8), &x, &z);
        // Of the four checkpoint numbers on the line only the first is used; the rest are filled
        // with -1.
        d->flaggers += datagen_text("[%f %f %f] %f %f %d %d %d %d", x, 0.0, z, 6.0, 1.0, next, -1, -1, -1);
        d->flaggers += " @flagger-marshal-idle.png @flagger-marshal-yellow.png\n";
    }
}

// The lines written here name pictures and models by the file names dressing_files adds, so a
// course needs both outputs. The order of the placing calls only decides the order of lines within
// each file.
void track_dressing(DataSink *sink, const TrackPlan &plan)
{
    const Course &c = plan.course;
    std::string f = plan.folder;
    Dressing d;
    place_bales(c, &d);
    place_stakes(c, &d);
    place_straights(c, &d);
    place_trees(plan, &d);
    place_flaggers(plan, &d);
    sink_add_text(sink, f + "/statues", d.statues);
    sink_add_text(sink, f + "/billboards", d.billboards);
    sink_add_text(sink, f + "/flaggers", d.flaggers);
    double x, z;
    // A single skid mark lies on the centreline 120 ft into the lap. Its line gives x and z only,
    // with no height.
    course_place(c, 120, 0, &x, &z);
    sink_add_text(sink, f + "/decals", datagen_text("[%f %f] %f %f %f @skid.png\n", x, z, 0.0, 4.0, 3.0));
}

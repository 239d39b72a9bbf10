// gen_images_models.cpp — "formats/": one example of every image, animation,
// model and shape format the game reads.
//
// Content makers copy these to start a texture, a flagger animation, a statue
// or a collision shape; the game's readers are tried on each of them here, so
// a file that would not load stops the build. Images are written by the
// game's own writers (PNG, "V6", "V7") into a scratch folder and taken from
// there; the text formats are written directly. Everything comes from
// constants, so every run writes the same bytes.

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "resources/image.h"
#include "resources/model.h"
#include "resources/shape.h"
#include "resources/texture.h"
#include "tools/datagen/datagen.h"

// The play order in flag_seq names frames 0 to 3 by number, so a change to FLAG_FRAMES needs that
// list changed too.
enum {
    FLAG_W = 32,
    FLAG_H = 16,
    FLAG_FRAMES = 4,
};

static const double PI = 3.14159265358979323846;
static const char FOLDER[] = "formats/";

// Owns the temporary folder. Every helper takes it by const reference, because the destructor of a
// copy would delete the folder while the original still uses it. An empty dir means the folder
// could not be made.
struct Scratch {
    std::string dir;
    Scratch()
    {
        // mkdtemp overwrites the X's in place, so the name has to be a writable array. It returns
        // that same array, which is why the result is copied into dir before the constructor ends.
        char name[] = "/tmp/zv_datagen_formats_XXXXXX";
        const char *made = mkdtemp(name);
        dir = made ? made : "";
    }
    ~Scratch()
    {
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
    std::string path(const std::string &name) const { return dir + "/" + name; }
};

// A file that cannot be opened and a file with no bytes both give an empty result; take reports
// either one as not written.
static Bytes read_whole(const std::string &path)
{
    Bytes data;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return data;
    // An int, not a char, so that a 0xFF byte stays distinct from EOF and does not end the read
    // early in binary pictures.
    int c;
    while ((c = getc(f)) != EOF)
        data.push_back((unsigned char)c);
    fclose(f);
    return data;
}

static unsigned char clamp_byte(double v)
{
    // Adding 0.5 before the cut rounds to the nearest byte: 101.6 becomes 102. The bounds come
    // first because converting an out-of-range double to unsigned char is undefined.
    return (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v + 0.5);
}

// A file from the scratch folder into the sink under "formats/".
static void take(DataSink *sink, const Scratch &scratch, const std::string &name)
{
    // The file is copied, not moved: check_formats later opens the same scratch path.
    Bytes data = read_whole(scratch.path(name));
    if (data.empty()) {
        datagen_fail(sink, "was not written", name);
        return;
    }
    sink_add(sink, FOLDER + name, data);
}

// ---- images ----

static void write_gradient_v6(DataSink *sink, const Scratch &s)
{
    const int side = 64;
    std::vector<unsigned char> rgb(side * side * 3);
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            unsigned char *p = &rgb[(y * side + x) * 3];
            // With side 64 all three channels stay within a byte: x * 4 and y * 4 reach 252, and
            // blue falls from 255 to 255 - 126 * 2 = 3. A larger side would wrap.
            p[0] = (unsigned char)(x * 4);
            p[1] = (unsigned char)(y * 4);
            p[2] = (unsigned char)(255 - (x + y) * 2);
        }
    // A failed write does not stop the function. The take that follows adds a second failure if no
    // file was left behind.
    if (!image_write_predicted(s.path("gradient.v6").c_str(), rgb.data(), side, side, 3))
        datagen_fail(sink, "cannot be written", "gradient.v6");
    take(sink, s, "gradient.v6");
}

// A round badge on a transparent ground: the alpha-weighted mips keep its
// rim from darkening.
static void write_badge_v7(DataSink *sink, const Scratch &s)
{
    const int side = 32;
    std::vector<unsigned char> rgba(side * side * 4);
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            // Half a pixel is added to measure from pixel centres, which keeps the badge symmetric
            // in an even-sized square. r is 1 at the middle of each edge and about 1.37 in the
            // corner pixels.
            double dx = x + 0.5 - side / 2.0, dy = y + 0.5 - side / 2.0;
            double r = sqrt(dx * dx + dy * dy) / (side / 2.0);
            unsigned char *p = &rgba[(y * side + x) * 4];
            p[0] = 230;
            // The clamp holds green at 120 beyond the rim. Transparent pixels thus keep the rim's
            // colour.
            p[1] = (unsigned char)(120 + 100 * (1 - r > 0 ? 1 - r : 0));
            p[2] = 40;
            // Opaque up to r = 0.875, then fading to zero at r = 1, a soft edge two pixels wide.
            // At r = 0.95 the alpha is 0.05 * 8 * 255 = 102.
            p[3] = clamp_byte((1 - r) * 8 * 255);
        }
    if (!image_write_predicted(s.path("badge.v7").c_str(), rgba.data(), side, side, 4))
        datagen_fail(sink, "cannot be written", "badge.v7");
    take(sink, s, "badge.v7");
}

static void write_photo_png(DataSink *sink, const Scratch &s)
{
    const int w = 64, h = 32;
    std::vector<unsigned char> rgb(w * h * 3);
    // rows are given bottom first, as a screenshot reads them back
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned char *p = &rgb[(y * w + x) * 3];
            // Red and green grow with y, and y = 0 is the bottom row, so the sky brightens
            // upwards. The largest values are 214, 233 and 242, all within a byte.
            p[0] = (unsigned char)(90 + y * 4);
            p[1] = (unsigned char)(140 + y * 3);
            p[2] = (unsigned char)(200 + (x % 8) * 6);
        }
    if (!image_write_png_rgb(s.path("sky.png").c_str(), rgb.data(), w, h))
        datagen_fail(sink, "cannot be written", "sky.png");
    take(sink, s, "sky.png");
}

// 16-bit heights of a round hill, as a track's "terrain.png" holds them.
static void write_heights_png(DataSink *sink, const Scratch &s)
{
    // An odd side puts one sample exactly on the summit: x = y = 32 gives h = 1 and the full
    // 65535.
    const int side = 65;
    std::vector<uint16_t> samples(side * side);
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            double dx = (x - 32) / 32.0, dy = (y - 32) / 32.0;
            double h = cos(sqrt(dx * dx + dy * dy) * PI / 2);
            // Beyond radius 1 the cosine turns negative, as in the corners, and converting a
            // negative double to an unsigned type is undefined; those samples become flat ground
            // at 0.
            samples[y * side + x] = (uint16_t)(h > 0 ? h * 65535 : 0);
        }
    if (!image_write_png_grey16(s.path("heights.png").c_str(), samples.data(), side, side))
        datagen_fail(sink, "cannot be written", "heights.png");
    take(sink, s, "heights.png");
}

// A file that cannot be opened is skipped silently here; the take call after each use finds
// nothing to read and reports it.
static void write_scratch(const Scratch &s, const std::string &name, const Bytes &data)
{
    FILE *f = fopen(s.path(name).c_str(), "wb");
    if (!f)
        return;
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

static Bytes bytes_of(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

// Text forms: maxval 15 (scaled to 255 on reading) and comments between values.
static void write_netpbm_images(DataSink *sink, const Scratch &s)
{
    std::string ppm = "P3\n# a 4 x 2 colour strip, maximum value 15\n4 2\n15\n";
    // Pixels in reading order; the newline after every fourth one matches the width of 4 in the
    // header. A 7 out of 15 reads back as 119 out of 255.
    const int strip[8][3] = {{15, 0, 0}, {15, 7, 0}, {15, 15, 0}, {0, 15, 0},
                             {0, 15, 15}, {0, 0, 15}, {7, 0, 15}, {15, 15, 15}};
    for (int i = 0; i < 8; i++)
        ppm += std::to_string(strip[i][0]) + " " + std::to_string(strip[i][1]) + " " +
               std::to_string(strip[i][2]) + (i % 4 == 3 ? "\n" : "  ");
    write_scratch(s, "strip.ppm", bytes_of(ppm));
    take(sink, s, "strip.ppm");

    std::string pgm = "P2\n# an 8 x 8 ramp\n8 8\n255\n";
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++)
            pgm += std::to_string((x + y) * 255 / 14) + (x == 7 ? "\n" : " ");
    }
    write_scratch(s, "ramp.pgm", bytes_of(pgm));
    take(sink, s, "ramp.pgm");

    // binary with two-byte samples (maximum value above 255)
    std::string header = "P6\n2 2\n65535\n";
    Bytes wide(header.begin(), header.end());
    const uint16_t samples[12] = {65535, 0, 0, 0, 65535, 0, 0, 0, 65535, 32768, 32768, 32768};
    for (uint16_t v : samples) {
        // Netpbm stores wide samples high byte first, so 32768 goes out as 0x80 0x00 whatever the
        // machine's own byte order.
        wide.push_back((unsigned char)(v >> 8));
        wide.push_back((unsigned char)v);
    }
    write_scratch(s, "wide.ppm", wide);
    take(sink, s, "wide.ppm");
}

// ---- animation ----

// A flag waving in FLAG_FRAMES steps, played 0 1 2 3 2 1 on a loop.
static std::string flag_frame_v7(int frame)
{
    std::vector<unsigned char> rgba(FLAG_W * FLAG_H * 4), body(FLAG_W * FLAG_H * 4);
    for (int y = 0; y < FLAG_H; y++)
        for (int x = 0; x < FLAG_W; x++) {
            // Each frame shifts the wave by a quarter turn. The swing grows from 0 at the left
            // edge, where the flag is held, to just under 3 pixels at the right, so with the
            // 2-pixel margins top and bottom stay within the 16 rows.
            double wave = sin(x * 0.35 - frame * PI / 2) * (x / (double)FLAG_W) * 3;
            int top = (int)(2 + wave), bottom = (int)(FLAG_H - 2 + wave);
            unsigned char *p = &rgba[(y * FLAG_W + x) * 4];
            int inside = y >= top && y < bottom;
            // Rows are counted from the waving top edge, so the checks ride up and down with the
            // cloth.
            int check = ((x / 4) + ((y - top) / 4)) % 2;
            p[0] = p[1] = p[2] = (unsigned char)(check ? 20 : 240);
            p[3] = inside ? 255 : 0;
        }
    image_encode_predicted(rgba.data(), FLAG_W, FLAG_H, 4, body.data());
    // The body is built from iterators, not from a C string, because encoded pixels may contain
    // zero bytes that would cut it short.
    return "V7\n" + std::to_string(FLAG_W) + " " + std::to_string(FLAG_H) + "\n" +
           std::string(body.begin(), body.end()) + "\n";
}

static std::string flag_seq(void)
{
    // The 6 is the length of the play order on the second line and must change with it. The order
    // turns back at frame 3 without repeating either end frame.
    std::string text = "ANIM1\n6 " + std::to_string(FLAG_FRAMES) + " 16 1\n0 1 2 3 2 1\n";
    for (int i = 0; i < FLAG_FRAMES; i++)
        text += flag_frame_v7(i);
    return text;
}

// ---- models and shapes ----

// A cone of the given number of sides as one lit part, with an
// environment-mapped chrome cap above it.
static std::string cone_part(int sides, double height, double radius)
{
    std::string text;
    char line[256];
    // The line ends with the vertex and triangle counts, which must match the two loops below: 16
    // sides give 32 vertices and 16 triangles.
    snprintf(line, sizeof line, "32 1 0.4 0.4 0.4 %d %d\n", sides * 2, sides);
    text += line;
    for (int i = 0; i < sides; i++) {
        double a = 2 * PI * i / sides, c = cos(a), s = sin(a);
        // The side's normal leans upwards by radius / height, and n scales it to unit length. For
        // radius 0.6 and height 2 the slope is 0.3, n is about 1.044 and the normal's y about
        // 0.287.
        double slope = radius / height, n = sqrt(1 + slope * slope);
        snprintf(line, sizeof line, "%.6f 0 %.6f %.6f %.6f %.6f %.6f 0\n", radius * c, radius * s,
                 c / n, slope / n, s / n, (double)i / sides);
        text += line;
        // The tip is written once per side, because each copy needs its own normal and its own
        // texture position, halfway between two base vertices.
        snprintf(line, sizeof line, "0 %.6f 0 %.6f %.6f %.6f %.6f 1\n", height, c / n, slope / n,
                 s / n, (i + 0.5) / sides);
        text += line;
    }
    for (int i = 0; i < sides; i++) {
        // Base vertices have even numbers and tips odd ones. The modulo joins the last side to the
        // first: with 16 sides, i = 15 gives 30 31 0. This order makes the triangles face
        // outwards, in agreement with the normals.
        snprintf(line, sizeof line, "%d %d %d\n", i * 2, i * 2 + 1, (i + 1) % sides * 2);
        text += line;
    }
    return text;
}

static std::string cap_part(double height)
{
    char text[512];
    // A flat square at the cone's tip height, hence the same height four times. Both triangles
    // wind so that they face up, like their normals.
    snprintf(text, sizeof text,
             "-1 0.9 0.8 0.85 0.9 4 2\n"
             "-0.2 %.6f -0.2 0 1 0 0 0\n0.2 %.6f -0.2 0 1 0 1 0\n"
             "0.2 %.6f 0.2 0 1 0 1 1\n-0.2 %.6f 0.2 0 1 0 0 1\n"
             "0 2 1\n0 3 2\n",
             height, height, height, height);
    return text;
}

// A post of two bones, its top half following the second.
static std::string sway_model(void)
{
    // The closing 8 and 6 count the vertices and triangles: four levels of two vertices, and three
    // quads of two triangles.
    std::string text = "VM2 2 post\n16 1 0.6 0.5 0.3 8 6\n";
    char line[256];
    for (int level = 0; level < 4; level++) {
        // The two bone weights add up to 1 and shift evenly with height: level 0 follows the first
        // bone alone, level 1 has 0.667 and 0.333, level 3 follows the second alone.
        double y = level * 1.0, w1 = level / 3.0;
        for (int side = 0; side < 2; side++) {
            snprintf(line, sizeof line, "%.3f %.3f 0 0 0 1 %d %.6f %.6f %.6f\n", side ? 0.25 : -0.25,
                     y, side, level / 3.0, 1 - w1, w1);
            text += line;
        }
    }
    for (int level = 0; level < 3; level++) {
        int a = level * 2;
        // Each quad joins a level's left and right vertices, a and a + 1, to those of the level
        // above, a + 2 and a + 3. Both halves face +z, as the normals do.
        snprintf(line, sizeof line, "%d %d %d\n%d %d %d\n", a, a + 1, a + 3, a, a + 3, a + 2);
        text += line;
    }
    return text;
}

// ---- reading back ----

static void check_image(DataSink *sink, const std::string &path, const std::string &name)
{
    MipImage *pixels = nullptr;
    int w, h, channels = 0;
    // Readers are tried in turn until one accepts the file, so a pass shows that some reader takes
    // it, not which one. The stream readers each get a newly opened stream, since a failed attempt
    // may already have consumed bytes.
    int ok = image_read_png(path.c_str(), &pixels, &w, &h, &channels);
    if (!ok)
        ok = image_load_rgba(path.c_str(), &pixels, &w, &h);
    if (!ok) {
        Stream *stream = vfs_open(path.c_str(), "rb");
        ok = stream && image_read_rgb_stream(stream, &pixels, &w, &h);
        vfs_close(stream);
    }
    if (!ok) {
        Stream *stream = vfs_open(path.c_str(), "rb");
        ok = stream && image_read_pgm(stream, &pixels, &w, &h);
        vfs_close(stream);
    }
    free(pixels);
    if (!ok)
        datagen_fail(sink, "does not load", name);
}

// Everything written is read back by the game's own readers.
static void check_formats(DataSink *sink, const Scratch &s, const std::vector<std::string> &names)
{
    for (const std::string &name : names) {
        std::string path = s.path(name);
        // Picks the reader by the last dot onwards. Every name needs a dot: without one, rfind
        // gives npos and substr throws.
        std::string ext = name.substr(name.rfind('.'));
        if (ext == ".vm") {
            Model *m = model_read(path.c_str());
            if (!m)
                datagen_fail(sink, "does not load", name);
            model_free(m);
        } else if (ext == ".shp") {
            Shape *shape = shape_load(path.c_str());
            if (!shape)
                datagen_fail(sink, "does not load", name);
            shape_free(shape);
        } else if (ext == ".seq") {
            if (!texture_load_entry(path.c_str()))
                datagen_fail(sink, "does not load", name);
        } else {
            check_image(sink, path, name);
        }
    }
}

void datagen_formats(DataSink *sink)
{
    // Must outlive the final check, which still reads from the folder; its destructor clears up on
    // every return.
    Scratch scratch;
    if (scratch.dir.empty()) {
        datagen_fail(sink, "no scratch folder", "formats/");
        return;
    }
    write_gradient_v6(sink, scratch);
    write_badge_v7(sink, scratch);
    write_photo_png(sink, scratch);
    write_heights_png(sink, scratch);
    write_netpbm_images(sink, scratch);

    // The two cones share height and radius and differ only in sides, 16 against 6, so the coarse
    // one keeps the same outline size. The parts carry no file header, so "VM1" is put in front
    // once.
    struct TextFile {
        std::string name, text;
    } texts[] = {
        {"flag.seq", flag_seq()},
        {"cone.vm", "VM1\n" + cone_part(16, 2.0, 0.6) + cap_part(2.0)},
        {"cone_lod1.vm", "VM1\n" + cone_part(6, 2.0, 0.6) + cap_part(2.0)},
        {"sway.vm", sway_model()},
        {"cone.shp", "2\n0 0.4 0 0.55 0.8 4000 40\n0 1.3 0 0.3 0.8 4000 40\n"},
    };
    for (const TextFile &t : texts) {
        write_scratch(scratch, t.name, bytes_of(t.text));
        take(sink, scratch, t.name);
    }
    // Kept by hand: a new format must be added here as well, or it is written without being read
    // back.
    std::vector<std::string> names = {"gradient.v6", "badge.v7", "sky.png",  "heights.png",
                                      "strip.ppm",   "ramp.pgm", "wide.ppm", "flag.seq",
                                      "cone.vm",     "cone_lod1.vm", "sway.vm", "cone.shp"};
    // By now the bytes are already in the sink, so a file that fails to load is reported through
    // datagen_fail and not held back.
    check_formats(sink, scratch, names);
}

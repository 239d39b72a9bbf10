// test_sky_faces.cpp — the shipped sky box as the world frame shows it: each
// face's quad spans its texture from one 128th in from the edges, sampled
// linearly, so where two faces meet they must show the same colours; and the
// sky's sun lies where each track's lighting puts it.

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

// Pixels are packed three bytes each, row after row from the top without padding, so texel (x, y)
// starts at (y * width + x) * 3.
struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

// Names are resolved against ZV_HOME, or against the working directory when that isn't set.
std::string data_path(const std::string &name)
{
    const char *home = getenv("ZV_HOME");
    return std::string(home ? home : ".") + "/" + name;
}

// Accepts only binary PPM with one byte per channel. On false the image may already hold a size or
// part of the pixels, so callers must not use it.
bool read_ppm(const std::string &path, Image *img)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    int max = 0;
    // The fgetc consumes the single whitespace byte that ends the header; left in place, it would
    // shift every channel by one byte. The size test comes before the resize, so a zero or
    // negative dimension never reaches it.
    bool ok = fscanf(f, "P6 %d %d %d", &img->width, &img->height, &max) == 3 && max == 255 && fgetc(f) != EOF &&
              img->width > 0 && img->height > 0;
    if (ok) {
        // The cast comes first so that the whole product is computed in size_t and not in int.
        img->rgb.resize((size_t)img->width * img->height * 3);
        ok = fread(img->rgb.data(), 1, img->rgb.size(), f) == img->rgb.size();
    }
    fclose(f);
    return ok;
}

// Linear sampling at texture coordinate (s, t), texel centres at (i + 0.5) / n.
void sample(const Image &img, double s, double t, double out[3])
{
    // In an image 256 texels wide, s = 1/128 gives x = 1.5, so texels 1 and 2 contribute half
    // each.
    double x = s * img.width - 0.5, y = t * img.height - 0.5;
    // Near the left or top edge the position can be negative, and floor takes -0.5 to -1 where a
    // plain cast would give 0 and a negative fraction.
    int x0 = (int)floor(x), y0 = (int)floor(y);
    double fx = x - x0, fy = y - y0;
    for (int c = 0; c < 3; c++)
        out[c] = 0;
    for (int k = 0; k < 4; k++) {
        // Bit 0 of k picks the left or right texel and bit 1 the upper or lower one.
        int xi = x0 + (k & 1), yi = y0 + (k >> 1);
        // Neighbours beyond the border repeat the edge texel. The weights are still taken from the
        // unclamped position, so they add up to 1.
        xi = xi < 0 ? 0 : (xi >= img.width ? img.width - 1 : xi);
        yi = yi < 0 ? 0 : (yi >= img.height ? img.height - 1 : yi);
        double w = (k & 1 ? fx : 1 - fx) * (k >> 1 ? fy : 1 - fy);
        for (int c = 0; c < 3; c++)
            out[c] += w * img.rgb[((size_t)yi * img.width + xi) * 3 + c];
    }
}

// The faces as the world frame draws them, and each corner's texture coordinate.
struct Face {
    const char *file;
    // Listed in the order of TEXCOORD: corner 0 has low s and low t, 1 has high t, 2 has both
    // high, and 3 has high s. Changing the order in one table alone would turn or mirror the face.
    double corner[4][3];
};
const Face FACES[5] = {
    {"sky-n.ppm", {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}}},
    {"sky-e.ppm", {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}}},
    {"sky-s.ppm", {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}}},
    {"sky-w.ppm", {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}}},
    {"sky-u.ppm", {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}}},
};
const double TEXCOORD[4][2] = {{1 / 128.0, 1 / 128.0}, {1 / 128.0, 127 / 128.0}, {127 / 128.0, 127 / 128.0},
                               {127 / 128.0, 1 / 128.0}};

// Exact comparison works because the corners are the constants 1 and -1, never computed values.
bool same_point(const double a[3], const double b[3])
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Loads the images in the order of FACES, so one index serves both arrays. A file that can't be
// read ends the setup, and the test body doesn't run.
struct SkyBox : ::testing::Test {
    Image images[5];
    void SetUp() override
    {
        for (int f = 0; f < 5; f++)
            ASSERT_TRUE(read_ppm(data_path(FACES[f].file), &images[f])) << FACES[f].file;
    }
};

}  // namespace

// Finds the shared edges from the corner positions alone, then walks each one in both textures at
// once and compares the colours.
TEST_F(SkyBox, NeighbouringFacesAgreeAlongEverySharedEdge)
{
    int edges = 0;
    for (int a = 0; a < 5; a++)
        for (int b = a + 1; b < 5; b++)
            for (int i = 0; i < 4; i++)
                for (int j = 0; j < 4; j++) {
                    // edge (i, i + 1) of face a is edge (j + 1, j) or (j, j + 1) of face b
                    int i2 = (i + 1) % 4, j2 = (j + 1) % 4;
                    const double *p = FACES[a].corner[i], *q = FACES[a].corner[i2];
                    int from, to;
                    // The two faces may list a shared edge in opposite directions, so from and to
                    // are chosen to make both walks start at the same point in space. Edge 2 of
                    // sky-n runs from (1, -1, -1) to (1, 1, -1), which in sky-e is corner 1 to
                    // corner 0, so from = 1 and to = 0.
                    if (same_point(p, FACES[b].corner[j]) && same_point(q, FACES[b].corner[j2])) {
                        from = j; to = j2;
                    } else if (same_point(p, FACES[b].corner[j2]) && same_point(q, FACES[b].corner[j])) {
                        from = j2; to = j;
                    } else {
                        continue;
                    }
                    edges++;
                    double worst = 0;
                    // Takes 65 evenly spaced points, both ends included, and keeps the largest
                    // difference in any channel.
                    for (int n = 0; n <= 64; n++) {
                        double f = n / 64.0, ca[3], cb[3];
                        sample(images[a], TEXCOORD[i][0] + f * (TEXCOORD[i2][0] - TEXCOORD[i][0]),
                               TEXCOORD[i][1] + f * (TEXCOORD[i2][1] - TEXCOORD[i][1]), ca);
                        sample(images[b], TEXCOORD[from][0] + f * (TEXCOORD[to][0] - TEXCOORD[from][0]),
                               TEXCOORD[from][1] + f * (TEXCOORD[to][1] - TEXCOORD[from][1]), cb);
                        for (int c = 0; c < 3; c++)
                            worst = fmax(worst, fabs(ca[c] - cb[c]));
                    }
                    EXPECT_LE(worst, 3.0) << FACES[a].file << " edge " << i << " against " << FACES[b].file;
                }
    // Proves that the matching found edges at all. Five faces have 20 sides; 8 shared edges use up
    // 16, and the 4 left over are the bottom sides, as there is no floor face.
    EXPECT_EQ(edges, 8) << "four sides round, four along the top";
}

// The brightest texel of the box lies in the direction of each track's sun.
TEST_F(SkyBox, SunStandsWhereTheLightingPutsIt)
{
    // Starting below zero lets even a black first texel be taken, so dir is always set from a real
    // texel.
    double best = -1, dir[3] = {0, 0, 0};
    for (int f = 0; f < 5; f++) {
        const Image &img = images[f];
        for (int y = 0; y < img.height; y++)
            for (int x = 0; x < img.width; x++) {
                const unsigned char *p = &img.rgb[((size_t)y * img.width + x) * 3];
                double v = p[0] + p[1] + p[2];
                // Among equally bright texels the first one met wins.
                if (v <= best)
                    continue;
                best = v;
                // Undoes the inset of TEXCOORD: 1/128 maps to 0 and 127/128 to 1. Texels in the
                // outer margin come out slightly below 0 or above 1 and extend the face's plane.
                double s = ((x + 0.5) / img.width - 1 / 128.0) / (126 / 128.0);
                double t = ((y + 0.5) / img.height - 1 / 128.0) / (126 / 128.0);
                const Face &face = FACES[f];
                // Corner 0 plus s along the side to corner 3 plus t along the side to corner 1.
                // The middle of sky-n, s = t = 0.5, gives (0, 0, -1).
                for (int c = 0; c < 3; c++)
                    dir[c] = face.corner[0][c] + s * (face.corner[3][c] - face.corner[0][c]) +
                             t * (face.corner[1][c] - face.corner[0][c]);
            }
    }
    EXPECT_GT(best, 3 * 240) << "a bright sun";
    double len = sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    // Both tracks are held against the same sky box, so their sun vectors have to agree with one
    // direction.
    for (const char *track : {"rabbithill", "foxhollow"}) {
        FILE *f = fopen(data_path(std::string(track) + "/lighting").c_str(), "r");
        ASSERT_TRUE(f) << track;
        float sun[3] = {0, 0, 0};
        // The pattern must match from the first character of the file. If it doesn't, sun stays
        // zero, the cosine becomes 0/0, and the last check fails as well.
        EXPECT_EQ(fscanf(f, "sun_vector [ %f %f %f ]", &sun[0], &sun[1], &sun[2]), 3) << track;
        fclose(f);
        double sl = sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
        // Neither vector has unit length, so the dot product is divided by both lengths.
        double cosine = (dir[0] * sun[0] + dir[1] * sun[1] + dir[2] * sun[2]) / (len * sl);
        // A larger cosine means a smaller angle, so this requires the two directions to lie less
        // than 3 degrees apart.
        EXPECT_GT(cosine, cos(3 * M_PI / 180)) << track;
    }
}

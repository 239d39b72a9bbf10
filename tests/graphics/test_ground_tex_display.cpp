// The composed ground texture's geometry as OpenGL receives it (feedback
// mode with texture coordinates): where each decal corner lands, and which
// shading texel each piece's corners sample; and the low-detail textures a
// load uploads.

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "graphics/ground_tex.h"
#include "resources/gl_seam.h"
#include "resources/image.h"
#include "resources/switches.h"
#include "terrain/groundtex_grid.h"
#include "terrain/lowdetail.h"
#include "terrain/terrain.h"
#include "terrain/terrain_gl.h"
#include "tests/graphics/world_window.h"
#include "tests/terrain/terrain_fixture.h"

namespace {

struct TexVertex {
    float x, y;   // window position
    float s, t;
};

// Every polygon vertex drawn by draw, with its texture coordinates.
std::vector<TexVertex> feedback_tex_vertices(void (*draw)(void *), void *context)
{
    static std::vector<GLfloat> buffer(1 << 22);
    glFeedbackBuffer((GLsizei)buffer.size(), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw(context);
    GLint n = glRenderMode(GL_RENDER);
    EXPECT_GE(n, 0) << "feedback buffer overflow";
    std::vector<TexVertex> out;
    const int stride = 3 + 4 + 4;
    for (GLint i = 0; i < n;) {
        GLint token = (GLint)buffer[i++];
        if (token == GL_POLYGON_TOKEN) {
            int count = (int)buffer[i++];
            for (int k = 0; k < count; k++, i += stride)
                out.push_back({buffer[i], buffer[i + 1], buffer[i + 7], buffer[i + 8]});
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            i += 2 * stride;
        } else if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN ||
                   token == GL_DRAW_PIXEL_TOKEN || token == GL_COPY_PIXEL_TOKEN) {
            i += stride;
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            i++;
        } else {
            break;
        }
    }
    return out;
}

enum { SIDE = 256 };   // texels of the composed texture

// A terrain of 256 x 256 tiles (512 cells, so two low-detail textures a
// side) with cells of 2 ft; composition into the back buffer.
struct ComposeTerrain : MemTerrain {
    TextureId tex = 0;
    ComposeTerrain() : MemTerrain(8, 2, [](int, int) { return 0.0f; })
    {
        size_t tiles = (size_t)1 << (2 * t.grid_shift);
        t.tilemap = (uint8_t *)calloc(tiles, 1);
        t.render_texture_size = SIDE;
        t.framebuffer = 0;
        t.lowdetail_count = 2;
        t.lowdetail_texel_scale = 1.0f / 1024;
        t.lowdetail_textures = (TextureId *)calloc(4, sizeof(TextureId));
        glGenTextures(4, t.lowdetail_textures);
        glGenTextures(1, &t.tile_textures[0]);
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, SIDE, SIDE, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        groundtex_decals_init(&t);
    }
    ~ComposeTerrain()
    {
        glDeleteTextures(1, &tex);
        glDeleteTextures(1, &t.tile_textures[0]);
    }
    int x0 = 0, z0 = 0, n = 1;
    std::vector<TexVertex> compose(int tx0, int tz0, int tn)
    {
        x0 = tx0, z0 = tz0, n = tn;
        return feedback_tex_vertices(
            [](void *c) {
                ComposeTerrain *ct = (ComposeTerrain *)c;
                groundtex_render(&ct->t, ct->tex, ct->x0, ct->z0, ct->n);
            },
            this);
    }
};

bool near_value(float a, float b, float tol) { return fabsf(a - b) <= tol; }

struct GroundTexDisplay : ::testing::Test {
    int saved_fbo = 0, saved_x1270 = 0;
    void SetUp() override
    {
        REQUIRE_WORLD_WINDOW();
        saved_fbo = gl_fbo_available;
        saved_x1270 = x1270_workaround;
        gl_fbo_available = 0;
        x1270_workaround = 0;
    }
    void TearDown() override
    {
        gl_fbo_available = saved_fbo;
        x1270_workaround = saved_x1270;
    }
};

}  // namespace

// A decal of width W and length L at angle a lies along (cos a, -sin a) for
// its length and (sin a, cos a) for its width; its texture's s runs along the
// length and t along the width.
TEST_F(GroundTexDisplay, DecalCornersFollowTheLengthAndWidthAxes)
{
    struct Case {
        float x, z, angle, width, ratio;
    } cases[] = {
        {900, 120, 0.0f, 20, 3},       // length along +x
        {880, 140, 1.5707963f, 20, 3}, // length along -z
        {910, 100, 0.5235988f, 16, 2.5f},
        {850, 150, -2.2f, 30, 0.5f},   // wider than long
    };
    // tiles 192..255 in x and 0..63 in z: 768..1024 ft by 0..256 ft
    const float X0 = 768, Z0 = 0, span = 256;
    for (const Case &c : cases) {
        ComposeTerrain ct;
        Decal d = {};
        glGenTextures(1, &d.texture);
        d.x = c.x, d.z = c.z, d.angle = c.angle, d.size_a = c.width, d.size_b = c.ratio;
        d.sin_angle = sinf(c.angle), d.cos_angle = cosf(c.angle);
        grow_array_append(&ct.t.decals, &d);
        groundtex_decal_grid_add(&ct.t, 0);
        auto verts = ct.compose(192, 0, 64);
        glDeleteTextures(1, &d.texture);
        float length = c.width * c.ratio;
        int corners_seen[2][2] = {{0, 0}, {0, 0}}, decal_vertices = 0;
        for (const TexVertex &v : verts) {
            bool s_end = near_value(v.s, 0, 1e-6f) || near_value(v.s, 1, 1e-6f);
            bool t_end = near_value(v.t, 0, 1e-6f) || near_value(v.t, 1, 1e-6f);
            if (!s_end || !t_end)
                continue;   // a tile (1/16 .. 15/16) or the shading
            decal_vertices++;
            float fs = 2 * v.s - 1, ft = 2 * v.t - 1;
            float wx = c.x + fs * length / 2 * cosf(c.angle) + ft * c.width / 2 * sinf(c.angle);
            float wz = c.z - fs * length / 2 * sinf(c.angle) + ft * c.width / 2 * cosf(c.angle);
            EXPECT_NEAR(v.x, (wx - X0) / span * SIDE, 0.05f) << "angle " << c.angle << " s " << v.s << " t " << v.t;
            EXPECT_NEAR(v.y, (wz - Z0) / span * SIDE, 0.05f) << "angle " << c.angle << " s " << v.s << " t " << v.t;
            corners_seen[v.s > 0.5f][v.t > 0.5f]++;
        }
        EXPECT_GE(decal_vertices, 4) << "angle " << c.angle;
        for (int i = 0; i < 2; i++)
            for (int j = 0; j < 2; j++)
                EXPECT_GT(corners_seen[i][j], 0) << "corner " << i << j << " angle " << c.angle;
    }
}

// Each shading piece samples its low-detail texture at texel centres: a cell
// index c inside the texture starting at vertex 448 b maps to
// (c - 448 b + 32 + 0.5) q, q being 1/512 except in the last texture column
// (row), where it is the terrain's texel scale.
TEST_F(GroundTexDisplay, ShadingCornersSampleTexelCentres)
{
    struct Piece {
        int e, f, u, v;          // cells
        float s0, s1, t0, t1;
    };
    const float q = 1.0f / 512, last = 1.0f / 1024;
    struct Case {
        int x0, z0, n;
        std::vector<Piece> pieces;
    } cases[] = {
        // tiles 192..255 x 0..63: across the first texture's right edge
        {192, 0, 64, {
             {384, 448, 0, 64, 416.5f * q, 480.5f * q, 32.5f * q, 96.5f * q},
             {448, 512, 0, 64, 32.5f * last, 96.5f * last, 32.5f * q, 96.5f * q},
             {384, 448, 64, 128, 416.5f * q, 480.5f * q, 96.5f * q, 160.5f * q},
             {448, 512, 64, 128, 32.5f * last, 96.5f * last, 96.5f * q, 160.5f * q},
         }},
        // tiles 200..215 x 216..231: inside the last row, one piece cut at 448
        {200, 216, 16, {
             {400, 432, 432, 448, 432.5f * q, 464.5f * q, 464.5f * q, 480.5f * q},
             {400, 432, 448, 464, 432.5f * q, 464.5f * q, 32.5f * last, 48.5f * last},
         }},
    };
    for (const Case &c : cases) {
        ComposeTerrain ct;
        auto verts = ct.compose(c.x0, c.z0, c.n);
        // window position of a cell corner
        auto wx = [&](int cell) { return ((float)cell / 2 - (float)c.x0) / (float)c.n * SIDE; };
        auto wy = [&](int cell) { return ((float)cell / 2 - (float)c.z0) / (float)c.n * SIDE; };
        std::vector<int> seen(c.pieces.size() * 4, 0);
        int shading_vertices = 0;
        for (const TexVertex &v : verts) {
            bool tile_s = near_value(v.s, 0.0625f, 1e-6f) || near_value(v.s, 0.9375f, 1e-6f);
            bool tile_t = near_value(v.t, 0.0625f, 1e-6f) || near_value(v.t, 0.9375f, 1e-6f);
            if (tile_s && tile_t)
                continue;
            shading_vertices++;
            bool matched = false;
            for (size_t p = 0; p < c.pieces.size(); p++) {   // shared corners count for each
                const Piece &pc = c.pieces[p];
                const float px[4] = {wx(pc.e), wx(pc.f), wx(pc.f), wx(pc.e)};
                const float py[4] = {wy(pc.u), wy(pc.u), wy(pc.v), wy(pc.v)};
                const float ps[4] = {pc.s0, pc.s1, pc.s1, pc.s0};
                const float pt[4] = {pc.t0, pc.t0, pc.t1, pc.t1};
                for (int k = 0; k < 4; k++)
                    if (near_value(v.x, px[k], 0.05f) && near_value(v.y, py[k], 0.05f) &&
                        near_value(v.s, ps[k], 2e-6f) && near_value(v.t, pt[k], 2e-6f)) {
                        seen[p * 4 + k]++;
                        matched = true;
                    }
            }
            EXPECT_TRUE(matched) << "tiles from " << c.x0 << "," << c.z0 << ": vertex (" << v.x << ", "
                                 << v.y << ") samples (" << v.s * 512 << ", " << v.t * 512 << ")/512";
        }
        EXPECT_GE(shading_vertices, (int)c.pieces.size() * 4);
        for (size_t i = 0; i < seen.size(); i++)
            EXPECT_GT(seen[i], 0) << "piece " << i / 4 << " corner " << i % 4 << " from " << c.x0;
    }
}

// The load makes the low-detail images away from the context and uploads
// them after: each texture holds its own part of the shading, border and
// clamped edges included, with the level below it built from it.
TEST_F(GroundTexDisplay, LoadedLowDetailTexturesHoldTheirPartOfTheShading)
{
    std::string folder = fixture_temp_dir();
    write_basic_track(folder);
    const int n = 9, dim = (2 << n) + 1;
    write_file(folder + "/terrain.hf", hf_binary(n, 2.0f, 0, 10, [](int, int) { return (uint16_t)0; }));
    std::string ppm = "P6\n" + std::to_string(dim) + " " + std::to_string(dim) + "\n255\n";
    for (int z = 0; z < dim; z++)
        for (int x = 0; x < dim; x++) {
            ppm += (char)(x * 7 + z);
            ppm += (char)(z * 5);
            ppm += (char)(x ^ z);
        }
    write_file(folder + "/shadingx2.ppm", ppm);
    write_file(folder + "/tilemap", std::string((size_t)1 << (2 * n), '\0'));
    int saved_reduction = texture_reduction;
    texture_reduction = 0;
    static Terrain t;
    memset(&t, 0, sizeof t);
    ASSERT_EQ(terrain_load(&t, folder.c_str()), 1);
    texture_reduction = saved_reduction;
    ASSERT_EQ(t.lowdetail_count, 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int i = 0; i < 9; i++) {
        int w, h;
        terrain_lowdetail_size(&t, i, &w, &h);
        std::vector<uint8_t> want(image_chain_bytes(w, h, 3));
        terrain_lowdetail_pixels(&t, i, want.data());
        image_build_mips_rgb(want.data(), w, h);
        glBindTexture(GL_TEXTURE_2D, t.lowdetail_textures[i]);
        GLint gw = 0, gh = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &gw);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &gh);
        ASSERT_EQ(gw, w) << i;
        ASSERT_EQ(gh, h) << i;
        std::vector<uint8_t> level0((size_t)w * h * 3), level1((size_t)(w / 2) * (h / 2) * 3);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, level0.data());
        glGetTexImage(GL_TEXTURE_2D, 1, GL_RGB, GL_UNSIGNED_BYTE, level1.data());
        EXPECT_EQ(memcmp(level0.data(), want.data(), level0.size()), 0) << "texture " << i;
        EXPECT_EQ(memcmp(level1.data(), want.data() + level0.size(), level1.size()), 0) << "texture " << i;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    terrain_free(&t);
}

namespace {

// The texture's level 0, or the back buffer's bottom-left SIDE x SIDE pixels.
std::vector<uint8_t> read_texture(TextureId tex)
{
    std::vector<uint8_t> out((size_t)SIDE * SIDE * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, out.data());
    return out;
}

std::vector<uint8_t> read_back_buffer(void)
{
    std::vector<uint8_t> out((size_t)SIDE * SIDE * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, SIDE, SIDE, GL_RGB, GL_UNSIGNED_BYTE, out.data());
    return out;
}

// The tiles as the plain walk draws them: row after row, binding each tile's
// texture in turn, into the back buffer under the composition's projection.
void draw_tiles_in_row_order(const Terrain *t, int x0, int z0, int n)
{
    glViewport(0, 0, SIDE, SIDE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    float a = 2.0f / (float)n;
    int tiles = 1 << t->grid_shift;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            int tx = x0 + i, tz = z0 + j;
            if (tx < 0 || tz < 0 || tx >= tiles || tz >= tiles)
                continue;
            glBindTexture(GL_TEXTURE_2D, t->tile_textures[t->tilemap[(tz << t->grid_shift) + tx]]);
            float x = (float)i * a - 1, y = (float)j * a - 1;
            glBegin(GL_QUADS);
            glTexCoord2f(0.0625f, 0.0625f);
            glVertex3f(x, y, -1);
            glTexCoord2f(0.9375f, 0.0625f);
            glVertex3f(x + a, y, -1);
            glTexCoord2f(0.9375f, 0.9375f);
            glVertex3f(x + a, y + a, -1);
            glTexCoord2f(0.0625f, 0.9375f);
            glVertex3f(x, y + a, -1);
            glEnd();
        }
    glEnable(GL_CULL_FACE);
}

}  // namespace

// The composition draws the tiles texture by texture, not in row order; the
// picture must be the row walk's, pixel for pixel: inside the map, across
// its edges, with tile indices that share a texture and with single tiles.
TEST_F(GroundTexDisplay, TilesByTextureGiveTheRowWalksPicture)
{
    ComposeTerrain ct;
    ct.t.lowdetail_count = 0;   // tiles only
    // five textures of 16 x 16 texels, each with its own gradient; indices
    // 5..7 share textures 0..2, index 8 is used by one tile only
    TextureId textures[5];
    glGenTextures(5, textures);
    for (int k = 0; k < 5; k++) {
        uint8_t pixels[16 * 16 * 3];
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                uint8_t *p = &pixels[(y * 16 + x) * 3];
                p[0] = (uint8_t)(x * 16 + k * 40);
                p[1] = (uint8_t)(y * 15 + k * 17);
                p[2] = (uint8_t)((x ^ y) * 9 + k * 50);
            }
        glBindTexture(GL_TEXTURE_2D, textures[k]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 16, 16, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    }
    TextureId kept_first = ct.t.tile_textures[0];
    for (int i = 0; i < 9; i++)
        ct.t.tile_textures[i] = textures[i < 5 ? i : i - 5];
    ct.t.tile_textures[8] = textures[4];
    int tiles = 1 << ct.t.grid_shift;
    uint32_t seed = 12345;
    for (int i = 0; i < tiles * tiles; i++) {
        seed = seed * 1664525u + 1013904223u;
        ct.t.tilemap[i] = (uint8_t)((seed >> 24) % 8);
    }
    ct.t.tilemap[(10 << ct.t.grid_shift) + 20] = 8;
    struct Case {
        int x0, z0, n;
    } cases[] = {
        {0, 0, 64},      // inside, the single tile among them
        {224, 100, 64},  // past the right edge
        {-8, -16, 32},   // before the first row and column
        {37, 200, 16},   // a near texture's size
    };
    for (const Case &c : cases) {
        glClearColor(0.25f, 0.5f, 0.75f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        draw_tiles_in_row_order(&ct.t, c.x0, c.z0, c.n);
        std::vector<uint8_t> want = read_back_buffer();
        glClear(GL_COLOR_BUFFER_BIT);
        groundtex_render(&ct.t, ct.tex, c.x0, c.z0, c.n);
        std::vector<uint8_t> got = read_texture(ct.tex);
        size_t differ = 0;
        for (size_t i = 0; i < got.size(); i++)
            differ += got[i] != want[i];
        EXPECT_EQ(differ, 0u) << "tiles from " << c.x0 << "," << c.z0 << " by " << c.n;
    }
    glClearColor(0, 0, 0, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    ct.t.tile_textures[0] = kept_first;
    for (int i = 1; i < 9; i++)
        ct.t.tile_textures[i] = 0;
    glDeleteTextures(5, textures);
}

// With framebuffer objects every level of a render texture the load makes is
// the driver's mipmap build of its first level: whether the maker leaves that
// build out (all black) or has the driver run it (the checkerboards).
TEST_F(GroundTexDisplay, RenderTextureLevelsAreTheDriversBuildOfTheFirst)
{
    if (!saved_fbo || !glext.GenerateMipmapEXT)
        GTEST_SKIP() << "no framebuffer objects";
    gl_fbo_available = 1;
    ComposeTerrain ct;
    ct.t.framebuffer = terrain_gl_create_framebuffer();
    ASSERT_NE(ct.t.framebuffer, 0u);
    const int size = 64;
    ct.t.render_texture_size = size;
    struct Case {
        int period, brightness;
    } cases[] = {{16, 0}, {4, 200}, {1, 255}, {64, 42}};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (const Case &c : cases) {
        TextureId made = terrain_make_render_texture(&ct.t, c.period, c.brightness);
        ASSERT_NE(made, 0u);
        std::vector<uint8_t> first((size_t)size * size * 3);
        for (int z = 0; z < size; z++)
            for (int x = 0; x < size; x++)
                for (int k = 0; k < 3; k++)
                    first[(size_t)(z * size + x) * 3 + k] =
                        ((x / c.period) ^ (z / c.period)) & 1 ? (uint8_t)c.brightness : 0;
        GLuint want = 0;
        glGenTextures(1, &want);
        glBindTexture(GL_TEXTURE_2D, want);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, size, size, 0, GL_RGB, GL_UNSIGNED_BYTE, first.data());
        glext.GenerateMipmapEXT(GL_TEXTURE_2D);
        for (int level = 0, side = size; side >= 1; level++, side /= 2) {
            std::vector<uint8_t> got((size_t)side * side * 3, 1), ref((size_t)side * side * 3, 2);
            glBindTexture(GL_TEXTURE_2D, made);
            glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, got.data());
            glBindTexture(GL_TEXTURE_2D, want);
            glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, ref.data());
            EXPECT_EQ(got, ref) << "period " << c.period << " brightness " << c.brightness << " level "
                                << level;
        }
        glDeleteTextures(1, &want);
        texture_delete(made);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    terrain_gl_delete_framebuffer(ct.t.framebuffer);
    ct.t.framebuffer = 0;
}

// The texture cache under a real OpenGL context: what reaches OpenGL.

#include <GL/gl.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "resources/image.h"
#include "resources/switches.h"
#include "resources/texture.h"
#include "tests/graphics/gl_context.h"
#include "tests/support/test_files.h"

namespace {

// Puts textures into OpenGL through the cache, then asks OpenGL itself for sizes, parameters and
// pixels and compares them with values worked out by hand. The fixture writes one-colour picture
// files into a temporary directory and restores the two cache globals that tests change. The query
// helpers bind a texture, read it and leave texture 0 bound, so they need the current context of a
// display test. Textures from texture_create and texture_from_text are deleted by the test that
// made them; those from texture_load stay with the cache.
struct TextureGlTest : DisplayTest {
    TempDir dir;
    // Googletest builds a new fixture for each test, so these hold the values from before the body
    // runs; TearDown restores them even after a failed ASSERT.
    int saved_reduction = texture_reduction;
    int saved_generation = texture_generation;
    void TearDown() override
    {
        texture_reduction = saved_reduction;
        texture_generation = saved_generation;
    }
    // All colour bytes are equal, so averaging the picture down must give the same number at each
    // smaller level.
    std::string ppm(const std::string &name, int w, int h, unsigned char value = 100)
    {
        std::string path = dir.file(name);
        std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        write_file(path, header + std::string((size_t)w * h * 3, (char)value));
        return path;
    }
};

GLint level_param(GLuint id, int level, GLenum which)
{
    glBindTexture(GL_TEXTURE_2D, id);
    // Stays -1 if OpenGL rejects the query, so a failed read cannot pass for a real size.
    GLint value = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, which, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

GLint tex_param(GLuint id, GLenum which)
{
    glBindTexture(GL_TEXTURE_2D, id);
    GLint value = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, which, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

Bytes level_pixels(GLuint id, int level, int channels, int w, int h)
{
    Bytes out((size_t)w * h * channels);
    glBindTexture(GL_TEXTURE_2D, id);
    // With the default alignment of 4, a 6-byte row would be padded to 8 and the second row would
    // run past a 12-byte buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, channels == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
                  out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

TEST_F(TextureGlTest, ReductionReadsBackFromOpenGL)
{
    // Two halvings take 512 to 128. The other cases show that 256 x 128 is left alone and that 300
    // x 200 ends at 256 x 128.
    texture_reduction = 2;
    struct Case { std::string name; int w, h, top_w, top_h; } cases[] = {
        {"big.ppm", 512, 512, 128, 128},
        {"flat.ppm", 256, 128, 256, 128},
        {"odd.ppm", 300, 200, 256, 128},
        {"!exempt.ppm", 512, 512, 512, 512},
    };
    for (auto &c : cases) {
        bool bang = c.name[0] == '!';
        std::string path = ppm(bang ? c.name.substr(1) : c.name, c.w, c.h);
        // The exempting ! goes before the whole path, not the file name, and texture_name must
        // return the path without it.
        GLuint id = texture_load(((bang ? "!" : "") + path).c_str());
        ASSERT_NE(id, 0u) << c.name;
        EXPECT_EQ(level_param(id, 0, GL_TEXTURE_WIDTH), c.top_w) << c.name;
        EXPECT_EQ(level_param(id, 0, GL_TEXTURE_HEIGHT), c.top_h) << c.name;
        EXPECT_EQ(std::string(texture_name(id)), path);
        // every level is there, down to 1x1
        int last = 0;
        // The longer side decides: 256 x 128 needs eight halvings, where 128 >> 8 is already 0 but
        // OpenGL still reports a height of 1.
        while ((c.top_w >> last) > 1 || (c.top_h >> last) > 1)
            last++;
        EXPECT_EQ(level_param(id, last, GL_TEXTURE_WIDTH), 1) << c.name;
        EXPECT_EQ(level_param(id, last, GL_TEXTURE_HEIGHT), 1) << c.name;
    }
}

TEST_F(TextureGlTest, WrapRulesFromTheName)
{
    // The suffix counts only with its hyphen: the file named just repeat.ppm is clamped both ways.
    struct Case { const char *name; GLint s, t; } cases[] = {
        {"plain.ppm", GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
        {"fence-repeat.ppm", GL_REPEAT, GL_REPEAT},
        {"rail-hrepeat.ppm", GL_REPEAT, GL_CLAMP_TO_EDGE},
        {"pole-vrepeat.ppm", GL_CLAMP_TO_EDGE, GL_REPEAT},
        {"repeat.ppm", GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
    };
    for (auto &c : cases) {
        GLuint id = texture_load(ppm(c.name, 4, 4).c_str());
        ASSERT_NE(id, 0u) << c.name;
        EXPECT_EQ(tex_param(id, GL_TEXTURE_WRAP_S), c.s) << c.name;
        EXPECT_EQ(tex_param(id, GL_TEXTURE_WRAP_T), c.t) << c.name;
        EXPECT_EQ(tex_param(id, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
        EXPECT_EQ(tex_param(id, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    }
    // texture_create: bit 16 of a side asks for repeat along it
    Bytes chain(image_chain_bytes(2, 2, 4), 9);
    // The chain is 16 bytes for 2 x 2 plus 4 for 1 x 1. Only the width carries the bit, so only S
    // repeats.
    GLuint id = texture_create(chain.data(), 2 | TEXTURE_REPEAT_BIT, 2, 4);
    EXPECT_EQ(tex_param(id, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(tex_param(id, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(texture_name(id), nullptr);
    texture_delete(id);
}

TEST_F(TextureGlTest, RowsOfOddByteLengthsArriveIntact)
{
    // 2x2 RGB rows are 6 bytes: not 4-byte aligned
    Bytes chain(image_chain_bytes(2, 2, 3));
    for (size_t i = 0; i < 12; i++)
        chain[i] = (unsigned char)(i * 20);
    image_build_mips_rgb(chain.data(), 2, 2);
    GLuint id = texture_create(chain.data(), 2, 2, 3);
    EXPECT_EQ(level_pixels(id, 0, 3, 2, 2), Bytes(chain.begin(), chain.begin() + 12));
    EXPECT_EQ(level_pixels(id, 1, 3, 1, 1), Bytes(chain.begin() + 12, chain.end()));
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 4) << "the caller's unpack alignment is restored";
    texture_delete(id);
}

TEST_F(TextureGlTest, ThinLevelsReachOpenGLFilled)
{
    // 8x2: levels 4x1, 2x1 and 1x1 must all carry the colour
    GLuint id = texture_load(ppm("thin.ppm", 8, 2, 77).c_str());
    ASSERT_NE(id, 0u);
    EXPECT_EQ(level_pixels(id, 2, 3, 2, 1), Bytes(6, 77));
    EXPECT_EQ(level_pixels(id, 3, 3, 1, 1), Bytes(3, 77));
}

TEST_F(TextureGlTest, AnimationReplacesTheLevels)
{
    std::string text = "ANIM1\n2 2 10 1\n0 1\n";
    for (unsigned char v : {10, 200}) {
        Bytes pixels(2 * 2 * 4, v), body(2 * 2 * 4);
        image_encode_predicted(pixels.data(), 2, 2, 4, body.data());
        // The encoded body may contain zero bytes, so it is appended by range and not as a C
        // string.
        text += "V7\n2 2\n" + std::string(body.begin(), body.end()) + "\n";
    }
    std::string path = dir.file("flag.seq");
    write_file(path, text);
    GLuint id = texture_load(path.c_str());
    ASSERT_NE(id, 0u);
    texture_anim_start(id, 0);
    EXPECT_EQ(level_pixels(id, 0, 4, 2, 2), Bytes(16, 10));
    // Tick 10 brings up the second picture, and its 1 x 1 level has to follow, not just the top
    // one.
    texture_animate(10);
    EXPECT_EQ(level_pixels(id, 0, 4, 2, 2), Bytes(16, 200));
    EXPECT_EQ(level_pixels(id, 1, 4, 1, 1), Bytes(4, 200));
    texture_anim_stop(id);
    texture_animate(20);
    EXPECT_EQ(level_pixels(id, 0, 4, 2, 2), Bytes(16, 200)) << "stopped: the frame stays";
}

TEST_F(TextureGlTest, PurgeDeletesTheOpenGLTexture)
{
    texture_generation = 11;
    GLuint gone = texture_load(ppm("gone.ppm", 4, 4).c_str());
    // The first texture keeps generation 11 while the current one becomes 12, which is why the
    // purge drops it and spares the second.
    texture_generation = 12;
    GLuint kept = texture_load(ppm("kept.ppm", 4, 4).c_str());
    ASSERT_TRUE(glIsTexture(gone));
    texture_purge();
    EXPECT_FALSE(glIsTexture(gone));
    EXPECT_TRUE(glIsTexture(kept));
    EXPECT_EQ(texture_name(gone), nullptr);
}

void paint_square(unsigned char *pixels, int width, int height, float, float, float, float,
                  const char *)
{
    // paints everything opaque black: the rim must be cleared afterwards
    for (int i = 0; i < width * height; i++) {
        pixels[i * 4] = pixels[i * 4 + 1] = pixels[i * 4 + 2] = 0;
        pixels[i * 4 + 3] = 255;
    }
}

TEST_F(TextureGlTest, PlateHasATransparentRimOnEveryLevel)
{
    texture_set_plate_painter(paint_square);
    GLuint id = texture_from_text("12", 8, 8);
    // Removed before the ASSERT, which would leave the test at once with the painter still
    // installed.
    texture_set_plate_painter(nullptr);
    ASSERT_NE(id, 0u);
    Bytes top = level_pixels(id, 0, 4, 8, 8);
    const unsigned char rim[4] = {255, 255, 255, 0}, inside[4] = {0, 0, 0, 255};
    EXPECT_EQ(memcmp(&top[0], rim, 4), 0);
    EXPECT_EQ(memcmp(&top[(7 * 8 + 7) * 4], rim, 4), 0);
    EXPECT_EQ(memcmp(&top[(3 * 8 + 3) * 4], inside, 4), 0);
    EXPECT_EQ(tex_param(id, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    // the 2x2 level is all rim
    EXPECT_EQ(level_pixels(id, 2, 4, 2, 2),
              Bytes({255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0}));
    texture_delete(id);
}

}  // namespace

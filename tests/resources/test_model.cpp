// ".vm" models: parsing, the cache with its variants and generations, and the
// geometry that needs no OpenGL (level choice, skinning, tangents, reflection
// coordinates, "mesh2" export). No context is current here, so every model
// must load without display lists.

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "resources/gl_seam.h"
#include "resources/model.h"
#include "resources/switches.h"
#include "resources/util.h"
#include "tests/support/test_files.h"
#include "tests/support/triangle_model.h"

namespace {

const char *last_message()
{
    return message_ring[(message_next + MESSAGE_LINES - 1) % MESSAGE_LINES];
}

// An environment-mapped triangle to follow the lit one (part line, three
// vertices, one face).
const char *ENV_PART = "-1 0.8 1 0.5 0.25 3 1\n"
                       "0 0 0  0 1 0  0.25 0.75\n"
                       "1 0 0  0 1 0  0.5 0.5\n"
                       "0 0 1  0 1 0  0 0\n"
                       "0 1 2\n";

int part_count(const Model *m)
{
    int n = 0;
    for (const ModelPart *p = m; p; p = p->next_part)
        n++;
    return n;
}

TEST(ModelFile, ParseTable)
{
    TempDir dir;
    std::string two = std::string("VM1\n") + TRIANGLE_PART + ENV_PART;
    struct Case {
        const char *what;
        std::string text;
        int parts;   // 0: the model fails
    } cases[] = {
        {"version 1, lit then environment-mapped", two, 2},
        {"version 1, trailing junk ends the parts", two + "end\n", 2},
        {"headerless", "3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n", 1},
        {"version 2 with weights",
         "VM2 2 bones\n32 1 1 1 1 1 0\n0 0 0 0 1 0 0 0 1 3\n", 1},
        {"a part with no faces", "VM1\n16 1 1 1 1 1 0\n0 0 0 0 1 0 0 0\n", 1},
        {"a malformed later part ends the chain",
         std::string("VM1\n") + TRIANGLE_PART + "32 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n", 1},
        {"a later part with a bad index ends the chain",
         std::string("VM1\n") + TRIANGLE_PART +
             "32 1 1 1 1 1 1\n0 0 0 0 0 1 0 0\n0 0 1\n" + TRIANGLE_PART,
         1},
        {"empty file", "", 0},
        {"header only", "VM1\n", 0},
        {"unknown version", std::string("VM3\n") + TRIANGLE_PART, 0},
        {"VM2 without its word", "VM2 2\n", 0},
        {"VM2 with too many weights", std::string("VM2 33 x\n") + TRIANGLE_PART, 0},
        {"negative vertex count", "VM1\n32 1 1 1 1 -3 1\n", 0},
        {"vertex count beyond the bound", "VM1\n32 1 1 1 1 999999999 1\n", 0},
        {"negative face count", "VM1\n32 1 1 1 1 1 -1\n0 0 0 0 0 1 0 0\n", 0},
        {"face index past the vertices", "VM1\n32 1 1 1 1 1 1\n0 0 0 0 0 1 0 0\n0 0 1\n", 0},
        {"negative face index", "VM1\n32 1 1 1 1 1 1\n0 0 0 0 0 1 0 0\n0 -1 0\n", 0},
        {"headerless bad index", "1 1\n0 0 0 0 0 1 0 0\n0 0 7\n", 0},
        {"headerless negative count", "-1 1\n", 0},
        {"truncated vertex", "VM1\n32 1 1 1 1 2 0\n0 0 0 0 0 1 0 0\n1 1\n", 0},
        {"infinite position", "VM1\n32 1 1 1 1 1 0\n1e60 0 0 0 0 1 0 0\n", 0},
        {"part line cut short", "VM1\n32 1 1\n", 0},
    };
    int n = 0;
    for (auto &c : cases) {
        std::string path = dir.file("m" + std::to_string(n++) + ".vm");
        write_file(path, c.text);
        Model *m = model_read(path.c_str());
        if (!c.parts) {
            EXPECT_EQ(m, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(m, nullptr) << c.what;
        EXPECT_EQ(part_count(m), c.parts) << c.what;
        EXPECT_EQ(std::string(model_name(m)), path);
        for (const ModelPart *p = m; p; p = p->next_part)
            EXPECT_EQ(p->display_list, 0u) << c.what << ": a display list without a context";
        model_free(m);
    }
}

TEST(ModelFile, MaterialsAndVertexValues)
{
    TempDir dir;
    write_file(dir.file("a.vm"), std::string("VM1\n") + TRIANGLE_PART + ENV_PART);
    Model *m = model_read(dir.file("a.vm").c_str());
    ASSERT_NE(m, nullptr);
    const ModelPart *env = m->next_part;
    EXPECT_EQ(m->has_env_parts, 1);
    EXPECT_FALSE(model_part_is_env(m));
    EXPECT_TRUE(model_part_is_env(env));
    EXPECT_EQ(env->has_env_parts, 1);
    // lit: brightness 1 whatever the second value says
    EXPECT_EQ(m->shininess, 32);
    EXPECT_FLOAT_EQ(m->colour[0], 0.5f);
    EXPECT_FLOAT_EQ(m->colour[3], 1.0f);
    // environment-mapped: the second value is its brightness
    EXPECT_FLOAT_EQ(env->colour[3], 0.8f);
    EXPECT_FLOAT_EQ(env->colour[2], 0.25f);
    // u v 0.25 0.75 is stored as 0.25 0.25
    EXPECT_FLOAT_EQ(env->uvs[0], 0.25f);
    EXPECT_FLOAT_EQ(env->uvs[1], 0.25f);
    EXPECT_EQ(env->faces[2], 2);
    model_free(m);

    write_file(dir.file("h.vm"), "1 0\n1 2 3 0 0 1 0.5 0.5\n");
    Model *h = model_read(dir.file("h.vm").c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->shininess, 32);
    EXPECT_EQ(h->weights_per_vertex, 0);
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(h->colour[k], 1);
    EXPECT_EQ(h->positions[2], 3);
    model_free(h);
}

TEST(ModelFile, WeightsAreNormalised)
{
    TempDir dir;
    struct Case { const char *weights; float a, b; } cases[] = {
        {"2 6", 0.25f, 0.75f},
        {"0 0", 0.5f, 0.5f},
        {"1 0", 1, 0},
    };
    for (auto c : cases) {
        write_file(dir.file("w.vm"),
                   std::string("VM2 2 skeleton\n32 1 1 1 1 1 0\n1 2 3 0 1 0 0 0 ") + c.weights + "\n");
        Model *m = model_read(dir.file("w.vm").c_str());
        ASSERT_NE(m, nullptr) << c.weights;
        EXPECT_EQ(m->weights_per_vertex, 2);
        EXPECT_FLOAT_EQ(m->weights[0], c.a) << c.weights;
        EXPECT_FLOAT_EQ(m->weights[1], c.b) << c.weights;
        // the rest copy sits behind the current positions
        EXPECT_EQ(m->positions[3 + 2], 3);
        EXPECT_EQ(m->normals[3 + 1], 1);
        model_free(m);
    }
}

// ---- cache ----

struct CacheTest : ::testing::Test {
    TempDir dir;
    void SetUp() override
    {
        model_generation = 0;
        model_purge();
    }
    void TearDown() override
    {
        // everything made here goes: stamp it stale and purge
        for (int i = 0; i < model_cache_count(); i++)
            model_cache_at(i)->generation = -1;
        model_generation = 0;
        model_purge();
    }
    std::string model_file(const std::string &name)
    {
        std::string path = dir.file(name);
        write_file(path, std::string("VM1\n") + TRIANGLE_PART);
        return path;
    }
};

TEST_F(CacheTest, VariantsChainInDigitOrderSkippingMissingOnes)
{
    std::string base = model_file("td250f_frame.vm");
    model_file("td250f_frame_lod3.vm");
    model_file("td250f_frame_lod1.vm");
    Model *m = model_load(base.c_str());
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->next_lod, nullptr);
    EXPECT_EQ(m->lod_index, 0);
    EXPECT_EQ(m->next_lod->lod_index, 1);
    ASSERT_NE(m->next_lod->next_lod, nullptr);
    EXPECT_EQ(m->next_lod->next_lod->lod_index, 3);
    EXPECT_EQ(m->next_lod->next_lod->next_lod, nullptr);
    EXPECT_EQ(std::string(model_name(m->next_lod)), dir.file("td250f_frame_lod1.vm"));
    // variants are not cache entries of their own
    EXPECT_EQ(model_cache_count(), 1);
}

TEST_F(CacheTest, LodNames)
{
    char out[64];
    ASSERT_TRUE(model_lod_name("@td250f_frame.vm", 0, out, sizeof out));
    EXPECT_STREQ(out, "@td250f_frame_lod0.vm");
    ASSERT_TRUE(model_lod_name("a.b/c.vm", 9, out, sizeof out));
    EXPECT_STREQ(out, "a.b/c_lod9.vm");
    EXPECT_FALSE(model_lod_name("noextension", 1, out, sizeof out));
    EXPECT_FALSE(model_lod_name("long_name.vm", 1, out, 10));
}

TEST_F(CacheTest, CaseMismatchReturnsTheCachedModelWithAWarning)
{
    std::string path = model_file("Statue.vm");
    Model *m = model_load(path.c_str());
    ASSERT_NE(m, nullptr);
    std::string other = dir.file("STATUE.vm");
    EXPECT_EQ(model_load(other.c_str()), m);
    EXPECT_EQ(std::string(last_message()).substr(0, 27), "Warning: case mismatch on '");
    EXPECT_NE(strstr(last_message(), "STATUE.vm"), nullptr);
    EXPECT_EQ(model_cache_count(), 1);
    // the same case gives no new warning
    int before = message_next;
    EXPECT_EQ(model_load(path.c_str()), m);
    EXPECT_EQ(message_next, before);
}

TEST_F(CacheTest, PurgeByGeneration)
{
    std::string early = model_file("early.vm");      // before the first race
    std::string kept = model_file("kept.vm");        // start-up only, never again
    std::string track1 = model_file("track1.vm");
    std::string both = model_file("both.vm");
    ASSERT_NE(model_load(early.c_str()), nullptr);
    ASSERT_NE(model_load(kept.c_str()), nullptr);
    model_generation = 1;
    ASSERT_NE(model_load(track1.c_str()), nullptr);
    ASSERT_NE(model_load(both.c_str()), nullptr);
    ASSERT_NE(model_load(early.c_str()), nullptr);   // re-stamped to 1
    model_purge();
    EXPECT_EQ(model_cache_count(), 4);
    model_generation = 2;                            // the next track
    ASSERT_NE(model_load(both.c_str()), nullptr);
    model_purge();
    std::vector<std::string> left;
    for (int i = 0; i < model_cache_count(); i++)
        left.push_back(model_name(model_cache_at(i)));
    EXPECT_EQ(left, (std::vector<std::string>{kept, both}));
}

TEST_F(CacheTest, MissingAndMalformedFilesGiveNull)
{
    EXPECT_EQ(model_load(dir.file("none.vm").c_str()), nullptr);
    write_file(dir.file("bad.vm"), "VM1\n32 1 1 1 1 1 1\n0 0 0 0 0 1 0 0\n0 0 5\n");
    EXPECT_EQ(model_load(dir.file("bad.vm").c_str()), nullptr);
    EXPECT_EQ(model_cache_count(), 0);
}

// ---- level of detail ----

TEST_F(CacheTest, LodChoiceByDistance)
{
    std::string base = model_file("bike.vm");
    model_file("bike_lod0.vm");
    model_file("bike_lod1.vm");
    model_file("bike_lod3.vm");
    Model *m = model_load(base.c_str());
    ASSERT_NE(m, nullptr);
    float saved_scale = model_lod_scale, saved_bias = model_lod_bias;
    struct Case { float scale, bias, distance; int want; } cases[] = {
        {1, 0, 0.5f, -1}, {1, 0, 1, 0},   {1, 0, 1.9f, 0}, {1, 0, 2, 1},
        {1, 0, 7.9f, 1},  {1, 0, 8, 3},   {1, 0, 100, 3},  {2, 0, 4, 3},
        {1, 1, 0, 0},     {1, 2.5f, 0, 1}, {1, 2.5f, 5.4f, 1}, {1, 2.5f, 5.5f, 3},
    };
    for (auto c : cases) {
        model_lod_scale = c.scale;
        model_lod_bias = c.bias;
        const Model *chosen = model_choose_lod(m, c.distance * c.distance);
        int got = chosen == m ? -1 : chosen->lod_index;
        EXPECT_EQ(got, c.want) << "scale " << c.scale << " bias " << c.bias << " at " << c.distance;
    }
    model_lod_scale = saved_scale;
    model_lod_bias = saved_bias;
}

// ---- geometry ----

TEST(ModelSkin, TwoBonesMoveOneVertex)
{
    TempDir dir;
    // vertex at (1, 0, 0), normal +y, half on each bone
    write_file(dir.file("s.vm"), "VM2 2 pair\n32 1 1 1 1 1 0\n1 0 0 0 1 0 0 0 1 1\n");
    Model *m = model_read(dir.file("s.vm").c_str());
    ASSERT_NE(m, nullptr);
    // bone 0: identity at rest, moved up by 2. bone 1: a quarter turn about z
    // (x to y), origin (1, 0, 0), placed at (0, 0, 4).
    float origins[6] = {0, 0, 0, 1, 0, 0};
    float positions[6] = {0, 2, 0, 0, 0, 4};
    float rotations[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1,
                           // R maps d to (R0 dx + R3 dy, R1 dx + R4 dy, ...): x -> y, y -> -x
                           0, 1, 0, -1, 0, 0, 0, 0, 1};
    model_skin(m, origins, positions, rotations, 2);
    // bone 0 gives (1, 2, 0); bone 1 gives R(0,0,0) + (0,0,4) = (0, 0, 4)
    EXPECT_FLOAT_EQ(m->positions[0], 0.5f);
    EXPECT_FLOAT_EQ(m->positions[1], 1.0f);
    EXPECT_FLOAT_EQ(m->positions[2], 2.0f);
    // normals: +y and R(+y) = -x, averaged and made unit length
    EXPECT_FLOAT_EQ(m->normals[0], -sqrtf(0.5f));
    EXPECT_FLOAT_EQ(m->normals[1], sqrtf(0.5f));
    EXPECT_FLOAT_EQ(m->normals[2], 0);
    // the rest copy is untouched, so skinning again gives the same
    EXPECT_EQ(m->positions[3], 1);
    model_skin(m, origins, positions, rotations, 2);
    EXPECT_FLOAT_EQ(m->positions[0], 0.5f);
    // a bone count that does not match leaves the part as last deformed
    float moved[6] = {100, 100, 100, 100, 100, 100};
    model_skin(m, origins, moved, rotations, 1);
    model_skin(m, origins, moved, rotations, 3);
    EXPECT_FLOAT_EQ(m->positions[0], 0.5f);
    model_free(m);
}

Model *one_face(TempDir &dir, const char *uv_a, const char *uv_b, const char *uv_c,
                const char *pb = "2 0 0", const char *pc = "0 1 0")
{
    std::string text = std::string("VM1\n32 1 1 1 1 3 1\n0 0 0 0 0 1 ") + uv_a + "\n" + pb +
                       " 0 0 1 " + uv_b + "\n" + pc + " 0 0 1 " + uv_c + "\n0 1 2\n";
    write_file(dir.file("t.vm"), text);
    return model_read(dir.file("t.vm").c_str());
}

TEST(ModelTangents, EdgeCases)
{
    TempDir dir;
    struct Case {
        const char *what;
        const char *a, *b, *c, *pb, *pc;
        float want[3];
    } cases[] = {
        // v is flipped on load: file v falling along +y is stored v rising.
        {"u along +x, stored v along +y", "0 1", "1 1", "0 0", "2 0 0", "0 1 0", {1, 0, 0}},
        // T is turned so that T x B points along the face normal
        {"stored v against +y", "0 0", "1 0", "0 1", "2 0 0", "0 1 0", {-1, 0, 0}},
        {"u mirrored", "1 1", "0 1", "1 0", "2 0 0", "0 1 0", {1, 0, 0}},
        {"equal texture coordinates: the longer edge", "0.5 0.5", "0.5 0.5", "0.5 0.5",
         "2 0 0", "0 1 0", {1, 0, 0}},
        {"equal edges: e2 wins", "0 0", "0 0", "0 0", "1 0 0", "0 1 0", {0, 1, 0}},
        {"a point face", "0 0", "0 0", "0 0", "0 0 0", "0 0 0", {1, 0, 0}},
    };
    for (auto &c : cases) {
        Model *m = one_face(dir, c.a, c.b, c.c, c.pb, c.pc);
        ASSERT_NE(m, nullptr) << c.what;
        for (int v = 0; v < 3; v++)
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(m->tangents[v * 3 + k], c.want[k], 1e-5) << c.what << " vertex " << v;
        model_free(m);
    }
}

TEST(ModelTangents, DegenerateFaceOnlyCountsWhereNothingElseDoes)
{
    TempDir dir;
    // two faces share vertex 0: a proper one along +x and a degenerate one
    // whose longer edge runs along +y; vertex 0 keeps the +x tangent.
    write_file(dir.file("d.vm"), "VM1\n32 1 1 1 1 4 2\n"
                                 "0 0 0 0 0 1 0 1\n"
                                 "1 0 0 0 0 1 1 1\n"
                                 "0 1 0 0 0 1 0 0\n"
                                 "0 5 0 0 0 1 0 1\n"
                                 "0 1 2\n0 3 0\n");
    Model *m = model_read(dir.file("d.vm").c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(m->tangents[0], 1, 1e-5);
    EXPECT_NEAR(m->tangents[1], 0, 1e-5);
    // vertex 3 has only the degenerate face: its tangent is along +y
    EXPECT_NEAR(m->tangents[9 + 1], 1, 1e-5);
    model_free(m);
}

TEST(ModelEnv, PolarReflectionCoordinates)
{
    TempDir dir;
    write_file(dir.file("e.vm"), std::string("VM1\n") + ENV_PART);
    Model *m = model_read(dir.file("e.vm").c_str());
    ASSERT_NE(m, nullptr);
    // Make every vertex sit at the origin with normal n, then look from the camera.
    float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float origin[3] = {0, 0, 0};
    struct Case { float camera[3], normal[3], u, v; } cases[] = {
        {{0, 10, 0}, {0, 1, 0}, 0.5f, 0.5f},    // reflects straight up: centre
        {{0, -10, 0}, {0, -1, 0}, 1.0f, 0.5f},  // straight down: the rim
        {{-10, 0, 0}, {0, 1, 0}, 0.75f, 0.5f},  // grazing along +x: half way out
        {{0, 0, -10}, {0, 1, 0}, 0.5f, 0.75f},  // along +z
    };
    for (auto &c : cases) {
        for (int i = 0; i < 3; i++) {
            memset(m->positions + i * 3, 0, sizeof(float) * 3);
            memcpy(m->normals + i * 3, c.normal, sizeof(float) * 3);
        }
        model_env_texcoords(m, c.camera, origin, identity);
        EXPECT_NEAR(m->uvs[0], c.u, 1e-5) << c.camera[0] << "," << c.camera[1] << "," << c.camera[2];
        EXPECT_NEAR(m->uvs[1], c.v, 1e-5);
    }
    model_free(m);
}

TEST(ModelExport, Mesh2OfOneTriangle)
{
    TempDir dir;
    write_file(dir.file("x.vm"), std::string("VM1\n") + TRIANGLE_PART + ENV_PART);
    Model *m = model_read(dir.file("x.vm").c_str());
    ASSERT_NE(m, nullptr);
    Stream *s = vfs_open(dir.file("x.pov").c_str(), "wb");
    ASSERT_NE(s, nullptr);
    model_export_mesh2(m, s);
    vfs_close(s);
    EXPECT_EQ(read_text(dir.file("x.pov")), TRIANGLE_MESH2);
    model_free(m);
}

}  // namespace

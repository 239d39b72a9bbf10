// The texture cache without an OpenGL context: names, reduction and
// resampling, generations, the memory count and "ANIM1" animations. Every id
// is 0 here; the entries are what the cache hands out.

#include <ctype.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "resources/image.h"
#include "resources/switches.h"
#include "resources/texture.h"
#include "resources/util.h"
#include "tests/support/test_files.h"

namespace {

// The cast makes the whole product a size_t. All channels get the same value, alpha included, so a
// four-channel image of 200 also has alpha 200.
Bytes solid(int w, int h, int channels, unsigned char value)
{
    return Bytes((size_t)w * h * channels, value);
}

// "V7" text of one image, for inline ".seq" frames.
std::string v7_text(int w, int h, unsigned char value)
{
    // The encoded body takes as many bytes as the raw pixels, so one size serves both: 2x2 with
    // four channels needs 16.
    Bytes body((size_t)w * h * 4);
    Bytes pixels = solid(w, h, 4, value);
    image_encode_predicted(pixels.data(), w, h, 4, body.data());
    // The header is plain text and the body is binary. Building the string from an iterator range
    // keeps zero bytes in the body, where a C string would end at the first one.
    return "V7\n" + std::to_string(w) + " " + std::to_string(h) + "\n" +
           std::string(body.begin(), body.end());
}

// message_next is the slot the next message will take, so the newest line sits one before it.
// Adding MESSAGE_LINES - 1 steps back without going negative: with 50 lines and message_next at 0,
// the slot is 49.
std::string last_message()
{
    return message_ring[(message_next + MESSAGE_LINES - 1) % MESSAGE_LINES];
}

// The cache belongs to the process, and nothing here empties it between tests. Tests therefore
// compare counts with a value taken beforehand, and look for their own entries by path or pointer.
// Each test gets a fresh fixture object, so the saved settings below are read before its body can
// change them.
struct TextureTest : ::testing::Test {
    TempDir dir;
    int saved_reduction = texture_reduction;
    int saved_generation = texture_generation;
    // This runs even when an ASSERT has left the test early, so a changed reduction or generation
    // does not reach the next test. Verbosity is set to 0, not to a saved value.
    void TearDown() override
    {
        texture_reduction = saved_reduction;
        texture_generation = saved_generation;
        verbosity = 0;
    }
    std::string ppm(const std::string &name, int w, int h)
    {
        std::string path = dir.file(name);
        // The pixels must follow the single line feed after 255 directly, because the binary part
        // of a P6 file starts at that point.
        std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        Bytes data(header.begin(), header.end());
        Bytes pixels = solid(w, h, 3, 100);
        data.insert(data.end(), pixels.begin(), pixels.end());
        write_file(path, data);
        return path;
    }
    std::string v7(const std::string &name, int w, int h)
    {
        std::string path = dir.file(name);
        Bytes pixels = solid(w, h, 4, 200);
        // A helper that returns a value can't use ASSERT, which returns void from the function. A
        // failed write is recorded here, and the path is still handed back.
        EXPECT_TRUE(image_write_predicted(path.c_str(), pixels.data(), w, h, 4));
        return path;
    }
    std::string png(const std::string &name, int w, int h)
    {
        std::string path = dir.file(name);
        Bytes pixels = solid(w, h, 3, 50);
        EXPECT_TRUE(image_write_png_rgb(path.c_str(), pixels.data(), w, h));
        return path;
    }
    // The text may carry binary "V7" bodies, so it is written by the string's length and not up to
    // a zero byte.
    std::string seq(const std::string &name, const std::string &text)
    {
        std::string path = dir.file(name);
        write_file(path, Bytes(text.begin(), text.end()));
        return path;
    }
};

TEST_F(TextureTest, EveryFormatLoadsThroughTheCache)
{
    // PPM and PNG files come out with three channels, while the "V7" file keeps its fourth.
    struct Case { std::string path; int channels; } cases[] = {
        {ppm("a.ppm", 4, 4), 3},
        {v7("b.v7", 4, 4), 4},
        {png("c.png", 4, 4), 3},
    };
    for (auto &c : cases) {
        const TextureEntry *e = texture_load_entry(c.path.c_str());
        ASSERT_NE(e, nullptr) << c.path;
        // With all ids 0, an id can't tell two textures apart; the tests compare entry pointers
        // instead.
        EXPECT_EQ(e->id, 0u) << "no context, no texture id";
        EXPECT_EQ(e->channels, c.channels);
        EXPECT_EQ(std::string(e->name), c.path);
        EXPECT_EQ(texture_load_entry(c.path.c_str()), e) << "the second request is a hit";
    }
    EXPECT_EQ(texture_load_entry(dir.file("missing.png").c_str()), nullptr);
    // The name promises a PNG but the content is three bytes of text, so this load fails while
    // decoding, unlike the one above, which finds no file.
    write_file(dir.file("text.png"), Bytes{'h', 'i', '\n'});
    EXPECT_EQ(texture_load_entry(dir.file("text.png").c_str()), nullptr);
}

TEST_F(TextureTest, ReductionAndResampling)
{
    texture_reduction = 2;
    // 512x512 is halved twice, to 256 and then 128. 1024x256 is halved once, because its height is
    // then 128. A side that is not a power of two goes up to the next one, so 3x1 becomes 4x1.
    struct Case { std::string path; int w, h; } cases[] = {
        {ppm("big.ppm", 512, 512), 128, 128},
        {ppm("flat.ppm", 256, 128), 256, 128},     // height not above 128: kept
        {ppm("wide.ppm", 1024, 256), 512, 128},    // stops when one side is 128
        {ppm("small.ppm", 64, 64), 64, 64},
        {ppm("odd.ppm", 300, 200), 256, 128},      // made 512x256 first, then reduced
        {ppm("tiny.ppm", 3, 1), 4, 1},
    };
    for (auto &c : cases) {
        const TextureEntry *e = texture_load_entry(c.path.c_str());
        ASSERT_NE(e, nullptr) << c.path;
        EXPECT_EQ(e->width, c.w) << c.path;
        EXPECT_EQ(e->height, c.h) << c.path;
    }
}

TEST_F(TextureTest, BangPrefixLoadsUnreducedUnderThePlainName)
{
    texture_reduction = 2;
    std::string path = ppm("exempt.ppm", 512, 512);
    // The "!" is an instruction to the loader and not part of the file name, so it must be gone
    // both when the file is opened and when the entry is named.
    const TextureEntry *e = texture_load_entry(("!" + path).c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->width, 512);
    EXPECT_EQ(std::string(e->name), path);
    // The plain request hits the entry already held and gets 512 pixels of width, although a new
    // read under reduction 2 would give 128. Whichever spelling comes first decides the size.
    EXPECT_EQ(texture_load_entry(path.c_str()), e);
}

TEST_F(TextureTest, NonPowerOfTwoWarning)
{
    std::string path = ppm("npot.ppm", 300, 200);
    ASSERT_NE(texture_load_entry(path.c_str()), nullptr);
    // A ring line holds 127 characters, so the expected text is cut the same way in case the
    // temporary path is long.
    EXPECT_EQ(last_message(), ("Warning: Non power of 2 texture '" + path + "'").substr(0, 127));
}

// With a side limit that is not a power of two, rounding up can pass it: the
// load must fail instead of resampling into nothing.
TEST_F(TextureTest, RoundedUpSizePastTheSideLimitFailsTheLoad)
{
    int saved_limit = image_side_limit;
    // Under a limit of 300 both files may be read. 300 then rounds up to 512, which is too large,
    // while 200 rounds up to 256 and fits.
    image_side_limit = 300;
    std::string wide = ppm("wide.ppm", 300, 3);
    std::string fits = ppm("fits.ppm", 200, 3);
    texture_generation++;
    // Taken just before the failing load, so the comparison after it shows that the failure left
    // no half-made entry.
    int before = texture_cache_count();
    EXPECT_EQ(texture_load_entry(wide.c_str()), nullptr);
    EXPECT_EQ(texture_cache_count(), before);
    const TextureEntry *entry = texture_load_entry(fits.c_str());
    // The limit is put back before the ASSERT, which could leave the test early; TearDown does not
    // restore it.
    image_side_limit = saved_limit;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->width, 256);
    // Moving on by one generation makes the entry just loaded an old one, so the purge drops it.
    texture_generation++;
    texture_purge();
}

TEST_F(TextureTest, CaseMismatchWarnsOnEveryRequest)
{
    std::string path = ppm("Sky.ppm", 4, 4);
    const TextureEntry *e = texture_load_entry(path.c_str());
    ASSERT_NE(e, nullptr);
    // No file is written under this spelling. The request succeeds because the lookup ignores case
    // and finds the entry of "Sky.ppm".
    std::string other = dir.file("SKY.ppm");
    for (int i = 0; i < 2; i++) {
        int before = message_next;
        EXPECT_EQ(texture_load_entry(other.c_str()), e);
        // One step of the ring means one message per request; the modulo covers a step from the
        // last slot to slot 0.
        EXPECT_EQ(message_next, (before + 1) % MESSAGE_LINES);
        // The fixed part of the warning is 27 characters long; the names after it are not
        // compared.
        EXPECT_EQ(last_message().substr(0, 27), "Warning: case mismatch on '");
    }
    int before = message_next;
    texture_load_entry(path.c_str());
    EXPECT_EQ(message_next, before);
}

TEST_F(TextureTest, MemoryCountsEveryLevelInSizeT)
{
    size_t before = texture_memory;
    ASSERT_NE(texture_load_entry(ppm("m4.ppm", 4, 4).c_str()), nullptr);
    // The levels are 4x4, 2x2 and 1x1, so 16 + 4 + 1 = 21 pixels, and three channels make 63
    // bytes.
    EXPECT_EQ(texture_memory - before, (size_t)(16 + 4 + 1) * 3);
    before = texture_memory;
    // 8x2: 8x2, 4x1, then levels with no rows count nothing
    const TextureEntry *e = texture_load_entry(ppm("m8.ppm", 8, 2).c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(texture_memory - before, (size_t)(16 + 4) * 3);
    // The entry must carry the same 60 bytes that were added to the total, because a later hit can
    // add this figure again without reading the file.
    EXPECT_EQ(e->bytes, (size_t)(16 + 4) * 3);
    static_assert(sizeof(texture_memory) == sizeof(size_t), "counted in size_t");
}

TEST_F(TextureTest, PurgeByGeneration)
{
    // Entries of generation 0 outlive a purge, whatever the current generation is.
    texture_generation = 0;
    std::string startup = ppm("font.ppm", 4, 4);
    ASSERT_NE(texture_load_entry(startup.c_str()), nullptr);
    texture_generation = 3;
    std::string old_track = ppm("old.ppm", 4, 4);
    std::string shared = ppm("shared.ppm", 4, 4);
    ASSERT_NE(texture_load_entry(old_track.c_str()), nullptr);
    const TextureEntry *s = texture_load_entry(shared.c_str());
    ASSERT_NE(s, nullptr);
    texture_generation = 4;
    // Starting from zero makes the amount added by the next hit directly visible.
    texture_memory = 0;
    ASSERT_EQ(texture_load_entry(shared.c_str()), s);    // re-stamped ...
    EXPECT_EQ(texture_memory, s->bytes);                  // ... and counted again
    // A hit must not move a startup entry into generation 4, or a later purge would drop it along
    // with that track's textures.
    ASSERT_EQ(texture_load_entry(startup.c_str())->generation, 0);
    verbosity = 1;
    // The current generation is 4. The entry stamped 3 goes, while the one re-stamped to 4 and the
    // one at 0 stay.
    texture_purge();
    std::vector<std::string> names;
    for (int i = 0; i < texture_cache_count(); i++)
        names.push_back(texture_cache_at(i)->name);
    auto has = [&](const std::string &n) {
        return std::find(names.begin(), names.end(), n) != names.end();
    };
    EXPECT_TRUE(has(startup));
    EXPECT_TRUE(has(shared));
    EXPECT_FALSE(has(old_track));
    EXPECT_NE(last_message().find("deleting tid 0 ("), std::string::npos);
    // purged names load again from the file
    EXPECT_NE(texture_load_entry(old_track.c_str()), nullptr);
}

// Past the first table's room and across a purge, which moves the entries,
// every name still finds its own entry, in any case, and no other.
TEST_F(TextureTest, ManyEntriesAreFoundByNameInAnyCase)
{
    std::vector<std::string> paths;
    std::vector<const TextureEntry *> entries;
    for (int i = 0; i < 150; i++) {
        // Even numbers get generation 10 and odd ones 11, which makes 75 entries of each.
        texture_generation = 10 + i % 2;   // the purge below keeps the odd ones
        paths.push_back(ppm("t" + std::to_string(i) + ".ppm", 1, 1));
        entries.push_back(texture_load_entry(paths.back().c_str()));
        ASSERT_NE(entries.back(), nullptr) << i;
    }
    auto upper = [](std::string text) {
        for (char &c : text)
            c = (char)toupper((unsigned char)c);
        return text;
    };
    // Generation 11 comes last on purpose: it is then the current one at the purge, which drops
    // the even entries stamped 10.
    for (int generation = 10; generation <= 11; generation++) {
        texture_generation = generation;   // a hit of another generation would be kept by the purge
        // The start index is 0 for generation 10 and 1 for 11, so a hit re-stamps an entry with
        // the generation it already has.
        for (int i = generation % 2; i < 150; i += 2)
            EXPECT_EQ(texture_load_entry(upper(paths[i]).c_str()), entries[i]) << i;
    }
    texture_purge();
    for (int i = 1; i < 150; i += 2)
        EXPECT_EQ(texture_load_entry(upper(paths[i]).c_str()), entries[i]) << i;
    int before = texture_cache_count();
    EXPECT_NE(texture_load_entry(paths[0].c_str()), nullptr);   // purged: read again as a new entry
    EXPECT_EQ(texture_cache_count(), before + 1);
    // This file was never written. Its name differs from held ones only near the end, so a loose
    // match in the lookup would show up here.
    EXPECT_EQ(texture_load_entry(dir.file("t150.ppm").c_str()), nullptr);
}

TEST_F(TextureTest, BorderColourIsTheCommonestEdgeColour)
{
    // 3x3: the edge is mostly red, the centre (not an edge) blue
    Bytes img = solid(3, 3, 3, 0);
    // Only the first byte of each pixel is set, which makes all nine red before two of them are
    // changed.
    for (int i = 0; i < 9; i++)
        img[i * 3] = 255;
    img[4 * 3] = 0;
    img[4 * 3 + 2] = 255;
    img[1 * 3] = 0;   // one green edge pixel
    img[1 * 3 + 1] = 200;
    float c[4];
    // Of the eight edge pixels, seven are red and one is green, so red wins. The blue pixel has
    // index 4, the centre, and has no vote.
    texture_border_colour(img.data(), 3, 3, c);
    EXPECT_FLOAT_EQ(c[0], 1);
    EXPECT_FLOAT_EQ(c[1], 0);
    EXPECT_FLOAT_EQ(c[2], 0);
    EXPECT_FLOAT_EQ(c[3], 0);
    // bins are 1/7 wide: 128 falls into bin 3
    Bytes grey = solid(2, 2, 3, 128);
    texture_border_colour(grey.data(), 2, 2, c);
    // 128 / 255 * 7 is about 3.51, which drops to 3. The result is the bin's own value, 3/7 or
    // about 0.43, and not the 0.50 of the input.
    EXPECT_FLOAT_EQ(c[0], 3.0f / 7);
}

// ---- animations ----

const AnimTexture *anim_of(const TextureEntry *e)
{
    // The search goes by entry pointer because the ids are all 0. A texture without an animation
    // gives null.
    for (int i = 0; i < texture_anim_count(); i++)
        if (texture_anim_at(i)->entry == e)
            return texture_anim_at(i);
    return nullptr;
}

TEST_F(TextureTest, AnimationStepsByTicks)
{
    std::string frames = v7_text(2, 2, 10) + "\n" + v7_text(2, 2, 20) + "\n" + v7_text(2, 2, 30);
    // The header gives 4 steps, 3 frames, 10 ticks a step and the loop flag. The next line is the
    // order of frames by step, and the frames themselves follow.
    std::string looped = seq("loop.seq", "ANIM1\n4 3 10 1\n0 1 2 1\n" + frames + "\n");
    std::string once = seq("once.seq", "ANIM1\n4 3 10 0\n0 1 2 1\n" + frames + "\n");
    const AnimTexture *a = anim_of(texture_load_entry(looped.c_str()));
    // The first animation is used again after this load, so adding one must not move those already
    // held.
    const AnimTexture *b = anim_of(texture_load_entry(once.c_str()));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->frame_count, 3);
    EXPECT_EQ(a->shown_frame, 0);
    EXPECT_EQ(a->frames[1].pixels[0], 20);
    // The step is tick / 10. At 55 that is 5: the looped one wraps to step 1 and shows frame 1,
    // while the other stays at its last step, 3, which is also frame 1. The rows run in order, and
    // the last one relies on the frames left by the row before.
    struct Case { int tick, looped, once; } cases[] = {
        {0, 0, 0}, {9, 0, 0}, {10, 1, 1}, {25, 2, 2}, {30, 1, 1}, {35, 1, 1},
        {40, 0, 1}, {55, 1, 1}, {65, 2, 1}, {1000, 0, 1}, {-5, 0, 1},   // a negative time changes nothing
    };
    for (auto c : cases) {
        texture_animate(c.tick);
        EXPECT_EQ(a->shown_frame, c.looped) << "looped at " << c.tick;
        EXPECT_EQ(b->shown_frame, c.once) << "once at " << c.tick;
    }
    // a stopped animation keeps its frame; a restart counts from its start
    texture_animate(10);
    texture_anim_stop(a->id);   // id 0 here: the first animation with it
    const AnimTexture *first = texture_anim_at(0);
    int kept = first->shown_frame;
    // For the looped file, tick 10 shows frame 1 and tick 25 would show frame 2, so a stop that
    // failed would be seen.
    texture_animate(25);
    EXPECT_EQ(first->shown_frame, kept);
}

TEST_F(TextureTest, AnimationStartTimeOffsetsTheSequence)
{
    std::string frames = v7_text(1, 1, 1) + "\n" + v7_text(1, 1, 2);
    std::string path = seq("start.seq", "ANIM1 2 2 5 1\n0 1\n" + frames + "\n");
    const TextureEntry *e = texture_load_entry(path.c_str());
    ASSERT_NE(e, nullptr);
    // The cache hands out const pointers; the cast is there so the test can set the start time
    // itself.
    AnimTexture *a = (AnimTexture *)anim_of(e);
    ASSERT_NE(a, nullptr);
    a->start_time = 100;
    // Elapsed time is 104 - 100 = 4, still under the 5 ticks of a step; at 105 it is 5, which is
    // step 1.
    texture_animate(104);
    EXPECT_EQ(a->shown_frame, 0);
    texture_animate(105);
    EXPECT_EQ(a->shown_frame, 1);
    // The tick itself is positive, so a step is chosen, unlike at -5 above. The elapsed time is
    // -50 and counts as step 0.
    texture_animate(50);   // before the start: step 0
    EXPECT_EQ(a->shown_frame, 0);
}

TEST_F(TextureTest, PngFramesByName)
{
    std::string p = png("f.png", 2, 2);
    // The extra spaces before and after the first name must be dropped, or the file would not be
    // found.
    std::string path = seq("png.seq", "ANIM1\n2 2 1 1\n1 0\nPNG   " + p + "  \nPNG " + p + "\n");
    const TextureEntry *e = texture_load_entry(path.c_str());
    ASSERT_NE(e, nullptr);
    const AnimTexture *a = anim_of(e);
    ASSERT_NE(a, nullptr);
    // Nothing has called texture_animate yet. The load itself shows the first step, and the
    // sequence "1 0" makes that frame 1.
    EXPECT_EQ(a->shown_frame, 1);
    EXPECT_EQ(a->frames[0].channels, 3);
    EXPECT_EQ(e->channels, 3);
}

TEST_F(TextureTest, BadSequenceFilesFail)
{
    // This PNG is 2x2 like the larger "V7" frame, so in the depth case the sizes agree and only
    // the channels differ, 3 against 4.
    std::string p = png("g.png", 2, 2);
    std::string small = v7_text(1, 1, 0), big = v7_text(2, 2, 0);
    struct Case { const char *what; std::string text, message; } cases[] = {
        {"second frame smaller", "ANIM1 2 2 1 1 0 1\n" + big + "\n" + small + "\n",
         "Width/height mismatch reading .seq"},
        {"depth differs", "ANIM1 2 2 1 1 0 1\n" + big + "\nPNG " + p + "\n",
         "Depth mismatch reading .seq"},
        {"unknown frame word", "ANIM1 2 2 1 1 0 1\n" + big + "\nJPG x\n",
         "Error reading .seq frame 1"},
        {"missing PNG", "ANIM1 1 1 1 1 0\nPNG " + dir.file("none.png") + "\n",
         "Can't read " + dir.file("none.png")},
        {"PNG at the end", "ANIM1 1 1 1 1 0\nPNG", "EOF while reading .seq"},
        {"step names a missing frame", "ANIM1 2 1 1 1 0 1\n" + big + "\n",
         "Bad frame 1 in .seq sequence"},
        {"negative step", "ANIM1 1 1 1 1 -1\n" + big + "\n", "Bad frame -1 in .seq sequence"},
        {"zero ticks", "ANIM1 1 1 0 1 0\n" + big + "\n", "Bad header reading .seq"},
        {"zero frames", "ANIM1 1 0 1 1 0\n", "Bad header reading .seq"},
        {"short sequence", "ANIM1 3 1 1 1 0 0", "EOF while reading .seq"},
        {"too few frames", "ANIM1 1 2 1 1 0\n" + big + "\n", "Error reading .seq frame 1"},
    };
    int n = 0;
    for (auto &c : cases) {
        // A new name for each case keeps one case from meeting anything held under another's name.
        std::string path = seq("bad" + std::to_string(n++) + ".seq", c.text);
        int anims = texture_anim_count();
        EXPECT_EQ(texture_load_entry(path.c_str()), nullptr) << c.what;
        // A failure can come after some frames were read, and even then no unfinished animation
        // may be left in the list.
        EXPECT_EQ(texture_anim_count(), anims) << c.what;
        EXPECT_EQ(last_message(), c.message.substr(0, 127)) << c.what;
    }
}

TEST_F(TextureTest, PurgedTextureTakesItsAnimation)
{
    texture_generation = 7;
    std::string path = seq("gone.seq", "ANIM1 1 1 1 1 0\n" + v7_text(2, 2, 9) + "\n");
    const TextureEntry *e = texture_load_entry(path.c_str());
    ASSERT_NE(e, nullptr);
    ASSERT_NE(anim_of(e), nullptr);
    // Counted with this animation included. A drop of exactly one also needs those left by earlier
    // tests to survive the purge, which takes a generation of 0 or 8.
    int anims = texture_anim_count();
    texture_generation = 8;
    texture_purge();
    EXPECT_EQ(texture_anim_count(), anims - 1);
}

// ---- number plates ----

struct PaintCall {
    // The painter is a plain function with no argument for a caller's data, so the record has to
    // be global. The count adds up until a test assigns a new PaintCall.
    int calls = 0, width = 0, height = 0;
    float r = 0, g = 0, b = 0, a = 0;
    std::string text;
} paint_call;

void record_painter(unsigned char *pixels, int width, int height, float r, float g, float b,
                    float a, const char *text)
{
    paint_call.calls++;
    paint_call.width = width;
    paint_call.height = height;
    paint_call.r = r;
    paint_call.g = g;
    paint_call.b = b;
    paint_call.a = a;
    paint_call.text = text;
    // what the painter receives is transparent white
    EXPECT_EQ(pixels[0], 255);
    // Byte 3 is the alpha of the first pixel, so the painter is given four channels.
    EXPECT_EQ(pixels[3], 0);
}

TEST_F(TextureTest, PlateTextureUsesTheRegisteredPainter)
{
    texture_set_plate_painter(record_painter);
    paint_call = PaintCall();
    EXPECT_EQ(texture_from_text("42", 128, 128), 0u);
    // The painter is process-wide and is taken away before the checks, so later plates don't reach
    // it.
    texture_set_plate_painter(nullptr);
    EXPECT_EQ(paint_call.calls, 1);
    EXPECT_EQ(paint_call.width, 128);
    EXPECT_EQ(paint_call.text, "42");
    // The colour is opaque white, and its four components of 1 add up to 4.
    EXPECT_EQ(paint_call.r + paint_call.g + paint_call.b + paint_call.a, 4.0f);
    // without a painter the plate is still made
    texture_from_text("7", 16, 16);
}

TEST_F(TextureTest, MissingFileMessageOnlyWhenVerbose)
{
    int before = message_next;
    EXPECT_EQ(texture_load(dir.file("nothing.png").c_str()), 0u);
    // An unmoved ring position shows that nothing was printed; the load reports the failure by id
    // 0 alone.
    EXPECT_EQ(message_next, before);
    verbosity = 1;
    EXPECT_EQ(texture_load(dir.file("nothing.png").c_str()), 0u);
    EXPECT_EQ(last_message(), ("Can't open texture \"" + dir.file("nothing.png") + "\"").substr(0, 127));
}

}  // namespace

// Software mixer: levels, voice budget, zero crossings, ends, stepping, rings.

#include <gtest/gtest.h>

#include <vector>

#include "platform/vekl_mixer.h"

namespace {

// A mix target with its own buffers; frees whatever voices are left.
struct MixFixture {
    // Value-initialised, so the voice list starts empty and the destructor's loop has nothing to
    // do when a test makes no voice.
    VeklMixTarget target{};
    // The target holds plain pointers into these vectors, so they must keep their size and address
    // for as long as the fixture is mixed. The accumulators are 32 bits wide, which leaves room
    // for sums of voices beyond the output range before they are clamped.
    std::vector<int32_t> left, right;
    std::vector<uint8_t> out8;
    std::vector<int16_t> out16;

    // Both output buffers get two samples per frame, which is also enough for mono. A test may
    // lower target.frames afterwards and raise it again, but not above the count given here.
    MixFixture(int rate, int frames, bool stereo, bool bits16 = false, int max_voices = 16)
        : left(frames), right(frames), out8(frames * 2), out16(frames * 2)
    {
        target.left_acc = left.data();
        target.right_acc = right.data();
        // Just one of the two output buffers is attached. mix() picks the buffer to read by the
        // same bits16 flag, so the flag and this pointer must agree.
        target.out = bits16 ? (void *)out16.data() : (void *)out8.data();
        target.max_voices = max_voices;
        target.stereo = stereo;
        target.rate = rate;
        target.frames = frames;
        target.bits16 = bits16;
    }
    ~MixFixture()
    {
        // Takes the head of the list again after each free, so it never follows a link out of
        // freed memory. It ends because freeing a voice unlinks it. Voices detached from the
        // target are not reached here and must be freed by the test.
        while (target.voices)
            vekl_mixer_sound_free(target.voices);
    }

    // Makes a voice and starts it. Callers often pass a temporary vector, so this relies on the
    // mixer keeping its own copy of the bytes. The data must not be empty, since creation refuses
    // a size of 0. Play comes last, so the first block already has the loop flag, volume and pan
    // set here.
    VeklSound *voice(const std::vector<uint8_t> &data, int volume = 0x7FFF, int pan = 0, bool loop = true)
    {
        VeklSound *s = vekl_mixer_sound_create(&target, (int)data.size(), data.data(), 0);
        vekl_mixer_set_loop(s, loop);
        vekl_mixer_set_volume(s, volume);
        vekl_mixer_set_pan(s, pan);
        vekl_mixer_play(s);
        return s;
    }

    // One block; 8-bit frames as (left, right) pairs or mono values.
    std::vector<int> mix()
    {
        vekl_mixer_mix(&target);
        int n = target.frames * (target.stereo ? 2 : 1);
        std::vector<int> v(n);
        for (int i = 0; i < n; i++)
            v[i] = target.bits16 ? out16[i] : out8[i];
        return v;
    }
};

std::vector<uint8_t> constant(int n, uint8_t value)
{
    return std::vector<uint8_t>(n, value);
}

// The 8-bit output expected from a single heard voice, around the midpoint 128: level 15 and
// sample 0xFF give 128 + 59 = 187. It does not clamp, so it does not serve for sums of several
// loud voices.
int mixed8(int level, uint8_t u)
{
    return 128 + vekl_mixer_level_value(level, u);
}

} // namespace

TEST(AudioMixer, LevelTableGoldenValues)
{
    // The rows all fit (|u - 128| - 1) x level / 32 rounded toward zero: 0xFF at level 31 is 126 x
    // 31 / 32 = 122, and 0x00 is -(127 x 31 / 32) = -123. The samples 0x7F, 0x80 and 0x81 all give
    // 0.
    struct Case { int level; int u; int want; } cases[] = {
        {31, 0xFF, 122}, {31, 0x00, -123}, {31, 0x81, 0}, {15, 0xFF, 59},
        {31, 0x80, 0}, {31, 0x7F, 0}, {31, 0x01, -122}, {1, 0x00, -3},
        {1, 0xFF, 3}, {0, 0xFF, 0}, {0, 0x00, 0}, {16, 0xC0, 31},
    };
    for (auto c : cases)
        EXPECT_EQ(vekl_mixer_level_value(c.level, c.u), c.want) << c.level << "," << c.u;
}

TEST(AudioMixer, VolumeAndPanGiveSideLevels)
{
    // One voice of 0xFF samples; each side shows 128 + its level's value.
    struct Case { int volume, pan; bool stereo; int want_left, want_right; } cases[] = {
        {0x7FFF, 0, true, mixed8(15, 0xFF), mixed8(15, 0xFF)},         // centred: 15 and 15
        {0x7FFF, -0x8000, true, mixed8(31, 0xFF), 128},                // full left: 31 and 0
        {0x7FFF, 0x7FFF, true, 128, mixed8(31, 0xFF)},                 // full right: 0 and 31
        {0x4000, 0, true, mixed8(7, 0xFF), mixed8(8, 0xFF)},           // the sides round apart
        {0x7FFF, -0x9000, true, mixed8(31, 0xFF), 128},                // clamped to full left
        {0x7FFF, 0x9000, true, 128, mixed8(31, 0xFF)},
        {0x9000, 0, true, mixed8(15, 0xFF), mixed8(15, 0xFF)},         // volume clamped
        {-5, 0, true, 128, 128},
        {0x7FFF, 0x7FFF, false, mixed8(31, 0xFF), -1},                 // mono: pan is full left
    };
    for (auto c : cases) {
        // A new fixture for each case, so one voice alone makes up the output.
        MixFixture f(22050, 64, c.stereo);
        f.voice(constant(1000, 0xFF), c.volume, c.pan);
        std::vector<int> out = f.mix();
        EXPECT_EQ(out[0], c.want_left) << c.volume << "," << c.pan;
        // In mono out[1] is the second frame, not a right side, so the -1 in the mono row is a
        // filler that is not compared.
        if (c.stereo) {
            EXPECT_EQ(out[1], c.want_right) << c.volume << "," << c.pan;
        }
    }
}

TEST(AudioMixer, OutputSaturates)
{
    // Voices at full left on a mono target: level 31, 122 or -123 each.
    struct Case { bool bits16; int voices; uint8_t u; int want; } cases[] = {
        {true, 1, 0xFF, 122 * 256}, {true, 3, 0xFF, 0x7F00}, {true, 3, 0x00, -32512},
        {false, 1, 0xFF, 250}, {false, 2, 0xFF, 255}, {false, 2, 0x00, 0},
    };
    for (auto c : cases) {
        // In 16 bits one voice gives 122 x 256 = 31232, while three would give 366 x 256 and stop
        // at 127 x 256 = 0x7F00. The low end stops at -127 x 256 = -32512, not at -32768. In 8
        // bits two voices give 128 + 244, held at 255, or 128 - 246, held at 0.
        MixFixture f(22050, 32, false, c.bits16);
        for (int i = 0; i < c.voices; i++)
            f.voice(constant(100, c.u));
        std::vector<int> out = f.mix();
        for (int v : out)
            ASSERT_EQ(v, c.want) << c.bits16 << " x" << c.voices;
    }
}

TEST(AudioMixer, VoiceBudgetCountsNodesLoudestFirst)
{
    // Samples 0x84 add 1 at level 15, so each side shows how many nodes it heard.
    struct Case { int voices, max_voices, want_left, want_right; } cases[] = {
        {17, 16, 136, 136},   // eight voices heard on both sides, nine only advanced
        {17, 3, 130, 129},    // left, right, left
        {2, 0, 128, 128},
        {1, 16, 129, 129},
    };
    for (auto c : cases) {
        // A voice heard on both sides uses two nodes of the budget. Sixteen nodes therefore carry
        // eight voices, and each side reads 128 + 8 = 136; three nodes go left, right, left and
        // give 130 and 129.
        MixFixture f(22050, 50, true, false, c.max_voices);
        std::vector<VeklSound *> voices;
        for (int i = 0; i < c.voices; i++)
            voices.push_back(f.voice(constant(1000, 0x84)));
        std::vector<int> out = f.mix();
        EXPECT_EQ(out[0], c.want_left) << c.voices << "/" << c.max_voices;
        EXPECT_EQ(out[1], c.want_right) << c.voices << "/" << c.max_voices;
        // At the target's own rate a voice moves one byte per frame, so 50 frames bring it to 50
        // whether it was heard or not. With a budget of 0 the same holds.
        for (VeklSound *s : voices)
            EXPECT_EQ(vekl_mixer_position(s), 50) << "unheard voices move on too";
    }
}

TEST(AudioMixer, LoudestVoiceWinsTheBudget)
{
    // A budget of one node. The loud voice is also at level 15 on the right, but the left node
    // takes the budget first and the right side stays at the midpoint.
    MixFixture f(22050, 20, true, false, 1);
    for (int i = 0; i < 4; i++)
        f.voice(constant(1000, 0xFF), 0x2000);   // level 3
    f.voice(constant(1000, 0xFF));               // level 15, made last
    std::vector<int> out = f.mix();
    EXPECT_EQ(out[0], mixed8(15, 0xFF));
    EXPECT_EQ(out[1], 128) << "the budget of one is spent on the loudest left node";
}

// A square wave: 100 samples high, 100 low.
static std::vector<uint8_t> square(int n)
{
    // Bytes 0 to 99 are 0xFF, 100 to 199 are 0x01, and so on, so the wave crosses the midpoint at
    // each multiple of 100. The block lengths in the tests below are chosen around those places.
    std::vector<uint8_t> d(n);
    for (int i = 0; i < n; i++)
        d[i] = (i / 100) % 2 ? 0x01 : 0xFF;
    return d;
}

TEST(AudioMixer, LevelChangesWaitForZeroCrossing)
{
    enum Change { VOLUME, STOP, PLAY_AGAIN };
    struct Case { Change change; int after_crossing; } cases[] = {
        {VOLUME, mixed8(15, 0x01)},   // 0x4000 on a mono target is level 15
        {STOP, 128},
        {PLAY_AGAIN, mixed8(31, 0xFF)},   // restarts at the top of the wave
    };
    for (auto c : cases) {
        // The buffers are made for 100 frames, but the first block mixes 50, which leaves the
        // voice at byte 50 in the middle of the high half when the change is asked for.
        MixFixture f(22050, 100, false);
        f.target.frames = 50;
        VeklSound *s = f.voice(square(1000));
        std::vector<int> first = f.mix();
        for (int v : first)
            ASSERT_EQ(v, mixed8(31, 0xFF));
        if (c.change == VOLUME)
            vekl_mixer_set_volume(s, 0x4000);
        else if (c.change == STOP)
            vekl_mixer_stop(s);
        else
            vekl_mixer_play(s);
        // This block starts at byte 50, so the crossing at byte 100 falls on frame 50. Up to there
        // the change must not be heard, and from there on it must.
        f.target.frames = 100;
        std::vector<int> second = f.mix();
        // Frames 0..49 are still the high half of the wave at the old level.
        for (int i = 0; i < 50; i++)
            ASSERT_EQ(second[i], mixed8(31, 0xFF)) << c.change << " frame " << i;
        // A new volume goes on with the low half of the wave at level 15, whereas a restart goes
        // back to byte 0 and sounds the high half again at level 31.
        for (int i = 50; i < 100; i++)
            ASSERT_EQ(second[i], c.after_crossing) << c.change << " frame " << i;
    }
}

TEST(AudioMixer, StoppedVoiceLeavesAfterTheBlock)
{
    MixFixture f(22050, 50, true);
    VeklSound *s = f.voice(square(1000));
    f.mix();
    vekl_mixer_stop(s);
    // This block covers bytes 50 to 99, all high, so no crossing comes. The voice still has to
    // leave when the block is over, with its flag cleared and its position back at 0.
    f.mix();
    EXPECT_FALSE(s->flags & SOUND_PLAYING);
    EXPECT_EQ(vekl_mixer_position(s), 0);
    for (int v : f.mix())
        ASSERT_EQ(v, 128);
}

TEST(AudioMixer, NonLoopingVoiceEndsInsideBlock)
{
    // 100 bytes: the frames that fit are floor((100 - 0 - 1) x 1) = 99.
    for (bool stereo : {false, true}) {
        // The block is longer than the data, so the end falls inside it and the rest must be
        // silence. Frame 98 is the last one heard and frame 99 reads 128.
        MixFixture f(22050, 256, stereo);
        VeklSound *s = f.voice(constant(100, 0xFF), 0x7FFF, 0, false);
        std::vector<int> out = f.mix();
        int sounding = stereo ? mixed8(15, 0xFF) : mixed8(31, 0xFF);
        int channels = stereo ? 2 : 1;
        for (int i = 0; i < 256; i++)
            for (int c = 0; c < channels; c++)
                ASSERT_EQ(out[i * channels + c], i < 99 ? sounding : 128)
                    << "stereo " << stereo << " frame " << i << " side " << c;
        EXPECT_FALSE(s->flags & SOUND_PLAYING);
        EXPECT_EQ(vekl_mixer_position(s), 0);
        // Played again, it starts from the beginning without an old level.
        vekl_mixer_play(s);
        // Constant data never crosses the midpoint. If a level were left over from the first run,
        // the restart would have to settle first, so hearing the full level in frame 0 shows that
        // none was kept.
        out = f.mix();
        EXPECT_EQ(out[0], sounding);
        EXPECT_EQ(out[98 * channels], sounding);
        EXPECT_EQ(out[99 * channels], 128);
    }
}

TEST(AudioMixer, LoopingVoiceWrapsInsideBlock)
{
    // The frames that fit stop one byte short of the end: a 3-byte loop
    // sounds bytes 0 and 1, then starts again.
    MixFixture f(22050, 9, false);
    // The third byte differs from the other two, so sounding it would break the expected pattern.
    // Nine frames make four passes and a half.
    f.voice({0xFF, 0x01, 0xC0});
    std::vector<int> out = f.mix();
    int a = mixed8(31, 0xFF), b = mixed8(31, 0x01);
    std::vector<int> want = {a, b, a, b, a, b, a, b, a};
    EXPECT_EQ(out, want);
}

TEST(AudioMixer, FractionalRatesStepByTheBinaryFraction)
{
    // Target 4 Hz, voice 6 Hz: 1 byte and a fraction of exactly one half per frame.
    MixFixture f(4, 8, false);
    std::vector<uint8_t> ramp(64);
    for (int i = 0; i < 64; i++)
        ramp[i] = (uint8_t)(0x90 + i);
    VeklSound *s = f.voice(ramp);
    // Each frame advances 6 / 4 = 1.5 bytes and sounds the byte at the whole part: 0, 1.5, 3, 4.5
    // read bytes 0, 1, 3, 4. After eight frames the position is 8 x 1.5 = 12.
    vekl_mixer_set_rate(s, 6);
    std::vector<int> out = f.mix();
    int positions[] = {0, 1, 3, 4, 6, 7, 9, 10};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(out[i], mixed8(31, ramp[positions[i]])) << i;
    EXPECT_EQ(vekl_mixer_position(s), 12);
}

TEST(AudioMixer, RecordingRateProductsDoNotOverflow)
{
    // 32768 bytes at 44100 Hz into 88320 Hz: length 32768 x 88320 / 44100.
    MixFixture f(88320, 690, true);
    // The product 32768 x 88320 = 2894069760 is beyond a signed 32-bit int. Divided by 44100 it
    // gives 65625 and a fraction, which is dropped. The data changes from high to low at its
    // middle, so the two bytes checked around 32812 show which source byte each was taken from.
    std::vector<uint8_t> data(32768);
    for (int i = 0; i < 32768; i++)
        data[i] = i < 16384 ? 0xFF : 0x01;
    VeklSound *s = vekl_mixer_sound_create(&f.target, 32768, data.data(), 44100);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->data->length, 65625);
    EXPECT_EQ(s->data->bytes[0], 0xFF);
    EXPECT_EQ(s->data->bytes[32812], 0xFF);   // 32812 x 32768 / 65625 = 16383
    EXPECT_EQ(s->data->bytes[32813], 0x01);
    vekl_mixer_sound_free(s);

    // A non-looping 32768-byte voice played at 44100 Hz lasts about 65623 frames.
    s = f.voice(constant(32768, 0xFF), 0x7FFF, 0, false);
    vekl_mixer_set_rate(s, 44100);
    int heard = 0;
    // A hundred blocks are 69000 frames, more than the voice lasts: 32767 bytes x 88320 / 44100 is
    // about 65623. The voice therefore ends within the loop, and the flag can be checked after it.
    for (int block = 0; block < 100; block++) {
        f.mix();
        // Even indexes are the left samples of the stereo pairs. A sample of 0xFF at level 15
        // differs from 128, so a frame counts exactly while the voice sounds.
        for (int i = 0; i < 690; i++)
            heard += f.out8[2 * i] != 128;
    }
    EXPECT_NEAR(heard, 65623, 4);
    EXPECT_FALSE(s->flags & SOUND_PLAYING);
}

TEST(AudioMixer, SilentVoicesMoveOnByWholeBytes)
{
    struct Case { int rate; bool loop; int blocks; int want_position; bool playing; } cases[] = {
        {22050, true, 1, 100, true},
        {11025, true, 3, 150, true},
        {44100, true, 3, 600 % 500, true},   // wraps modulo the length
        {44100, false, 3, 0, false},         // passes the end and ends
    };
    for (auto c : cases) {
        MixFixture f(22050, 100, true);
        VeklSound *s = f.voice(constant(500, 0xFF), 0, 0, c.loop);
        // Three blocks are 300 frames. At half rate that is 150 bytes; at double rate 600, which a
        // loop of 500 wraps to 100 and a voice without looping takes as its end.
        vekl_mixer_set_rate(s, c.rate);
        for (int i = 0; i < c.blocks; i++)
            for (int v : f.mix())
                ASSERT_EQ(v, 128);
        EXPECT_EQ(vekl_mixer_position(s), c.want_position) << c.rate << " loop " << c.loop;
        EXPECT_EQ((s->flags & SOUND_PLAYING) != 0, c.playing) << c.rate << " loop " << c.loop;
    }
}

TEST(AudioMixer, OddRatesAndLengthsStayInBounds)
{
    // Each mixes without reading outside its data and without hanging.
    struct Case { int length; int rate; bool loop; } cases[] = {
        {1, 22050, true}, {1, 1000000, true}, {2, 0, true}, {5, 0x7FFFFFFF, true},
        {5, 0x7FFFFFFF, false}, {3, 1, false}, {1, 22050, false},
    };
    for (auto c : cases) {
        MixFixture f(22050, 300, true);
        // By the rule that the frames that fit stop one byte short, a 1-byte voice has (1 - 0 - 1)
        // = 0 frames to sound, so a loop that waits for progress would hang. The rate 0x7FFFFFFF
        // steps over 97000 bytes per frame through five bytes.
        VeklSound *s = f.voice(constant(c.length, 0xFF), 0x7FFF, 0, c.loop);
        vekl_mixer_set_rate(s, c.rate);
        for (int i = 0; i < 4; i++)
            f.mix();
        // The comparison is unsigned, so a position that went below zero would show up as a huge
        // value and fail too.
        EXPECT_LT(s->left.position, (uint32_t)c.length);
    }
}

TEST(AudioMixer, RingWriteWraps)
{
    struct Case { int length, count, offset; } cases[] = {
        {32, 10, 30}, {32, 40, 5}, {32, 5, -3}, {32, 7, 64 + 5},
        {32, 32, -1}, {32, 0, 7}, {32, 33, -0x7FFFFFFF}, {5, 12, 0x7FFFFFF0},
    };
    for (auto c : cases) {
        MixFixture f(22050, 16, true);
        VeklSound *s = f.voice(constant(c.length, 0x80));
        std::vector<uint8_t> src(c.count);
        // The source bytes run from 1 to 40 at most, so they differ from one another and from the
        // 0x80 filling, and an untouched byte stands out.
        for (int i = 0; i < c.count; i++)
            src[i] = (uint8_t)(i + 1);
        // Byte by byte, later bytes overwriting earlier ones.
        std::vector<uint8_t> want(c.length, 0x80);
        // C++ remainders take the sign of the dividend, hence the second step: offset -3 in a ring
        // of 32 gives -3, then 29. The sum is 64 bits wide so that offsets near the limits of int
        // cannot overflow.
        for (int i = 0; i < c.count; i++)
            want[(int)((((int64_t)c.offset + i) % c.length + c.length) % c.length)] = src[i];
        // A count of 0 must also report success, and there src.data() may be null.
        EXPECT_EQ(vekl_mixer_write(s, c.count, src.data(), c.offset), 1);
        std::vector<uint8_t> got(s->data->bytes, s->data->bytes + c.length);
        EXPECT_EQ(got, want) << c.count << " at " << c.offset;
    }
}

TEST(AudioMixer, RingWriteOfTenAtThirtyWritesEnds)
{
    MixFixture f(22050, 16, true);
    VeklSound *s = f.voice(constant(32, 0x80));
    uint8_t src[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    vekl_mixer_write(s, 10, src, 30);
    EXPECT_EQ(s->data->bytes[30], 1);
    EXPECT_EQ(s->data->bytes[31], 2);
    // Bytes 1 and 2 fill the last two places and the write goes on at the start: place i holds
    // src[i + 2], which is i + 3. Place 8 is the first one left alone.
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(s->data->bytes[i], i + 3);
    EXPECT_EQ(s->data->bytes[8], 0x80);
}

TEST(AudioMixer, ClonesShareDataAndOutliveTheOriginal)
{
    MixFixture f(22050, 10, false);
    VeklSound *a = f.voice(constant(100, 0x80));
    VeklSound *b = vekl_mixer_sound_clone(a);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->data->refs, 2);
    EXPECT_FALSE(b->flags & SOUND_PLAYING) << "a clone starts stopped";
    EXPECT_TRUE(b->flags & SOUND_LOOP);
    // The original is stopped and mixed out before its data changes, so what is heard later comes
    // from the clone alone.
    vekl_mixer_stop(a);
    f.mix();
    std::vector<uint8_t> high(100, 0xFF);
    vekl_mixer_write(a, 100, high.data(), 0);
    vekl_mixer_sound_free(a);
    vekl_mixer_play(b);
    // The bytes were written through the original, which has been freed since, so hearing them
    // shows the data is shared and still held. Level 31 shows that the clone took over volume and
    // pan too.
    EXPECT_EQ(f.mix()[0], mixed8(31, 0xFF));
    EXPECT_EQ(b->data->refs, 1);
}

TEST(AudioMixer, PositionIsZeroUntilARestartIsMixed)
{
    MixFixture f(22050, 40, true);
    VeklSound *s = f.voice(constant(1000, 0xFF));
    EXPECT_EQ(vekl_mixer_position(s), 0);
    f.mix();
    EXPECT_EQ(vekl_mixer_position(s), 40);
    // Playing again reports 0 at once, although the old sound still has to settle in the next
    // block.
    vekl_mixer_play(s);
    EXPECT_EQ(vekl_mixer_position(s), 0);
    // The wave never crosses the midpoint, so the old sound settles through
    // this whole block and the restart only puts the position back.
    f.mix();
    EXPECT_EQ(vekl_mixer_position(s), 0);
    f.mix();
    EXPECT_EQ(vekl_mixer_position(s), 40);
}

TEST(AudioMixer, CreateRefusesEmptyAndBadInput)
{
    MixFixture f(22050, 16, true);
    uint8_t b[4] = {0x80, 0x80, 0x80, 0x80};
    EXPECT_EQ(vekl_mixer_sound_create(&f.target, 0, b, 0), nullptr);
    EXPECT_EQ(vekl_mixer_sound_create(&f.target, -4, b, 0), nullptr);
    EXPECT_EQ(vekl_mixer_sound_create(&f.target, 4, nullptr, 0), nullptr);
    EXPECT_EQ(vekl_mixer_sound_create(&f.target, 4, b, -1), nullptr);
    // One byte at 44100 Hz becomes 1 x 22050 / 44100 = 0.5, rounded down to 0 bytes. The accepted
    // case below goes the other way: 4 x 22050 / 11025 = 8.
    EXPECT_EQ(vekl_mixer_sound_create(&f.target, 1, b, 44100), nullptr) << "resampled to nothing";
    VeklSound *s = vekl_mixer_sound_create(&f.target, 4, b, 11025);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->data->length, 8);
}

TEST(AudioMixer, DetachedVoicesRefuseEverythingButFree)
{
    MixFixture f(22050, 16, true);
    VeklSound *s = f.voice(constant(100, 0xFF));
    VeklSound *kept = s;
    vekl_mixer_detach_all(&f.target);
    EXPECT_EQ(f.target.voices, nullptr);
    EXPECT_EQ(vekl_mixer_play(kept), 0);
    EXPECT_EQ(vekl_mixer_set_volume(kept, 1), 0);
    EXPECT_EQ(vekl_mixer_sound_clone(kept), nullptr);
    for (int v : f.mix())
        ASSERT_EQ(v, 128);
    // The fixture's destructor walks target.voices, which is empty after detaching, so the voice
    // has to be freed here.
    vekl_mixer_sound_free(kept);
}

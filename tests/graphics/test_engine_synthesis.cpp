// The engine synthesis against a plain per-sample reference written from the
// rules: the two wave tables, the firing cycle's level, weakness and pitch, the
// phase step's rounding and the pipe echoes, sample by sample.

#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "graphics/engine_sound.h"

namespace {

const double PI = 3.14159265358979323846;

double reference_wave(bool two_stroke, int i)
{
    double x = i / 1023.0;
    if (two_stroke)
        return x < 0.25 ? (1 - 4 * x) * sin(8 * PI * x) : 0;
    double w = (fabs(sin(3 * PI * x + 0.5246)) - 0.5) * 0.5;
    if (x < 0.25)
        w += sin(16 * PI * x) * (1 - 4 * x);
    return w;
}

// The C library's rand() recurrence, the stream's own generator.
int reference_random(uint32_t *state)
{
    *state = *state * 214013u + 2531011u;
    return (int)((*state >> 16) & 0x7FFF);
}

struct Reference {
    bool two_stroke;
    std::vector<double> ring = std::vector<double>(ENGINE_RING_SAMPLES, 0.0);
    double level = 0, pitch_hz = 10;
    uint32_t phase = 0, random_state = 0;
    int write_pos = ENGINE_START_WRITE_POS, weak = 0, cycles = 0;

    uint32_t step() const { return (uint32_t)lrint(pitch_hz / 44100.0 * 16777216.0); }

    void run(float rpm, float throttle, float torque, int n)
    {
        double echo_gain = two_stroke ? 0.75 : -0.85;
        double per_rev = two_stroke ? 1.0 : 0.5;
        double load_lo = two_stroke ? -3.5 : -2.5, load_hi = -load_lo;
        double level_lo = two_stroke ? 0.75 : 0.5;
        // Round trips of the pipe, in samples, as the rules list them.
        static const int FOUR[8] = {386, 377, 368, 358, 348, 338, 327, 315};
        static const int TWO[8] = {247, 243, 238, 232, 227, 220, 214, 207};
        const int *delay = two_stroke ? TWO : FOUR;
        uint32_t inc = step();
        for (int s = 0; s < n; s++) {
            int p = write_pos;
            double echo = 0;
            for (int k = 0; k < 8; k++)
                echo += ring[(p - delay[k] + ENGINE_RING_SAMPLES) % ENGINE_RING_SAMPLES];
            double a = fmin(level, weak ? 0.25 : 1.0);
            ring[p] = a * reference_wave(two_stroke, (phase >> 14) & 1023) + echo * echo_gain * 0.125;
            phase += inc;
            if (phase >= (1u << 24)) {
                phase -= 1u << 24;
                level = level_lo + (1.0 - level_lo) * throttle;
                cycles++;
                double t = fmin(fmax((torque - load_lo) / (load_hi - load_lo), 0.0), 1.0);
                int r1 = reference_random(&random_state);
                int r2 = reference_random(&random_state);
                weak = t < r1 / 32767.0;
                pitch_hz = fmax((r2 / 32767.0 + 32) * 0.03125 * rpm * per_rev / 60, 20.0);
                inc = step();
            }
            write_pos = (p + 1) % ENGINE_RING_SAMPLES;
        }
    }
};

}  // namespace

TEST(EngineSynthesis, WaveTablesFollowTheFiringShapes)
{
    sound_engine_build_profiles();
    for (int i = 0; i < ENGINE_WAVE_SAMPLES; i += 7) {
        EXPECT_NEAR(four_stroke_profile.wave[i], reference_wave(false, i), 2e-5) << i;
        EXPECT_NEAR(two_stroke_profile.wave[i], reference_wave(true, i), 2e-5) << i;
    }
    // The tail of a cycle: the four-stroke's slow body only, the two-stroke silent.
    EXPECT_NEAR(four_stroke_profile.wave[512], (fabs(sin(3 * PI * 512 / 1023 + 0.5246)) - 0.5) * 0.5, 2e-5);
    EXPECT_EQ(two_stroke_profile.wave[700], 0.0f);
}

// Each case runs long enough for dozens of firing cycles with their echoes.
TEST(EngineSynthesis, RingMatchesThePerSampleReference)
{
    struct Case {
        const char *name;
        bool two_stroke;
        float rpm, throttle, torque;
        int frames, samples;
    } cases[] = {
        {"four-stroke, full load", false, 9000, 1, 100, 6, 4410},
        {"four-stroke, light load: weak cycles", false, 6000, 0.8f, -1, 6, 4410},
        {"four-stroke, closed throttle", false, 3000, 0, 0.5f, 4, 4410},
        {"two-stroke, half load", true, 7000, 0.5f, 0, 6, 4410},
        {"two-stroke, stalled engine at the pitch floor", true, 0, 1, 3, 3, 8820},
        {"odd block sizes cross the ring's end", false, 11000, 1, -2, 12, 3001},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        static EngineSoundStream s;
        sound_engine_init(&s, nullptr);
        s.profile = c.two_stroke ? &two_stroke_profile : &four_stroke_profile;
        Reference ref{c.two_stroke};
        ref.random_state = s.random_state;
        EngineSoundInput in = {c.rpm, c.throttle, c.torque, {}, {}};
        int weak_cycles = 0;
        for (int f = 0; f < c.frames; f++) {
            sound_engine_synthesise(&s, &in, c.samples);
            ref.run(c.rpm, c.throttle, c.torque, c.samples);
            weak_cycles += s.weak_cycle;
            ASSERT_EQ(s.write_pos, ref.write_pos);
            ASSERT_EQ(s.phase, ref.phase) << "frame " << f;
            ASSERT_EQ(s.cycles, ref.cycles);
            ASSERT_EQ(s.weak_cycle, ref.weak);
            ASSERT_NEAR(s.pitch_hz, ref.pitch_hz, 1e-3 * ref.pitch_hz);
        }
        double worst = 0;
        for (int i = 0; i < ENGINE_RING_SAMPLES; i++)
            worst = fmax(worst, fabs(s.ring[i] - ref.ring[i]));
        EXPECT_LT(worst, 1e-4);
    }
}

// The step is the nearest integer of pitch x 2^24 / 44100: at 20 Hz that is
// 7608.7, so a truncating step would lose 0.7 a sample.
TEST(EngineSynthesis, PhaseStepRoundsToTheNearest)
{
    static EngineSoundStream s;
    sound_engine_init(&s, nullptr);
    s.pitch_hz = 20;
    s.phase = 0;
    EngineSoundInput in = {0, 1, 100, {}, {}};
    sound_engine_synthesise(&s, &in, 1000);
    EXPECT_EQ(s.phase, 7609u * 1000);
}

// A frame fills up to 8820 samples; only a voice that has played past more
// than that (a stall) starts again just behind its play position. At the
// 20 Hz floor a firing cycle lasts 2205 samples, so the cycle count tells
// which of the two happened.
TEST(EngineSynthesis, AFrameFillsUpTo8820SamplesBeforeItResynchronises)
{
    VeklAudio *audio = vekl_audio_open_readback(nullptr, 44100, 441);
    ASSERT_NE(audio, nullptr);
    sound_engine_set_audio(audio);
    EngineListener listener = {};
    listener.rotation[0] = listener.rotation[4] = listener.rotation[8] = 1;
    struct Case {
        int needed, cycles;
    } cases[] = {{8820, 4}, {8821, 2}, {4410, 2}};
    for (const Case &c : cases) {
        static EngineSoundStream s;
        sound_engine_init(&s, nullptr);
        s.pitch_hz = 20;
        int play = vekl_sound_position(s.sound) & (ENGINE_RING_SAMPLES - 1);
        s.write_pos = (play + ENGINE_LEAD_SAMPLES - c.needed + ENGINE_RING_SAMPLES) % ENGINE_RING_SAMPLES;
        EngineSoundInput in = {0, 1, 100, {0, 0, -3}, {}};
        sound_engine_update_from(&s, &in, &listener, 1);
        EXPECT_EQ(s.cycles, c.cycles) << c.needed << " samples needed";
        EXPECT_EQ(s.write_pos, (play + ENGINE_LEAD_SAMPLES) % ENGINE_RING_SAMPLES);
        sound_engine_free(&s);
    }
    sound_engine_set_audio(nullptr);
    vekl_audio_close(audio);
}

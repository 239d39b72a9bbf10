// The engine voice through the readback driver: its pitch from the mixed
// output's autocorrelation, and the rate, volume and pan the voice is given.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "bike/bike_controls.h"
#include "graphics/engine_sound.h"
#include "graphics/view.h"
#include "race/race.h"
#include "platform/vekl_mixer.h"
#include "tests/bike/bike_fixture.h"

namespace {

const int BLOCK = 441;   // 10 ms at 44100 Hz

float full_load(const Bike *)
{
    return 100;   // heavily loaded: no weak firings
}

const char *row_with_stroke(int two_stroke)
{
    for (const BikeInfo &info : bike_infos)
        if (info.two_stroke == two_stroke)
            return info.name;
    return nullptr;
}

class EngineVoice : public ::testing::Test {
protected:
    VeklAudio *audio = nullptr;
    EngineListener listener = {};
    void SetUp() override
    {
        audio = vekl_audio_open_readback(nullptr, 44100, BLOCK);
        ASSERT_NE(audio, nullptr);
        sound_engine_set_audio(audio);
        listener.rotation[0] = listener.rotation[4] = listener.rotation[8] = 1;
    }
    void TearDown() override
    {
        for (EngineSoundStream &s : engine_streams)
            sound_engine_free(&s);
        sound_engine_set_audio(nullptr);
        sound_engine_torque_hook = nullptr;
        vekl_audio_close(audio);
    }
    // Mono samples (left + right, centred on 0) of frames blocks, one update each.
    std::vector<float> run(EngineSoundStream *s, const EngineSoundInput &in, int frames)
    {
        std::vector<float> out;
        for (int f = 0; f < frames; f++) {
            sound_engine_update_from(s, &in, &listener, 1);
            const unsigned char *block = vekl_audio_read_block(audio);
            for (int i = 0; i < BLOCK; i++)
                out.push_back((float)block[2 * i] + (float)block[2 * i + 1] - 256);
        }
        return out;
    }
};

// The lag in [lo, hi] with the highest normalised autocorrelation.
int best_lag(const std::vector<float> &x, int lo, int hi)
{
    int best = lo;
    double best_r = -2;
    for (int lag = lo; lag <= hi; lag++) {
        double num = 0, e0 = 0, e1 = 0;
        for (size_t i = 0; i + lag < x.size(); i++) {
            num += x[i] * x[i + lag];
            e0 += x[i] * x[i];
            e1 += x[i + lag] * x[i + lag];
        }
        double r = num / sqrt(e0 * e1 + 1e-9);
        if (r > best_r) {
            best_r = r;
            best = lag;
        }
    }
    return best;
}

}  // namespace

TEST_F(EngineVoice, PitchFollowsTheFiringRateAt6000Rpm)
{
    sound_engine_torque_hook = full_load;
    struct Case {
        int two_stroke;
        float firings_per_rev;
    } cases[] = {{0, 0.5f}, {1, 1.0f}};
    for (const Case &c : cases) {
        const char *model = row_with_stroke(c.two_stroke);
        ASSERT_NE(model, nullptr);
        BikePtr bike = make_bike(model);
        EngineSoundStream *s = &engine_streams[c.two_stroke];
        sound_engine_init(s, bike.get());
        ASSERT_NE(s->sound, nullptr);
        EXPECT_EQ(s->profile, c.two_stroke ? &two_stroke_profile : &four_stroke_profile);
        EngineSoundInput in = {6000, 1, 100, {0, 0, 0}, {0, 0, 0}};
        listener.position[2] = 0.5f;
        run(s, in, 30);   // the first silent 10 Hz cycle and the pipe's echoes settle
        std::vector<float> x = run(s, in, 100);
        // The firing rate with its mean jitter of 1/64 above R x firings / 60.
        double hz = 6000 * c.firings_per_rev / 60 * (1 + 1.0 / 64);
        int expected = (int)lround(44100 / hz);
        int lag = best_lag(x, expected * 2 / 3, expected * 4 / 3);
        double measured = 44100.0 / lag;
        EXPECT_NEAR(measured, hz, hz * 0.02) << model << " lag " << lag;
        double energy = 0;
        for (float v : x)
            energy += v * v;
        EXPECT_GT(energy / x.size(), 100) << "audible";
    }
}

TEST_F(EngineVoice, RateVolumeAndPanTable)
{
    BikePtr bike = make_bike();
    EngineSoundStream *s = &engine_streams[0];
    sound_engine_init(s, bike.get());
    ASSERT_NE(s->sound, nullptr);
    struct Case {
        const char *what;
        float bike_pos[3], bike_vel[3], camera_vel[3];
        int rate, volume, pan;
    } cases[] = {
        {"co-moving", {0, 0, -10}, {50, 0, 30}, {50, 0, 30}, 44100, (int)(32767 / (9 / 48.0f + 1)), 0},
        // 44100 / (1 - 100 / 1140.63) = 48337.87
        {"approaching at 100 ft/s", {0, 0, -1}, {0, 0, 100}, {0, 0, 0}, 48337, 32767, 0},
        {"leaving at 100 ft/s", {0, 0, -1}, {0, 0, -100}, {0, 0, 0}, 40545, 32767, 0},
        {"49 ft away on the right", {49, 0, 0}, {0, 0, 0}, {0, 0, 0}, 44100, 16383, 32767},
        {"on the left", {-2, 0, 0}, {0, 0, 0}, {0, 0, 0}, 44100, (int)(32767 / (1 / 48.0f + 1)), -32767},
        {"on top of the camera", {0, 0, 0.01f}, {0, 0, 0}, {0, 0, 0}, 44100, 32767, 0},
        {"faster than sound", {0, 0, -1}, {0, 0, 2000}, {0, 0, 0}, 352800, 32767, 0},
        {"broken physics", {0, 0, -1}, {NAN, 0, 0}, {0, 0, 0}, 44100, 32767, 0},
    };
    for (const Case &c : cases) {
        EngineSoundInput in = {3000, 0.5f, 0, {}, {}};
        memcpy(in.position, c.bike_pos, sizeof in.position);
        memcpy(in.velocity, c.bike_vel, sizeof in.velocity);
        memcpy(listener.velocity, c.camera_vel, sizeof listener.velocity);
        sound_engine_update_from(s, &in, &listener, 1);
        EXPECT_EQ(s->sound->sound_rate, c.rate) << c.what;
        EXPECT_EQ(s->sound->volume, c.volume) << c.what;
        EXPECT_EQ(s->sound->pan, c.pan) << c.what;
    }
    // The Doppler factor never leaves 1/8..8, whatever the speeds.
    for (float v : {-1e9f, -5000.0f, -1140.0f, 1139.0f, 1141.0f, 1e9f}) {
        const float p[3] = {0, 0, -1}, vel[3] = {0, 0, v};
        float f = sound_engine_doppler(&listener, p, vel);
        EXPECT_GE(f, 0.125f) << v;
        EXPECT_LE(f, 8.0f) << v;
    }
}

TEST_F(EngineVoice, FloorLevelsAndWeakCycles)
{
    sound_engine_set_audio(nullptr);   // synthesis alone: the streams get no voice
    sound_engine_build_profiles();
    EngineSoundStream *s = &engine_streams[0];
    sound_engine_init(s, nullptr);
    EXPECT_EQ(s->pitch_hz, 10);
    EXPECT_EQ(s->write_pos, ENGINE_START_WRITE_POS);
    EXPECT_EQ(s->sound, nullptr);
    // 0 rpm still fires at 20 Hz; a closed four-stroke throttle gives level 0.5.
    EngineSoundInput idle = {0, 0, 100, {}, {}};
    sound_engine_synthesise(s, &idle, 44100 / 10 + 10);   // past the first cycle
    EXPECT_FLOAT_EQ(s->pitch_hz, 20);
    EXPECT_FLOAT_EQ(s->level, 0.5f);
    // Under no load every cycle is weak; the first cycle's random draw is the
    // same in every run.
    static EngineSoundStream a, b, c;
    EngineSoundInput light = {6000, 1, -100, {}, {}};
    sound_engine_init(&a, nullptr);
    sound_engine_init(&b, nullptr);
    sound_engine_synthesise(&a, &light, 20000);
    sound_engine_synthesise(&b, &light, 20000);
    EXPECT_EQ(a.weak_cycle, 1);
    EXPECT_EQ(memcmp(a.ring, b.ring, sizeof a.ring), 0) << "seeded: repeatable";
    // A weak cycle plays at 0.25 even at full throttle.
    float peak = 0;
    sound_engine_init(&c, nullptr);
    c.profile = &two_stroke_profile;   // no echo feedback: a clean peak
    sound_engine_synthesise(&c, &light, 20000);
    for (int i = 0; i < 4000; i++)
        peak = fmaxf(peak, fabsf(c.ring[(c.write_pos - 1 - i) & (ENGINE_RING_SAMPLES - 1)]));
    EXPECT_LT(peak, 0.25f * 1.0f / (1 - 0.75f) + 0.01f);
    EXPECT_GT(peak, 0.1f);
    // Broken inputs never reach the ring: the echoes would keep them for good.
    EngineSoundInput broken = {NAN, NAN, INFINITY, {}, {}};
    sound_engine_synthesise(&c, &broken, 20000);
    for (float v : c.ring)
        ASSERT_TRUE(isfinite(v));
}

TEST_F(EngineVoice, StallResynchronisesAndAStillVoiceOnlyMoves)
{
    BikePtr bike = make_bike();
    EngineSoundStream *s = &engine_streams[0];
    sound_engine_init(s, bike.get());
    EngineSoundInput in = {6000, 1, 100, {0, 0, -3}, {}};
    auto lead_of_play = [&]() {
        return (vekl_sound_position(s->sound) + ENGINE_LEAD_SAMPLES) & (ENGINE_RING_SAMPLES - 1);
    };
    run(s, in, 5);
    sound_engine_update_from(s, &in, &listener, 1);
    EXPECT_EQ(s->write_pos, lead_of_play());
    // No block mixed: the play position has not moved, nothing is synthesised.
    int before = s->write_pos;
    sound_engine_update_from(s, &in, &listener, 1);
    EXPECT_EQ(s->write_pos, before);
    // A stall of half a second (a track load): the voice has played far past
    // what was written; the next frame writes just ahead of it again.
    for (int i = 0; i < 50; i++)
        vekl_audio_read_block(audio);
    sound_engine_update_from(s, &in, &listener, 1);
    EXPECT_EQ(s->write_pos, lead_of_play());
    run(s, in, 3);
    sound_engine_update_from(s, &in, &listener, 1);
    EXPECT_EQ(s->write_pos, lead_of_play());
}

TEST_F(EngineVoice, FrameUpdateHearsEveryBikeFromTheLastCamera)
{
    BikePtr near_bike = make_bike(), far_bike = make_bike();
    dBodySetPosition(near_bike->frame_body, 0, 0, 0);
    dBodySetPosition(far_bike->frame_body, 49, 0, 0);
    bike_slots[0] = near_bike.get();
    bike_slots[5] = far_bike.get();
    sound_engine_init(&engine_streams[0], near_bike.get());
    sound_engine_init(&engine_streams[5], far_bike.get());
    float pos[3] = {0, 0, 0.5f}, rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, vel[3] = {0, 0, 0};
    memcpy(camera_pos, pos, sizeof pos);
    memcpy(camera_rot, rot, sizeof rot);
    memcpy(camera_vel, vel, sizeof vel);
    sound_engine_update_all(1);
    EXPECT_EQ(engine_streams[0].sound->volume, 32767);
    EXPECT_NEAR(engine_streams[5].sound->volume, 16383, 200) << "49 ft away: about half";
    EXPECT_GT(engine_streams[5].sound->pan, 30000) << "on the camera's right";
    bike_slots[0] = bike_slots[5] = nullptr;
}

// bench_audio.cpp — the software mixer's cost per block, and how much sound the
// mixing thread keeps queued.
//
// Reference: one simulation step, 1/128 s = 7.8125 ms. The counter "of_step" is
// the time to mix one block as a fraction of a step: the recording block (690
// frames at 88320 Hz) and the mixing thread's fragment (344 frames at
// 22050 Hz), each with 40 looping voices of which the budget hears 16.
// The queue run plays 40 voices on SDL's dummy device for 10 s while the main
// thread makes a frame's voice calls every 16 ms; "queued_of_mixahead" is the
// most sound ever queued as a fraction of "sound-mixahead" (125 ms).

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/vekl_audio.h"
#include "platform/vekl_mixer.h"

static const double STEP_SECONDS = 1.0 / 128.0;
static const int VOICES = 40;
static const int VOICE_BYTES = 32768;

static std::vector<unsigned char> engine_like_samples(int seed)
{
    std::vector<unsigned char> d(VOICE_BYTES);
    unsigned r = (unsigned)seed * 2654435761u + 1;
    for (int i = 0; i < VOICE_BYTES; i++) {
        r = r * 1103515245u + 12345u;
        d[i] = (unsigned char)(128 + ((i / (20 + seed)) % 2 ? 60 : -60) + (int)((r >> 16) % 31) - 15);
    }
    return d;
}

struct MixBench {
    VeklMixTarget target{};
    std::vector<int32_t> left, right;
    std::vector<unsigned char> out;

    MixBench(int rate, int frames) : left(frames), right(frames), out(frames * 2)
    {
        target.left_acc = left.data();
        target.right_acc = right.data();
        target.out = out.data();
        target.max_voices = 16;
        target.stereo = 1;
        target.rate = rate;
        target.frames = frames;
        for (int i = 0; i < VOICES; i++) {
            std::vector<unsigned char> d = engine_like_samples(i);
            VeklSound *s = vekl_mixer_sound_create(&target, VOICE_BYTES, d.data(), 0);
            vekl_mixer_set_loop(s, 1);
            vekl_mixer_set_volume(s, 0x2000 + i * 600);
            vekl_mixer_set_pan(s, -0x7000 + i * 0x380);
            vekl_mixer_set_rate(s, 30000 + i * 531);
            vekl_mixer_play(s);
        }
    }
    ~MixBench()
    {
        while (target.voices)
            vekl_mixer_sound_free(target.voices);
    }
};

static void mix_blocks(benchmark::State &state, int rate, int frames)
{
    MixBench bench(rate, frames);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        vekl_mixer_mix(&bench.target);
        benchmark::DoNotOptimize(bench.out.data());
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    double per_block = took.count() / (double)state.iterations();
    state.counters["us_per_block"] = per_block * 1e6;
    state.counters["of_step"] = per_block / STEP_SECONDS;
}

static void BM_MixRecordingBlock690(benchmark::State &state)
{
    mix_blocks(state, 88320, 690);
}
BENCHMARK(BM_MixRecordingBlock690);

static void BM_MixThreadFragment344(benchmark::State &state)
{
    mix_blocks(state, 22050, 344);
}
BENCHMARK(BM_MixThreadFragment344);

// One frame of the engine sound's calls on every voice.
static void frame_voice_calls(const std::vector<VeklSound *> &voices, const std::vector<unsigned char> &fresh,
                              int frame)
{
    const VeklAudioDriver &d = vekl_sdl_audio_driver;
    for (size_t i = 0; i < voices.size(); i++) {
        d.set_rate(voices[i], 20000 + (int)((frame * 37 + i * 101) % 20000));
        d.set_volume(voices[i], (int)((frame * 97 + i * 700) % 0x8000));
        d.set_pan(voices[i], (int)((frame * 211 + i * 900) % 0x10000) - 0x8000);
        int at = d.position(voices[i]);
        d.write(voices[i], 1500, fresh.data(), at + 200);
    }
}

static void BM_QueueHeldWithinMixahead(benchmark::State &state)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const VeklAudioDriver &d = vekl_sdl_audio_driver;
    for (auto _ : state) {
        VeklAudio *audio = d.open(nullptr);
        if (!audio) {
            state.SkipWithError("no SDL audio device");
            return;
        }
        std::vector<VeklSound *> voices;
        for (int i = 0; i < VOICES; i++) {
            std::vector<unsigned char> data = engine_like_samples(i);
            VeklSound *s = d.sound_create(audio, VOICE_BYTES, data.data(), 0);
            d.set_loop(s, 1);
            d.play(s);
            voices.push_back(s);
        }
        std::vector<unsigned char> fresh = engine_like_samples(99);
        double fragment_ms = 1000.0 / 64.0;
        int fragment_bytes = vekl_sdl_audio_fragment_bytes(audio);
        int most = 0;
        auto start = std::chrono::steady_clock::now();
        auto next_frame = start;
        int frame = 0;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            if (std::chrono::steady_clock::now() >= next_frame) {
                frame_voice_calls(voices, fresh, frame++);
                next_frame += std::chrono::milliseconds(16);
            }
            int queued = vekl_sdl_audio_queued_bytes(audio);
            most = queued > most ? queued : most;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        double most_ms = (double)most / fragment_bytes * fragment_ms;
        state.counters["queued_most_ms"] = most_ms;
        state.counters["queued_of_mixahead"] = most_ms / 125.0;
        state.counters["frames"] = frame;
        d.close(audio);
        for (VeklSound *s : voices)
            d.sound_free(s);
    }
}
BENCHMARK(BM_QueueHeldWithinMixahead)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

// Voice calls on the main thread while the mixing thread mixes. Built with
// ThreadSanitizer in CI (label "tsan"): any access the audio lock does not
// cover is reported there; in a plain build it checks that nothing breaks.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/vekl_audio.h"

namespace {

const bool dummy_device = setenv("SDL_AUDIODRIVER", "dummy", 0) == 0;

std::vector<unsigned char> wave(int n)
{
    std::vector<unsigned char> d(n);
    for (int i = 0; i < n; i++)
        d[i] = (unsigned char)((i / 37) % 2 ? 0x30 + i % 50 : 0xC0 + i % 50);
    return d;
}

} // namespace

TEST(AudioThreads, VoiceCallsWhileTheThreadMixes)
{
    const VeklAudioDriver &d = vekl_sdl_audio_driver;
    VeklAudio *audio = d.open(nullptr);
    ASSERT_NE(audio, nullptr);
    std::vector<unsigned char> data = wave(4096), big = wave(5000);
    std::vector<VeklSound *> voices;
    for (int i = 0; i < 12; i++) {
        VeklSound *s = d.sound_create(audio, 4096, data.data(), i % 3 ? 0 : 11025);
        ASSERT_NE(s, nullptr);
        d.set_loop(s, i % 4 != 0);
        d.play(s);
        voices.push_back(s);
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    unsigned r = 12345;
    long calls = 0;
    while (std::chrono::steady_clock::now() < until) {
        r = r * 1103515245u + 12345u;
        size_t k = (r >> 8) % voices.size();
        VeklSound *s = voices[k];
        int v = (int)(r >> 12);
        switch ((r >> 4) % 12) {
        case 0: d.play(s); break;
        case 1: d.stop(s); break;
        case 2: d.set_rate(s, 5000 + v % 60000); break;
        case 3: d.set_volume(s, v % 0x8000); break;
        case 4: d.set_pan(s, v % 0x10000 - 0x8000); break;
        case 5: d.set_loop(s, v & 1); break;
        case 6: {
            int at = d.position(s);
            d.write(s, 500, data.data(), at + 200);
            break;
        }
        case 7: d.write(s, 5000, big.data(), -v % 4096); break;   // more than the ring holds
        case 8: {
            VeklSound *clone = d.sound_clone(s);
            d.play(clone);
            voices.push_back(clone);
            break;
        }
        case 9:
            if (voices.size() > 4) {
                d.sound_free(s);
                voices.erase(voices.begin() + (long)k);
            }
            break;
        case 10:
            if (VeklSound *made = d.sound_create(audio, 1000 + v % 3000, data.data(), 0))
                voices.push_back(made);
            break;
        default: d.update(audio); break;
        }
        calls++;
    }
    EXPECT_GT(calls, 1000);

    // What the race must keep: every voice still there, played once more from
    // its start without looping, is mixed through its data exactly once while
    // the thread runs: it advances, ends, and never starts again by itself.
    while (voices.size() > 12) {   // within the mixer's voice budget
        d.sound_free(voices.back());
        voices.pop_back();
    }
    for (VeklSound *s : voices) {
        d.set_loop(s, 0);
        d.set_rate(s, 22050);
        d.set_volume(s, 0x7FFF);
        d.set_pan(s, 0);
        d.play(s);
    }
    size_t n = voices.size();
    std::vector<int> furthest(n, 0), state(n, 0);   // 0 waiting, 1 playing, 2 ended
    std::vector<bool> restarted(n, false);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    auto all_ended = [&]() {
        for (int st : state)
            if (st != 2)
                return false;
        return true;
    };
    while (std::chrono::steady_clock::now() < deadline && !all_ended()) {
        for (size_t i = 0; i < n; i++) {
            int at = d.position(voices[i]);
            if (state[i] == 2 && at > 0)
                restarted[i] = true;
            else if (at > 0 && at < furthest[i])
                restarted[i] = true;
            else if (at > 0) {
                furthest[i] = at;
                state[i] = 1;
            } else if (state[i] == 1)
                state[i] = 2;
        }
        d.update(audio);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Let the thread mix a while longer: an ended voice stays ended.
    for (int round = 0; round < 50; round++) {
        for (size_t i = 0; i < n; i++)
            if (d.position(voices[i]) > 0)
                restarted[i] = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (size_t i = 0; i < n; i++) {
        EXPECT_GT(furthest[i], 0) << "voice " << i << " was never mixed";
        EXPECT_EQ(state[i], 2) << "voice " << i << " did not end";
        EXPECT_FALSE(restarted[i]) << "voice " << i << " played twice";
    }
    d.close(audio);
    for (VeklSound *s : voices)
        vekl_sound_free(s);
}

TEST(AudioThreads, CloseWhilePlayingJoinsTheThread)
{
    std::vector<unsigned char> data = wave(2000);
    for (int round = 0; round < 5; round++) {
        VeklAudio *audio = vekl_sdl_audio_driver.open(nullptr);
        ASSERT_NE(audio, nullptr);
        VeklSound *s = vekl_sdl_audio_driver.sound_create(audio, 2000, data.data(), 0);
        vekl_sdl_audio_driver.set_loop(s, 1);
        vekl_sdl_audio_driver.play(s);
        vekl_sdl_audio_driver.close(audio);
        EXPECT_EQ(vekl_sdl_audio_driver.play(s), 0) << "the voice outlived its device";
        vekl_sdl_audio_driver.sound_free(s);
    }
}

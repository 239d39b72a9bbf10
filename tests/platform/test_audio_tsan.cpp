// Voice calls on the main thread while the mixing thread mixes. Built with
// ThreadSanitizer in CI (label "tsan"): any access the audio lock does not
// cover is reported there; in a plain build it checks that nothing breaks.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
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
        case 10: voices.push_back(d.sound_create(audio, 1000 + v % 3000, data.data(), 0)); break;
        default: d.update(audio); break;
        }
        calls++;
    }
    EXPECT_GT(calls, 1000);
    EXPECT_GT(vekl_sdl_audio_queued_bytes(audio) + 1, 0);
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

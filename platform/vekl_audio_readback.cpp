// vekl_audio_readback.cpp — the audio driver without a device.
//
// Mixes one stereo 8-bit block whenever the game asks for it, so that the
// game's sound can be recorded in step with the simulation (one block per step).
// Everything runs on the caller's thread: the mixer is used without a lock.

#include "platform/vekl.h"
#include "platform/vekl_mixer.h"

#include <stdlib.h>

struct ReadbackAudio {
    VeklAudio head;
    VeklMixTarget target;
    void *block;   // both accumulators and the output: frames x 10 bytes
};

enum {
    READBACK_MAX_RATE = 1000000,
    READBACK_MAX_FRAMES = 1 << 20,
};

static ReadbackAudio *readback_of(VeklAudio *audio)
{
    return audio && audio->driver == &vekl_readback_audio_driver ? (ReadbackAudio *)audio : nullptr;
}

static VeklAudio *readback_open(VeklDisplay *)
{
    return nullptr;
}

static VeklAudio *readback_open_readback(VeklDisplay *, int rate, int frames)
{
    vekl_log("Opening readback audio...\n");
    if (rate <= 0 || rate > READBACK_MAX_RATE || frames <= 0 || frames > READBACK_MAX_FRAMES) {
        vekl_log("Bad readback format: %d Hz, %d frames\n", rate, frames);
        return nullptr;
    }
    ReadbackAudio *rb = (ReadbackAudio *)calloc(1, sizeof(ReadbackAudio));
    void *block = malloc((size_t)frames * 10);
    if (!rb || !block) {
        vekl_log("Malloc failed\n");
        free(rb);
        free(block);
        return nullptr;
    }
    rb->head.driver = &vekl_readback_audio_driver;
    rb->block = block;
    VeklMixTarget *t = &rb->target;
    t->left_acc = (int32_t *)block;
    t->right_acc = t->left_acc + frames;
    t->out = t->right_acc + frames;
    t->max_voices = vekl_option_int("sound-channels", 16);
    t->stereo = 1;
    t->rate = rate;
    t->frames = frames;
    t->bits16 = 0;
    vekl_log("Audio opened!\n");
    return &rb->head;
}

static void readback_close(VeklAudio *audio)
{
    ReadbackAudio *rb = readback_of(audio);
    if (!rb)
        return;
    vekl_mixer_detach_all(&rb->target);
    free(rb->block);
    free(rb);
}

static int readback_update(VeklAudio *)
{
    return 1;
}

static const unsigned char *readback_read_block(VeklAudio *audio)
{
    ReadbackAudio *rb = readback_of(audio);
    if (!rb)
        return nullptr;
    vekl_mixer_mix(&rb->target);
    return (const unsigned char *)rb->target.out;
}

static VeklSound *readback_sound_create(VeklAudio *audio, int bytes, const unsigned char *samples, int rate)
{
    ReadbackAudio *rb = readback_of(audio);
    if (!rb)
        return nullptr;
    VeklSound *sound = vekl_mixer_sound_create(&rb->target, bytes, samples, rate);
    if (sound) {
        sound->driver = &vekl_readback_audio_driver;
        sound->audio = audio;
    }
    return sound;
}

const VeklAudioDriver vekl_readback_audio_driver = {
    readback_open,
    readback_open_readback,
    readback_close,
    readback_update,
    readback_read_block,
    readback_sound_create,
    vekl_mixer_sound_clone,
    vekl_mixer_sound_free,
    vekl_mixer_play,
    vekl_mixer_stop,
    vekl_mixer_set_rate,
    vekl_mixer_set_volume,
    vekl_mixer_set_pan,
    vekl_mixer_set_loop,
    vekl_mixer_position,
    vekl_mixer_write,
};

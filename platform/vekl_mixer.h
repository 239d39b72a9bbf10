// vekl_mixer.h — the software mixer and the records every audio driver shares.
//
// A driver's state begins with a VeklAudio; a voice of any driver begins with
// a VeklSound, whose mixer fields the system-mixed driver reuses for its own
// settings. Sample data is shared by clones and counted. Inside the platform
// library only: the game sees VeklAudio and VeklSound as opaque handles.

#pragma once

#include <stdint.h>

#include "platform/vekl_audio.h"

enum {
    MIX_LEVELS = 32,
    VEKL_SOUND_MAX_BYTES = 0x0FFFFFFF,
};

// VeklSound flags.
enum {
    SOUND_LOOP = 0x01,
    SOUND_PLAYING = 0x02,   // nodes linked into the level lists
    SOUND_STEREO = 0x04,    // made for a stereo target
    SOUND_RESTART = 0x08,   // play asked for since the last block
    SOUND_ENDED = 0x10,     // stop asked for: silent from the next zero crossing
    SOUND_ENDING = 0x20,    // the data ran out during this block
};

struct VeklAudio {
    const VeklAudioDriver *driver;
};

struct VeklSampleData {
    int refs;
    int length;
    unsigned char *bytes;   // 8-bit unsigned, 0x80 silence
};

struct VeklMixNode {
    VeklSound *voice;
    VeklMixNode *next, *prev;   // in the level list of `level`
    uint32_t position;          // byte index into the data
    uint32_t fraction;          // of a byte, in 1/2^32
    int level;                  // 0..31, this side's loudness
    int current_level;          // the level it sounds at now
};

struct VeklMixList {
    VeklMixNode *head, *tail;
};

struct VeklMixTarget {
    void *out;               // frames x channels samples
    int32_t *left_acc;
    int32_t *right_acc;      // stereo only
    int max_voices;          // most nodes heard per block
    int stereo;
    int rate;                // Hz
    int frames;              // per block
    int bits16;              // signed 16-bit output, else unsigned 8-bit
    VeklMixList left_lists[MIX_LEVELS];
    VeklMixList right_lists[MIX_LEVELS];
    VeklSound *voices;       // every voice made for this target
};

struct VeklSound {
    const VeklAudioDriver *driver;   // the driver that made it
    VeklAudio *audio;                // null once that driver has closed
    VeklSound *prev_voice, *next_voice;
    VeklMixTarget *target;           // mixer voices only; null once closed
    VeklMixNode left, right;
    int mixer_rate;
    int sound_rate;
    int volume;
    int pan;
    int flags;
    VeklSampleData *data;
};

// A zeroed target is empty; the driver fills in its buffers and format.
VeklSound *vekl_mixer_sound_create(VeklMixTarget *target, int bytes, const unsigned char *samples, int rate);
VeklSound *vekl_mixer_sound_clone(VeklSound *sound);
void vekl_mixer_sound_free(VeklSound *sound);
int vekl_mixer_play(VeklSound *sound);
int vekl_mixer_stop(VeklSound *sound);
int vekl_mixer_set_rate(VeklSound *sound, int hz);
int vekl_mixer_set_volume(VeklSound *sound, int volume);
int vekl_mixer_set_pan(VeklSound *sound, int pan);
int vekl_mixer_set_loop(VeklSound *sound, int on);
int vekl_mixer_position(VeklSound *sound);
int vekl_mixer_write(VeklSound *sound, int bytes, const unsigned char *samples, int offset);
// Fills target->out with one block.
void vekl_mixer_mix(VeklMixTarget *target);
// Cuts every voice loose from a target that is going away; the voices stay
// allocated (only freeing them is accepted afterwards).
void vekl_mixer_detach_all(VeklMixTarget *target);

// The contribution of sample byte u at level 0..31.
int vekl_mixer_level_value(int level, int u);

VeklSampleData *vekl_sample_data_make(int length);
void vekl_sample_data_release(VeklSampleData *data);
// Copies into the data as a ring: a count above the length keeps its last
// length bytes; any offset, negative too, is taken modulo the length.
int vekl_sample_ring_write(VeklSampleData *data, int bytes, const unsigned char *samples, int offset);

// Sets or clears SOUND_LOOP, where every driver keeps a voice's loop setting.
void vekl_sound_set_loop_flag(VeklSound *sound, int on);

void vekl_voice_list_add(VeklSound **head, VeklSound *sound);
void vekl_voice_list_remove(VeklSound **head, VeklSound *sound);

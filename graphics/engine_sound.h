// engine_sound.h — every rider's synthesised engine voice.
//
// Each rider slot owns one looping 8-bit voice of 32768 samples. Once per drawn
// frame the synthesis fills the voice up to 0.1 s ahead of its play position
// with firing cycles of the bike's engine (a wave table per engine kind, the
// throttle's level, random weak firings under light load, eight exhaust
// echoes) and sets the voice's rate (Doppler against the camera), volume
// (distance) and pan (the camera's right axis).

#pragma once

#include <stdint.h>

#include "bike/bike.h"
#include "bike/race_values.h"
#include "platform/vekl_audio.h"

enum {
    ENGINE_RING_SAMPLES = 32768,
    ENGINE_WAVE_SAMPLES = 1024,
    ENGINE_ECHO_TAPS = 8,
    ENGINE_LEAD_SAMPLES = 4410,        // 0.1 s at 44100 Hz
    ENGINE_MAX_FRAME_SAMPLES = 8820,
    ENGINE_START_WRITE_POS = 11025,
};

#define SPEED_OF_SOUND 1140.63f        // ft/s
#define ENGINE_OUTPUT_RATE 44100

struct EngineProfile {
    float wave[ENGINE_WAVE_SAMPLES];   // one firing cycle
    float echo_gain;
    float firings_per_rev;
    float load_lo, load_hi;
    float level_lo, level_hi;
    int tap_offset[ENGINE_ECHO_TAPS];
};

struct EngineSoundStream {
    VeklSound *sound;                  // null without audio
    const EngineProfile *profile;
    float ring[ENGINE_RING_SAMPLES];   // index = position in the voice's buffer
    float level;
    float pitch_hz;
    float rev_limit_rpm;
    float gain;                        // demo playback sets 0 for an ended demo rider
    int write_pos;
    uint32_t phase;                    // 24-bit fixed point, 1 << 24 = one cycle
    int cycles;
    int weak_cycle;
    uint32_t random_state;             // the weak firings' and pitch jitter's own generator
};

// What the synthesis reads from a bike each frame.
struct EngineSoundInput {
    float rpm;
    float throttle;                    // 0..1
    float torque;                      // engine load, lbf ft
    float position[3];                 // frame body, world
    float velocity[3];
};

// Where the voice is heard from.
struct EngineListener {
    float position[3];
    float rotation[9];                 // rows; column 0 is the right axis
    float velocity[3];
};

extern EngineSoundStream engine_streams[MAX_RIDERS];
// Built by sound_engine_build_profiles, on the first synthesis call.
extern EngineProfile four_stroke_profile;
extern EngineProfile two_stroke_profile;

// The audio the voices are made on; the front end sets it after opening audio
// and clears it before closing. Null: no voices, the updates do nothing.
void sound_engine_set_audio(VeklAudio *audio);
// The engine load read by the synthesis; until the drivetrain exports one,
// the load is 0 (a half-loaded engine).
extern float (*sound_engine_torque_hook)(const Bike *bike);

// Resets the stream for a new bike (or none) and makes its voice when audio is open.
void sound_engine_init(EngineSoundStream *stream, const Bike *bike);
// Once per drawn frame for a slot with a bike and a voice; volume 0..1 is the
// frame loop's factor. Hears the bike from the last drawn camera.
void sound_engine_update(const Bike *bike, EngineSoundStream *stream, int slot, float volume);
// The frame loop's call: every slot with a bike and a voice.
void sound_engine_update_all(float volume);
// Frees the stream's voice (the slot's reset).
void sound_engine_free(EngineSoundStream *stream);
// The same with the bike's values and the listener given.
void sound_engine_update_from(EngineSoundStream *stream, const EngineSoundInput *in,
                              const EngineListener *listener, float volume);
void sound_engine_read_bike(const Bike *bike, EngineSoundInput *in);

// Synthesises n samples at write_pos into the ring (no voice call).
void sound_engine_synthesise(EngineSoundStream *stream, const EngineSoundInput *in, int n);
// The Doppler factor of a source at p moving at v heard at the listener.
float sound_engine_doppler(const EngineListener *listener, const float p[3], const float v[3]);
// Builds the two profiles' wave tables (once).
void sound_engine_build_profiles(void);

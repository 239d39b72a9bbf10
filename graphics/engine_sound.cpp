// engine_sound.cpp — the per-rider engine voices.
//
// The ring mirrors the voice's 32768 bytes: synthesis writes just ahead of the
// play position, so the lead is measured in samples, not in time. A frame that
// finds the play position run past what was written (a stall, such as a track
// load) starts again just behind the play position instead of filling the
// stale stretch the voice has already played. The Doppler factor is kept
// within 1/8..8 and every stream draws its random numbers from its own seeded
// generator, so a bike sounds the same in every run.

#include "graphics/engine_sound.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "bike/bike_controls.h"
#include "graphics/view.h"

EngineSoundStream engine_streams[MAX_RIDERS];
EngineProfile four_stroke_profile;
EngineProfile two_stroke_profile;
float (*sound_engine_torque_hook)(const Bike *bike);

static VeklAudio *engine_audio;
static bool profiles_built;
static unsigned char sample_bytes[ENGINE_RING_SAMPLES];   // shared conversion buffer

static const float FOUR_STROKE_SHIFTS[ENGINE_ECHO_TAPS] = {
    0, 0.0002f, 0.00041f, 0.00063f, 0.00086f, 0.0011f, 0.00135f, 0.00161f};
static const float TWO_STROKE_SHIFTS[ENGINE_ECHO_TAPS] = {
    0, 0.0001f, 0.00021f, 0.00033f, 0.00046f, 0.0006f, 0.00075f, 0.00091f};

void sound_engine_set_audio(VeklAudio *audio)
{
    engine_audio = audio;
}

static void profile_taps(EngineProfile *p, float pipe_length, const float *shifts)
{
    for (int k = 0; k < ENGINE_ECHO_TAPS; k++)
        p->tap_offset[k] = ENGINE_RING_SAMPLES -
                           (int)((2 * pipe_length / SPEED_OF_SOUND - shifts[k]) * ENGINE_OUTPUT_RATE);
}

void sound_engine_build_profiles(void)
{
    if (profiles_built)
        return;
    const float pi = 3.14159265358979f;
    for (int i = 0; i < ENGINE_WAVE_SAMPLES; i++) {
        float x = (float)i * 0.0009775171f;
        float body = (fabsf(sinf(3 * pi * x + 0.5246f)) - 0.5f) * 0.5f;
        float four = body, two = 0;
        if (x < 0.25f) {
            four += sinf(16 * pi * x) * (1 - 4 * x);
            two = (1 - 4 * x) * sinf(8 * pi * x);
        }
        four_stroke_profile.wave[i] = four;
        two_stroke_profile.wave[i] = two;
    }
    four_stroke_profile.echo_gain = -0.85f;
    four_stroke_profile.firings_per_rev = 0.5f;
    four_stroke_profile.load_lo = -2.5f;
    four_stroke_profile.load_hi = 2.5f;
    four_stroke_profile.level_lo = 0.5f;
    four_stroke_profile.level_hi = 1.0f;
    profile_taps(&four_stroke_profile, 5.0f, FOUR_STROKE_SHIFTS);
    two_stroke_profile.echo_gain = 0.75f;
    two_stroke_profile.firings_per_rev = 1.0f;
    two_stroke_profile.load_lo = -3.5f;
    two_stroke_profile.load_hi = 3.5f;
    two_stroke_profile.level_lo = 0.75f;
    two_stroke_profile.level_hi = 1.0f;
    profile_taps(&two_stroke_profile, 3.2f, TWO_STROKE_SHIFTS);
    profiles_built = true;
}

// 0..32767, like the C library's rand(), from the stream's own state.
static int engine_random(EngineSoundStream *s)
{
    s->random_state = s->random_state * 214013u + 2531011u;
    return (int)((s->random_state >> 16) & 0x7FFF);
}

void sound_engine_init(EngineSoundStream *stream, const Bike *bike)
{
    sound_engine_build_profiles();
    stream->sound = nullptr;
    if (engine_audio) {
        memset(sample_bytes, 128, sizeof sample_bytes);
        stream->sound = vekl_sound_create(engine_audio, ENGINE_RING_SAMPLES, sample_bytes, 0);
        if (stream->sound) {
            vekl_sound_set_loop(stream->sound, 1);
            vekl_sound_set_volume(stream->sound, 0);
            vekl_sound_play(stream->sound);
        }
    }
    memset(stream->ring, 0, sizeof stream->ring);
    stream->level = 0;
    stream->phase = 0;
    stream->write_pos = ENGINE_START_WRITE_POS;
    stream->cycles = 0;
    stream->weak_cycle = 0;
    stream->pitch_hz = 10;
    stream->gain = 1;
    long index = stream - engine_streams;
    stream->random_state = 1u + (uint32_t)(index >= 0 && index < MAX_RIDERS ? index : 0);
    if (bike) {
        stream->profile = bike_is_two_stroke(bike) ? &two_stroke_profile : &four_stroke_profile;
        stream->rev_limit_rpm = bike_get_rev_limit(bike);
    } else {
        stream->profile = &four_stroke_profile;
        stream->rev_limit_rpm = 12750;
    }
}

static uint32_t phase_step(float pitch_hz)
{
    return (uint32_t)lrintf(pitch_hz * 2.2675737e-05f * 16777216.0f);
}

static float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// The end of one firing cycle: the next cycle's level, weakness and pitch.
static void engine_next_cycle(EngineSoundStream *s, const EngineSoundInput *in)
{
    const EngineProfile *p = s->profile;
    // A non-finite input would stay in the ring for good through the echoes.
    float throttle = isfinite(in->throttle) ? clampf(in->throttle, 0, 1) : 0;
    float torque = isfinite(in->torque) ? in->torque : 0;
    s->level = p->level_lo + (p->level_hi - p->level_lo) * throttle;
    s->cycles++;
    float t = clampf((torque - p->load_lo) / (p->load_hi - p->load_lo), 0, 1);
    int r1 = engine_random(s);
    int r2 = engine_random(s);
    s->weak_cycle = t < (float)r1 / 32767.0f;
    s->pitch_hz = ((float)r2 / 32767.0f + 32) * 0.03125f * in->rpm * p->firings_per_rev / 60;
    if (!(s->pitch_hz >= 20))   // also catches a non-finite rpm
        s->pitch_hz = 20;
}

enum { ENGINE_BLOCK = 128 };   // below the shortest echo delay (207 samples)

// Sums the echo taps of count samples from ring index at: every tap lies at
// least one block back, so none of them is written by the block itself.
static void engine_echoes(const float *__restrict ring, const int *taps, unsigned at, int count,
                          float *__restrict out)
{
    const unsigned mask = ENGINE_RING_SAMPLES - 1;
    const float *t[ENGINE_ECHO_TAPS];
    bool contiguous = true;
    for (int k = 0; k < ENGINE_ECHO_TAPS; k++) {
        unsigned base = (at + (unsigned)taps[k]) & mask;
        contiguous = contiguous && base + ENGINE_BLOCK <= ENGINE_RING_SAMPLES;
        t[k] = ring + base;
    }
    if (contiguous) {
        // a fixed count and one store a sample, so the compiler uses vector adds
        for (int j = 0; j < ENGINE_BLOCK; j++)
            out[j] = ((t[0][j] + t[1][j]) + (t[2][j] + t[3][j])) +
                     ((t[4][j] + t[5][j]) + (t[6][j] + t[7][j]));
        return;
    }
    for (int j = 0; j < count; j++) {
        float sum = 0;
        for (int k = 0; k < ENGINE_ECHO_TAPS; k++)
            sum += ring[(at + (unsigned)taps[k] + (unsigned)j) & mask];
        out[j] = sum;
    }
}

// The stream's state stays in locals: the ring writes cannot then force the
// phase, level and position back through memory every sample.
void sound_engine_synthesise(EngineSoundStream *s, const EngineSoundInput *in, int n)
{
    sound_engine_build_profiles();
    if (!s->profile)
        s->profile = &four_stroke_profile;
    const EngineProfile *p = s->profile;
    const float *wave = p->wave;
    float *ring = s->ring;
    const float echo_scale = p->echo_gain * 0.125f;
    const unsigned mask = ENGINE_RING_SAMPLES - 1;
    uint32_t phase = s->phase, inc = phase_step(s->pitch_hz);
    unsigned at = (unsigned)s->write_pos & mask;
    float a = fminf(s->level, s->weak_cycle ? 0.25f : 1.0f);
    float echo[ENGINE_BLOCK];
    for (int done = 0; done < n;) {
        // blocks never cross the ring's end, so each one is one stretch of the ring
        int count = n - done < ENGINE_BLOCK ? n - done : ENGINE_BLOCK;
        if ((int)(ENGINE_RING_SAMPLES - at) < count)
            count = (int)(ENGINE_RING_SAMPLES - at);
        engine_echoes(ring, p->tap_offset, at, count, echo);
        float *dst = ring + at;
        for (int j = 0; j < count;) {
            // samples until this firing cycle ends, the ending one included
            uint32_t to_end = inc ? ((1u << 24) - phase + inc - 1) / inc : (uint32_t)count;
            int run = (uint32_t)(count - j) < to_end ? count - j : (int)to_end;
            for (int r = 0; r < run; r++, j++) {
                dst[j] = a * wave[(phase >> 14) & (ENGINE_WAVE_SAMPLES - 1)] + echo[j] * echo_scale;
                phase += inc;
            }
            if (phase >= (1u << 24)) {
                phase -= 1u << 24;
                engine_next_cycle(s, in);
                inc = phase_step(s->pitch_hz);
                a = fminf(s->level, s->weak_cycle ? 0.25f : 1.0f);
            }
        }
        at = (at + (unsigned)count) & mask;
        done += count;
    }
    s->phase = phase;
    s->write_pos = (int)at;
}

// Nearest integer, ties to even (the default rounding), for |v| < 2^22.
static inline int round_even(float v)
{
    float shifted = v + 12582912.0f;   // 1.5 x 2^23: the fraction rounds away
    return (int)(shifted - 12582912.0f);
}

// One byte per sample: s x 127 + 127 rounded (ties to even) into 0..255.
// A fixed-count inner loop over whole blocks lets the compiler use vector code.
static void engine_to_bytes(const float *__restrict ring, unsigned start, int n,
                            unsigned char *__restrict out)
{
    const unsigned mask = ENGINE_RING_SAMPLES - 1;
    for (int done = 0; done < n; done += ENGINE_BLOCK) {
        int count = n - done < ENGINE_BLOCK ? n - done : ENGINE_BLOCK;
        unsigned at = (start + (unsigned)done) & mask;
        if (count == ENGINE_BLOCK && at + ENGINE_BLOCK <= ENGINE_RING_SAMPLES) {
            const float *src = ring + at;
            unsigned char *dst = out + done;
            for (int j = 0; j < ENGINE_BLOCK; j++) {
                float v = std::min(std::max(src[j] * 127 + 127, 0.0f), 255.0f);
                dst[j] = (unsigned char)(int)(v + 12582912.0f - 12582912.0f);
            }
        } else {
            for (int j = 0; j < count; j++) {
                float v = ring[(at + (unsigned)j) & mask] * 127 + 127;
                v = v > 0 ? v : 0;
                v = v < 255 ? v : 255;
                out[done + j] = (unsigned char)round_even(v);
            }
        }
    }
}

static void engine_write_voice(EngineSoundStream *s, int n)
{
    unsigned start = (unsigned)(s->write_pos - n) & (ENGINE_RING_SAMPLES - 1);
    engine_to_bytes(s->ring, start, n, sample_bytes);
    vekl_sound_write(s->sound, n, sample_bytes, (int)start);
}

static float dot3(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

float sound_engine_doppler(const EngineListener *l, const float p[3], const float v[3])
{
    float d[3] = {l->position[0] - p[0], l->position[1] - p[1], l->position[2] - p[2]};
    float dd = dot3(d, d);
    if (!(dd >= 1.0f / 1024) || !isfinite(dd))
        return 1;
    float len = sqrtf(dd);
    float u[3] = {d[0] / len, d[1] / len, d[2] / len};
    float num = 1 - dot3(l->velocity, u) / SPEED_OF_SOUND;
    float den = 1 - dot3(v, u) / SPEED_OF_SOUND;
    if (!isfinite(num) || !isfinite(den))
        return 1;
    if (den <= 0)   // the source outruns its own sound toward the listener
        return 8;
    return clampf(num / den, 0.125f, 8);
}

void sound_engine_read_bike(const Bike *bike, EngineSoundInput *in)
{
    in->rpm = bike->engine_speed * 9.549296f;
    in->throttle = bike_get_throttle(bike);
    in->torque = sound_engine_torque_hook ? sound_engine_torque_hook(bike) : 0;
    dBodyID frame = bike_get_frame_body(bike);
    const dReal *pos = dBodyGetPosition(frame);
    const dReal *vel = dBodyGetLinearVel(frame);
    for (int i = 0; i < 3; i++) {
        in->position[i] = (float)pos[i];
        in->velocity[i] = (float)vel[i];
    }
}

// Samples to synthesise this frame; moves write_pos up to the play position
// when the voice has played past what was written.
static int engine_samples_needed(EngineSoundStream *s)
{
    int play = vekl_sound_position(s->sound) & (ENGINE_RING_SAMPLES - 1);
    int n = (play + ENGINE_RING_SAMPLES + ENGINE_LEAD_SAMPLES - s->write_pos) &
            (ENGINE_RING_SAMPLES - 1);
    if (n > ENGINE_MAX_FRAME_SAMPLES) {
        s->write_pos = play;
        n = ENGINE_LEAD_SAMPLES;
    }
    return n;
}

void sound_engine_update_from(EngineSoundStream *s, const EngineSoundInput *in,
                              const EngineListener *l, float volume)
{
    if (!s->sound)
        return;
    sound_engine_build_profiles();
    int n = engine_samples_needed(s);
    if (n > 0) {
        sound_engine_synthesise(s, in, n);
        engine_write_voice(s, n);
    }
    float factor = sound_engine_doppler(l, in->position, in->velocity);
    vekl_sound_set_rate(s->sound, (int)clampf(factor * ENGINE_OUTPUT_RATE, 100, 1000000));

    float d[3] = {l->position[0] - in->position[0], l->position[1] - in->position[1],
                  l->position[2] - in->position[2]};
    float dd = dot3(d, d);
    bool apart = dd >= 1.0f / 1024 && isfinite(dd);
    float len = apart ? sqrtf(dd) : 0;
    float atten = fmaxf(1, (len - 1) * 0.020833334f + 1);
    float vol = clampf(volume * s->gain * 32767 / atten, 0, 32767);
    vekl_sound_set_volume(s->sound, isfinite(vol) ? (int)vol : 0);
    float pan = 0;
    if (apart) {
        float right[3] = {l->rotation[0], l->rotation[3], l->rotation[6]};
        pan = -(dot3(d, right) / len);
        pan = clampf(pan, -1, 1);
    }
    vekl_sound_set_pan(s->sound, (int)(pan * 32767));
}

void sound_engine_update(const Bike *bike, EngineSoundStream *stream, int slot, float volume)
{
    (void)slot;
    if (!bike || !stream->sound)
        return;
    EngineSoundInput in;
    sound_engine_read_bike(bike, &in);
    EngineListener l;
    memcpy(l.position, camera_pos, sizeof l.position);
    memcpy(l.rotation, camera_rot, sizeof l.rotation);
    memcpy(l.velocity, camera_vel, sizeof l.velocity);
    sound_engine_update_from(stream, &in, &l, volume);
}

void sound_engine_update_all(float volume)
{
    for (int slot = 0; slot < MAX_RIDERS; slot++)
        if (bike_slots[slot] && engine_streams[slot].sound)
            sound_engine_update(bike_slots[slot], &engine_streams[slot], slot, volume);
}

void sound_engine_free(EngineSoundStream *stream)
{
    if (stream->sound)
        vekl_sound_free(stream->sound);
    stream->sound = nullptr;
}

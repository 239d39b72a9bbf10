// vekl_audio_openal.cpp — the audio driver where the system mixes the voices.
//
// Every voice is one OpenAL source; the system does rate, level and mixing.
// Volume and pan become millibels on the same curve as the rest of the game's
// sound: the gain follows the volume, the pan places the source on a half
// circle in front of the listener. A voice's data is a ring that the game may
// rewrite while it plays, so it is streamed: short buffers are filled from the
// ring and queued a little ahead of the play cursor, never further ahead than
// the game writes. Main thread only; the queues are topped up by the update.

#include "platform/vekl.h"
#include "platform/vekl_mixer.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

enum {
    STREAM_BUFFERS = 8,
    STREAM_FRAGMENT = 512,    // bytes: at most 4096 bytes queued ahead
    DEFAULT_RATE = 22050,
    MIN_FREQUENCY = 100,
    MAX_FREQUENCY = 200000,
    MILLIBEL_SILENT = -10000,
};

struct AlAudio {
    VeklAudio head;
    ALCdevice *device;
    ALCcontext *context;
    VeklSound *voices;
};

struct AlVoice {
    VeklSound sound;   // first: settings, data and ownership
    ALuint source;
    ALuint buffers[STREAM_BUFFERS];   // a ring: `count` queued from `first`
    int start[STREAM_BUFFERS];        // data offset of each queued buffer
    int length[STREAM_BUFFERS];
    int first, count;
    int base_rate;        // frequency of the buffers
    int rate_control;     // made with rate 0: the game sets the rate
    int next;             // next data byte to queue, -1 when the data is done
    int looping;          // the loop flag taken at play
    int streaming;        // played and not yet played out or stopped
    int cursor;           // play cursor when nothing is queued
};

static AlAudio *al_instance;

static AlAudio *al_of(VeklAudio *audio)
{
    return al_instance && audio == &al_instance->head ? al_instance : nullptr;
}

static AlVoice *voice_of(VeklSound *sound)
{
    return sound && al_of(sound->audio) ? (AlVoice *)sound : nullptr;
}

static int al_ok(void)
{
    return alGetError() == AL_NO_ERROR;
}

// ---- millibels ----------------------------------------------------------------

struct MillibelTable {
    short value[1025];
    MillibelTable()
    {
        value[0] = MILLIBEL_SILENT;
        for (int k = 1; k < 1024; k++)
            value[k] = (short)(2000.0 * log10(k / 1024.0));
        value[1024] = 0;
    }
};

int vekl_openal_millibels(int x)
{
    static const MillibelTable table;
    if (x < 0)
        return MILLIBEL_SILENT;
    if (x > 0x7FFF)
        return 0;
    const short *t = table.value;
    int k = x >> 5;
    return t[k] + (((t[k + 1] - t[k]) * (x & 31)) >> 5);
}

// A centred voice is set at half the volume, a fully panned one at nearly all.
void vekl_openal_levels(int volume, int pan, int *volume_mb, int *pan_mb)
{
    *pan_mb = pan < 0 ? vekl_openal_millibels(0x7FFF + pan) : -vekl_openal_millibels(0x7FFF - pan);
    int64_t side = abs(pan) / 2 + 0x4000;
    *volume_mb = vekl_openal_millibels((int)(side * volume / 0x8000));
}

static float millibel_gain(int mb)
{
    return mb <= MILLIBEL_SILENT ? 0.0f : powf(10.0f, (float)mb / 2000.0f);
}

static int al_apply_levels(AlVoice *v)
{
    int volume_mb, pan_mb;
    vekl_openal_levels(v->sound.volume, v->sound.pan, &volume_mb, &pan_mb);
    // A negative pan quietens the right side, a positive one the left.
    float left = pan_mb > 0 ? millibel_gain(-pan_mb) : 1.0f;
    float right = pan_mb < 0 ? millibel_gain(pan_mb) : 1.0f;
    float x = right - left;
    alGetError();
    alSourcef(v->source, AL_GAIN, millibel_gain(volume_mb));
    alSource3f(v->source, AL_POSITION, x, 0.0f, -sqrtf(1.0f - x * x));
    return al_ok();
}

// ---- streaming --------------------------------------------------------------

static void al_voice_unqueue_processed(AlVoice *v)
{
    ALint processed = 0;
    alGetSourcei(v->source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0 && v->count > 0; processed--) {
        ALuint buffer = v->buffers[v->first];
        alSourceUnqueueBuffers(v->source, 1, &buffer);
        v->cursor = (v->start[v->first] + v->length[v->first]) % v->sound.data->length;
        v->first = (v->first + 1) % STREAM_BUFFERS;
        v->count--;
    }
}

static void al_voice_fill(AlVoice *v)
{
    const VeklSampleData *data = v->sound.data;
    while (v->count < STREAM_BUFFERS && v->next >= 0) {
        int slot = (v->first + v->count) % STREAM_BUFFERS;
        int length = data->length - v->next < STREAM_FRAGMENT ? data->length - v->next : STREAM_FRAGMENT;
        alBufferData(v->buffers[slot], AL_FORMAT_MONO8, data->bytes + v->next, length, v->base_rate);
        alSourceQueueBuffers(v->source, 1, &v->buffers[slot]);
        v->start[slot] = v->next;
        v->length[slot] = length;
        v->count++;
        v->next += length;
        if (v->next >= data->length)
            v->next = v->looping ? 0 : -1;
    }
}

// Tops up the queue; a source that ran dry is started again, one whose data
// is done has played out.
static void al_voice_service(AlVoice *v)
{
    if (!v->streaming)
        return;
    al_voice_unqueue_processed(v);
    al_voice_fill(v);
    ALint state = AL_STOPPED;
    alGetSourcei(v->source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) {
        if (v->count > 0)
            alSourcePlay(v->source);
        else
            v->streaming = 0;
    }
}

static void al_voice_clear(AlVoice *v)
{
    alSourceStop(v->source);
    alSourcei(v->source, AL_BUFFER, 0);
    v->first = 0;
    v->count = 0;
    v->streaming = 0;
}

static int al_voice_cursor(AlVoice *v)
{
    if (!v->streaming)
        return v->cursor;
    al_voice_unqueue_processed(v);
    ALint offset = 0;
    alGetSourcei(v->source, AL_BYTE_OFFSET, &offset);
    for (int i = 0; i < v->count; i++) {
        int slot = (v->first + i) % STREAM_BUFFERS;
        if (offset < v->length[slot])
            return v->start[slot] + offset;
        offset -= v->length[slot];
    }
    return v->cursor;
}

// ---- driver -----------------------------------------------------------------

static VeklAudio *al_open(VeklDisplay *)
{
    if (al_instance)
        return nullptr;
    ALCdevice *device = alcOpenDevice(nullptr);
    if (!device)
        return nullptr;
    // Plain stereo panning, the same on headphones and speakers.
    ALCint attributes[] = {ALC_HRTF_SOFT, ALC_FALSE, 0};
    int hrtf = alcIsExtensionPresent(device, "ALC_SOFT_HRTF");
    ALCcontext *context = alcCreateContext(device, hrtf ? attributes : nullptr);
    AlAudio *a = (AlAudio *)calloc(1, sizeof(AlAudio));
    if (!context || !a || !alcMakeContextCurrent(context)) {
        free(a);
        if (context)
            alcDestroyContext(context);
        alcCloseDevice(device);
        return nullptr;
    }
    a->head.driver = &vekl_openal_audio_driver;
    a->device = device;
    a->context = context;
    al_instance = a;
    return &a->head;
}

static void al_voice_release(AlVoice *v)
{
    al_voice_clear(v);
    alDeleteSources(1, &v->source);
    alDeleteBuffers(STREAM_BUFFERS, v->buffers);
}

static void al_close(VeklAudio *audio)
{
    AlAudio *a = al_of(audio);
    if (!a)
        return;
    while (VeklSound *sound = a->voices) {
        al_voice_release((AlVoice *)sound);
        vekl_voice_list_remove(&a->voices, sound);
        sound->audio = nullptr;
    }
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(a->context);
    alcCloseDevice(a->device);
    free(a);
    al_instance = nullptr;
}

static VeklAudio *al_open_readback(VeklDisplay *, int, int)
{
    return nullptr;
}

static int al_update(VeklAudio *audio)
{
    AlAudio *a = al_of(audio);
    if (!a)
        return 0;
    for (VeklSound *sound = a->voices; sound; sound = sound->next_voice)
        al_voice_service((AlVoice *)sound);
    return 1;
}

static const unsigned char *al_read_block(VeklAudio *)
{
    return nullptr;
}

static AlVoice *al_voice_new(AlAudio *a, VeklSampleData *data)
{
    AlVoice *v = (AlVoice *)calloc(1, sizeof(AlVoice));
    if (!v)
        return nullptr;
    alGetError();
    alGenSources(1, &v->source);
    if (!al_ok()) {
        free(v);
        return nullptr;
    }
    alGenBuffers(STREAM_BUFFERS, v->buffers);
    if (!al_ok()) {
        alDeleteSources(1, &v->source);
        free(v);
        return nullptr;
    }
    alSourcei(v->source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(v->source, AL_ROLLOFF_FACTOR, 0.0f);
    v->sound.driver = &vekl_openal_audio_driver;
    v->sound.audio = &a->head;
    v->sound.data = data;
    data->refs++;
    v->next = -1;
    vekl_voice_list_add(&a->voices, &v->sound);
    return v;
}

static VeklSound *al_sound_create(VeklAudio *audio, int bytes, const unsigned char *samples, int rate)
{
    AlAudio *a = al_of(audio);
    if (!a || bytes <= 0 || !samples || rate < 0 || (rate && (rate < MIN_FREQUENCY || rate > MAX_FREQUENCY)))
        return nullptr;
    VeklSampleData *data = vekl_sample_data_make(bytes);
    if (!data)
        return nullptr;
    memcpy(data->bytes, samples, (size_t)bytes);
    AlVoice *v = al_voice_new(a, data);
    vekl_sample_data_release(data);
    if (!v)
        return nullptr;
    v->base_rate = rate ? rate : DEFAULT_RATE;
    v->rate_control = rate == 0;
    v->sound.mixer_rate = v->base_rate;
    v->sound.sound_rate = v->base_rate;
    v->sound.volume = 0x7FFF;
    v->sound.pan = 0;
    al_apply_levels(v);
    return &v->sound;
}

static VeklSound *al_sound_clone(VeklSound *sound)
{
    AlVoice *source = voice_of(sound);
    if (!source)
        return nullptr;
    AlVoice *v = al_voice_new(al_of(sound->audio), sound->data);
    if (!v)
        return nullptr;
    v->base_rate = source->base_rate;
    v->rate_control = source->rate_control;
    v->sound.mixer_rate = source->sound.mixer_rate;
    v->sound.sound_rate = source->sound.sound_rate;
    v->sound.volume = source->sound.volume;
    v->sound.pan = source->sound.pan;
    v->sound.flags = source->sound.flags & SOUND_LOOP;
    alSourcef(v->source, AL_PITCH, (float)v->sound.sound_rate / (float)v->base_rate);
    al_apply_levels(v);
    return &v->sound;
}

static void al_sound_free(VeklSound *sound)
{
    if (!sound)
        return;
    AlAudio *a = al_of(sound->audio);
    if (a) {   // else the device has closed and took the source with it
        al_voice_release((AlVoice *)sound);
        vekl_voice_list_remove(&a->voices, sound);
    }
    vekl_sample_data_release(sound->data);
    free((AlVoice *)sound);
}

static int al_play(VeklSound *sound)
{
    AlVoice *v = voice_of(sound);
    if (!v)
        return 0;
    al_voice_clear(v);
    alGetError();
    v->next = 0;
    v->cursor = 0;
    v->looping = (sound->flags & SOUND_LOOP) != 0;
    v->streaming = 1;
    al_voice_fill(v);
    alSourcePlay(v->source);
    return al_ok();
}

static int al_stop(VeklSound *sound)
{
    AlVoice *v = voice_of(sound);
    if (!v)
        return 0;
    v->cursor = al_voice_cursor(v);
    alGetError();
    al_voice_clear(v);
    return al_ok();
}

// Only a voice made with rate 0 has its rate set; 0 puts back the first rate.
static int al_set_rate(VeklSound *sound, int hz)
{
    AlVoice *v = voice_of(sound);
    if (!v || !v->rate_control)
        return 0;
    if (hz == 0)
        hz = v->base_rate;
    if (hz < MIN_FREQUENCY || hz > MAX_FREQUENCY)
        return 0;
    sound->sound_rate = hz;
    alGetError();
    alSourcef(v->source, AL_PITCH, (float)hz / (float)v->base_rate);
    return al_ok();
}

static int al_set_volume(VeklSound *sound, int volume)
{
    AlVoice *v = voice_of(sound);
    if (!v)
        return 0;
    sound->volume = volume;
    return al_apply_levels(v);
}

static int al_set_pan(VeklSound *sound, int pan)
{
    AlVoice *v = voice_of(sound);
    if (!v)
        return 0;
    sound->pan = pan < -0x7FFF ? -0x7FFF : pan > 0x7FFF ? 0x7FFF : pan;
    return al_apply_levels(v);
}

static int al_set_loop(VeklSound *sound, int on)
{
    if (!voice_of(sound))
        return 0;
    vekl_sound_set_loop_flag(sound, on);
    return 1;
}

static int al_position(VeklSound *sound)
{
    AlVoice *v = voice_of(sound);
    return v ? al_voice_cursor(v) : 0;
}

// The new bytes reach the device as their part of the ring is queued.
static int al_write(VeklSound *sound, int bytes, const unsigned char *samples, int offset)
{
    if (!voice_of(sound))
        return 0;
    return vekl_sample_ring_write(sound->data, bytes, samples, offset);
}

const VeklAudioDriver vekl_openal_audio_driver = {
    al_open,
    al_open_readback,
    al_close,
    al_update,
    al_read_block,
    al_sound_create,
    al_sound_clone,
    al_sound_free,
    al_play,
    al_stop,
    al_set_rate,
    al_set_volume,
    al_set_pan,
    al_set_loop,
    al_position,
    al_write,
};

// vekl_mixer.cpp — the software mixer.
//
// Mixes 8-bit mono voices into one block of 8- or 16-bit, mono or stereo
// output, in integers only. Each side of a voice is a node that sounds at one of
// 32 levels; a table turns a sample byte into its contribution at a level, so a
// heard node costs one lookup and one add per frame. Nodes sit in the level list
// of their level: a block walks from level 31 down, so the loudest nodes are
// heard first, up to the target's voice budget; the rest only move on. A level
// change waits for the wave to cross the midpoint, so nothing clicks. The right
// node only sounds: after every block it takes the left node's position.
//
// Not thread-safe: a driver that mixes on its own thread locks around every call.

#include "platform/vekl_mixer.h"

#include <stdlib.h>
#include <string.h>

struct LevelTable {
    signed char value[MIX_LEVELS][256];

    // Row 0 stays silent; for 1 <= |s| <= 127 the entry is floor((|s| - 1) L / 32)
    // with the sign of s, and the lowest byte gives -floor(127 L / 32).
    constexpr LevelTable() : value()
    {
        for (int level = 1; level < MIX_LEVELS; level++)
            for (int u = 0; u < 256; u++) {
                int s = u - 128;
                int size = s < 0 ? -s : s;
                int v = u == 0 ? 127 * level / 32 : size == 0 ? 0 : (size - 1) * level / 32;
                value[level][u] = (signed char)(s < 0 ? -v : v);
            }
    }
};

static constexpr LevelTable level_table;

// Advance per output frame: whole bytes plus a 32-bit binary fraction.
struct MixStep {
    uint32_t whole;
    uint32_t fraction;
};

int vekl_mixer_level_value(int level, int u)
{
    if (level < 0 || level >= MIX_LEVELS || u < 0 || u > 255)
        return 0;
    return level_table.value[level][u];
}

VeklSampleData *vekl_sample_data_make(int length)
{
    if (length <= 0 || length > VEKL_SOUND_MAX_BYTES)
        return nullptr;
    VeklSampleData *data = (VeklSampleData *)malloc(sizeof(VeklSampleData) + (size_t)length);
    if (!data)
        return nullptr;
    data->refs = 1;
    data->length = length;
    data->bytes = (unsigned char *)(data + 1);
    return data;
}

void vekl_sample_data_release(VeklSampleData *data)
{
    if (data && --data->refs == 0)
        free(data);
}

int vekl_sample_ring_write(VeklSampleData *data, int bytes, const unsigned char *samples, int offset)
{
    if (!data || bytes < 0 || (bytes > 0 && !samples))
        return 0;
    if (bytes == 0)
        return 1;
    int64_t length = data->length;
    int64_t start = offset;
    if (bytes > length) {
        samples += bytes - length;
        start += bytes - length;
        bytes = (int)length;
    }
    start %= length;
    if (start < 0)   // an offset computed as (write position - n) may be negative
        start += length;
    int first = (int)(length - start < bytes ? length - start : bytes);
    memcpy(data->bytes + start, samples, (size_t)first);
    memcpy(data->bytes, samples + first, (size_t)(bytes - first));
    return 1;
}

void vekl_voice_list_add(VeklSound **head, VeklSound *sound)
{
    sound->prev_voice = nullptr;
    sound->next_voice = *head;
    if (*head)
        (*head)->prev_voice = sound;
    *head = sound;
}

void vekl_voice_list_remove(VeklSound **head, VeklSound *sound)
{
    if (sound->prev_voice)
        sound->prev_voice->next_voice = sound->next_voice;
    else if (*head == sound)
        *head = sound->next_voice;
    if (sound->next_voice)
        sound->next_voice->prev_voice = sound->prev_voice;
    sound->prev_voice = sound->next_voice = nullptr;
}

static void node_link(VeklMixList *list, VeklMixNode *node)
{
    node->next = nullptr;
    node->prev = list->tail;
    if (list->tail)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
}

static void node_unlink(VeklMixList *list, VeklMixNode *node)
{
    if (node->prev)
        node->prev->next = node->next;
    else
        list->head = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        list->tail = node->prev;
    node->next = node->prev = nullptr;
}

static void voice_link(VeklSound *sound)
{
    VeklMixTarget *target = sound->target;
    node_link(&target->left_lists[sound->left.level], &sound->left);
    if (sound->flags & SOUND_STEREO)
        node_link(&target->right_lists[sound->right.level], &sound->right);
}

static void voice_unlink(VeklSound *sound)
{
    VeklMixTarget *target = sound->target;
    node_unlink(&target->left_lists[sound->left.level], &sound->left);
    if (sound->flags & SOUND_STEREO)
        node_unlink(&target->right_lists[sound->right.level], &sound->right);
}

// Side levels from volume and pan, as unsigned 32-bit products.
static void voice_levels(VeklSound *sound)
{
    uint32_t volume = (uint32_t)sound->volume;
    sound->left.level = (int)(((uint32_t)(0x7FFF - sound->pan) * volume) >> 26);
    sound->right.level = (int)((volume * (uint32_t)(sound->pan + 0x8000)) >> 26);
}

static void voice_setup(VeklSound *sound, VeklMixTarget *target)
{
    sound->target = target;
    sound->left.voice = sound;
    sound->right.voice = sound;
    sound->mixer_rate = target->rate;
    if (target->stereo)
        sound->flags |= SOUND_STEREO;
    vekl_voice_list_add(&target->voices, sound);
}

VeklSound *vekl_mixer_sound_create(VeklMixTarget *target, int bytes, const unsigned char *samples, int rate)
{
    if (!target || target->rate <= 0 || bytes <= 0 || !samples || rate < 0)
        return nullptr;
    int64_t length = rate ? (int64_t)bytes * target->rate / rate : bytes;
    if (length <= 0 || length > VEKL_SOUND_MAX_BYTES)
        return nullptr;
    VeklSampleData *data = vekl_sample_data_make((int)length);
    VeklSound *sound = (VeklSound *)calloc(1, sizeof(VeklSound));
    if (!data || !sound) {
        vekl_sample_data_release(data);
        free(sound);
        return nullptr;
    }
    for (int64_t k = 0; k < length; k++)
        data->bytes[k] = samples[k * bytes / length];
    sound->data = data;
    voice_setup(sound, target);
    sound->sound_rate = target->rate;
    vekl_mixer_set_loop(sound, 0);
    sound->volume = 0x7FFF;
    vekl_mixer_set_pan(sound, 0);
    return sound;
}

VeklSound *vekl_mixer_sound_clone(VeklSound *source)
{
    if (!source || !source->target)
        return nullptr;
    VeklSound *sound = (VeklSound *)calloc(1, sizeof(VeklSound));
    if (!sound)
        return nullptr;
    sound->driver = source->driver;
    sound->audio = source->audio;
    sound->flags = source->flags & SOUND_LOOP;
    voice_setup(sound, source->target);
    sound->sound_rate = source->sound_rate;
    sound->volume = source->volume;
    sound->pan = source->pan;
    voice_levels(sound);
    sound->data = source->data;
    sound->data->refs++;
    return sound;
}

void vekl_mixer_sound_free(VeklSound *sound)
{
    if (!sound)
        return;
    if (sound->target) {
        if (sound->flags & SOUND_PLAYING)
            voice_unlink(sound);
        vekl_voice_list_remove(&sound->target->voices, sound);
    }
    vekl_sample_data_release(sound->data);
    free(sound);
}

void vekl_mixer_detach_all(VeklMixTarget *target)
{
    while (VeklSound *sound = target->voices) {
        if (sound->flags & SOUND_PLAYING)
            voice_unlink(sound);
        sound->flags &= ~(SOUND_PLAYING | SOUND_RESTART | SOUND_ENDED | SOUND_ENDING);
        vekl_voice_list_remove(&target->voices, sound);
        sound->target = nullptr;
        sound->audio = nullptr;
    }
}

int vekl_mixer_play(VeklSound *sound)
{
    if (!sound || !sound->target)
        return 0;
    sound->flags &= ~SOUND_ENDED;
    sound->flags |= SOUND_RESTART;
    if (!(sound->flags & SOUND_PLAYING)) {
        voice_link(sound);
        sound->flags |= SOUND_PLAYING;
    }
    return 1;
}

int vekl_mixer_stop(VeklSound *sound)
{
    if (!sound || !sound->target)
        return 0;
    sound->flags |= SOUND_ENDED;
    return 1;
}

int vekl_mixer_set_rate(VeklSound *sound, int hz)
{
    if (!sound || !sound->target)
        return 0;
    sound->sound_rate = hz < 0 ? 0 : hz;
    return 1;
}

int vekl_mixer_set_volume(VeklSound *sound, int volume)
{
    if (!sound || !sound->target)
        return 0;
    int playing = sound->flags & SOUND_PLAYING;
    if (playing)
        voice_unlink(sound);
    sound->volume = volume < 0 ? 0 : volume > 0x7FFF ? 0x7FFF : volume;
    voice_levels(sound);
    if (playing)
        voice_link(sound);
    return 1;
}

int vekl_mixer_set_pan(VeklSound *sound, int pan)
{
    if (!sound || !sound->target)
        return 0;
    if (!(sound->flags & SOUND_STEREO) || pan < -0x8000)
        pan = -0x8000;
    else if (pan > 0x7FFF)
        pan = 0x7FFF;
    sound->pan = pan;
    return vekl_mixer_set_volume(sound, sound->volume);
}

void vekl_sound_set_loop_flag(VeklSound *sound, int on)
{
    if (on)
        sound->flags |= SOUND_LOOP;
    else
        sound->flags &= ~SOUND_LOOP;
}

int vekl_mixer_set_loop(VeklSound *sound, int on)
{
    if (!sound || !sound->target)
        return 0;
    vekl_sound_set_loop_flag(sound, on);
    return 1;
}

int vekl_mixer_position(VeklSound *sound)
{
    if (!sound || !sound->target)
        return 0;
    if ((sound->flags & SOUND_PLAYING) && !(sound->flags & SOUND_RESTART))
        return (int)sound->left.position;
    return 0;
}

int vekl_mixer_write(VeklSound *sound, int bytes, const unsigned char *samples, int offset)
{
    if (!sound || !sound->target)
        return 0;
    return vekl_sample_ring_write(sound->data, bytes, samples, offset);
}

// ---- mixing -----------------------------------------------------------------

static MixStep voice_step(const VeklSound *sound)
{
    MixStep step = {0, 0};
    uint32_t mixer_rate = (uint32_t)sound->mixer_rate;
    uint32_t sound_rate = (uint32_t)sound->sound_rate;
    if (mixer_rate == 0)
        return step;
    step.whole = sound_rate / mixer_rate;
    step.fraction = (uint32_t)(2ull * (sound_rate % mixer_rate) * (0x80000000u / mixer_rate));
    return step;
}

// Frames that can be taken from position before the end of the data. The
// products exceed 32 bits at the recording rate, so they are 64-bit.
static int64_t frames_fit(const VeklSound *sound, uint32_t position)
{
    if (sound->sound_rate <= 0)
        return INT64_MAX;
    int64_t left = (int64_t)sound->data->length - position - 1;
    if (left <= 0)
        return 0;
    return left * sound->mixer_rate / sound->sound_rate;
}

// Adds `frames` frames of the node at the level of `row` into acc; the caller
// keeps the frames within frames_fit, so every byte read is inside the data.
static void node_add(VeklMixNode *node, const unsigned char *bytes, MixStep step, const signed char *row,
                     int32_t *acc, int frames)
{
    uint32_t position = node->position;
    uint32_t fraction = node->fraction;
    if (step.whole == 1 && step.fraction == 0) {
        for (int i = 0; i < frames; i++)
            acc[i] += row[bytes[position + i]];
        position += frames;
    } else {
        for (int i = 0; i < frames; i++) {
            acc[i] += row[bytes[position]];
            uint32_t next = fraction + step.fraction;
            position += step.whole + (next < fraction);
            fraction = next;
        }
    }
    node->position = position;
    node->fraction = fraction;
}

// Goes on sounding at the old level until the wave crosses the midpoint.
// Returns the frames done; *ran_out when the data ended first.
static int node_settle(VeklMixNode *node, const VeklSound *sound, MixStep step, const signed char *row,
                       int32_t *acc, int frames, bool *ran_out)
{
    const unsigned char *bytes = sound->data->bytes;
    int64_t fit = frames_fit(sound, node->position);
    int limit = fit < frames ? (int)fit : frames;
    int side = bytes[node->position] & 0x80;
    int done = 0;
    while (done < limit && (bytes[node->position] & 0x80) == side) {
        node_add(node, bytes, step, row, acc + done, 1);
        done++;
    }
    *ran_out = done == limit && limit < frames;
    return done;
}

// Mixes frames from `done` to the end of the block. Returns true when a voice
// that does not loop ran out of data (the rest of the block stays silent).
static bool node_play(VeklMixNode *node, const VeklSound *sound, MixStep step, const signed char *row,
                      int32_t *acc, int done, int frames)
{
    const unsigned char *bytes = sound->data->bytes;
    while (done < frames) {
        int64_t fit = frames_fit(sound, node->position);
        int count = fit < frames - done ? (int)fit : frames - done;
        node_add(node, bytes, step, row, acc + done, count);
        done += count;
        if (done == frames)
            break;
        if (!(sound->flags & SOUND_LOOP)) {
            node->position = 0;
            node->fraction = 0;
            return true;
        }
        if (count == 0 && node->position == 0)
            break;   // the data is too short to advance at this rate
        node->position = 0;   // looping keeps the fraction
    }
    if (node->position >= (uint32_t)sound->data->length)
        node->position = 0;
    return false;
}

// Moves an unheard node over the rest of the block. Returns true when a voice
// that does not loop passed the end.
static bool node_skip(VeklMixNode *node, const VeklSound *sound, int frames)
{
    uint64_t length = (uint64_t)sound->data->length;
    uint64_t position = node->position + (uint64_t)frames * (uint64_t)sound->sound_rate / (uint64_t)sound->mixer_rate;
    node->fraction = 0;
    if (position >= length) {
        if (!(sound->flags & SOUND_LOOP)) {
            node->position = 0;
            return true;
        }
        position %= length;
    }
    node->position = (uint32_t)position;
    return false;
}

static void node_mix(VeklMixTarget *target, VeklMixNode *node, int32_t *acc, bool audible)
{
    VeklSound *sound = node->voice;
    const int frames = target->frames;
    MixStep step = voice_step(sound);
    if (node->position >= (uint32_t)sound->data->length)
        node->position = 0;
    int level = audible && !(sound->flags & SOUND_ENDED) ? node->level : 0;
    int old_level = node->current_level;
    int done = 0;
    bool ended = false;

    if (old_level != 0 && (level != old_level || (sound->flags & SOUND_RESTART))) {
        bool ran_out;
        done = node_settle(node, sound, step, level_table.value[old_level], acc, frames, &ran_out);
        if (ran_out) {
            node->position = 0;
            node->fraction = 0;
            ended = !(sound->flags & SOUND_LOOP);
        }
    }
    node->current_level = level;
    if (sound->flags & SOUND_RESTART) {
        node->position = 0;
        node->fraction = 0;
    }
    if (!ended && !(sound->flags & SOUND_ENDED) && done < frames) {
        if (level > 0)
            ended = node_play(node, sound, step, level_table.value[level], acc, done, frames);
        else
            ended = node_skip(node, sound, frames - done);
    }
    // The other side of this voice still plays out its part of the block, so
    // the end is marked apart from a stop request and applied after the block.
    if (ended) {
        node->current_level = 0;
        sound->flags |= SOUND_ENDING;
    }
}

// Both sides' nodes of each level in turn, loudest first, while the budget lasts.
static void mix_levels(VeklMixTarget *target)
{
    int budget = target->max_voices;
    for (int i = MIX_LEVELS - 1; i >= 0; i--) {
        VeklMixNode *left = target->left_lists[i].head;
        VeklMixNode *right = target->right_lists[i].head;
        while (left || right) {
            if (left) {
                bool audible = budget > 0 && i >= 1;
                budget -= audible;
                node_mix(target, left, target->left_acc, audible);
                left = left->next;
            }
            if (right) {
                bool audible = budget > 0 && i >= 1;
                budget -= audible;
                node_mix(target, right, target->right_acc, audible);
                right = right->next;
            }
        }
    }
}

static void finish_block(VeklMixTarget *target)
{
    for (int i = 0; i < MIX_LEVELS; i++) {
        VeklMixNode *node = target->left_lists[i].head;
        while (node) {
            VeklMixNode *next = node->next;
            VeklSound *sound = node->voice;
            sound->flags &= ~SOUND_RESTART;
            sound->right.position = sound->left.position;
            sound->right.fraction = sound->left.fraction;
            if (sound->flags & (SOUND_ENDED | SOUND_ENDING)) {
                voice_unlink(sound);
                sound->flags &= ~(SOUND_ENDED | SOUND_ENDING | SOUND_PLAYING);
            }
            node = next;
        }
    }
}

static int clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

static void convert_block(VeklMixTarget *target)
{
    const int frames = target->frames;
    const int channels = target->stereo ? 2 : 1;
    for (int c = 0; c < channels; c++) {
        const int32_t *acc = c ? target->right_acc : target->left_acc;
        if (target->bits16) {
            int16_t *out = (int16_t *)target->out + c;
            for (int i = 0; i < frames; i++)
                out[i * channels] = (int16_t)(clamp(acc[i], -127, 127) * 256);
        } else {
            unsigned char *out = (unsigned char *)target->out + c;
            for (int i = 0; i < frames; i++)
                out[i * channels] = (unsigned char)(clamp(acc[i], -128, 127) + 128);
        }
    }
}

void vekl_mixer_mix(VeklMixTarget *target)
{
    if (!target || target->frames <= 0 || target->rate <= 0)
        return;
    memset(target->left_acc, 0, sizeof(int32_t) * (size_t)target->frames);
    if (target->stereo)
        memset(target->right_acc, 0, sizeof(int32_t) * (size_t)target->frames);
    mix_levels(target);
    finish_block(target);
    convert_block(target);
}

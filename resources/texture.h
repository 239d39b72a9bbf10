// texture.h — the texture cache, animated "ANIM1" textures and plate textures.
//
// Textures that come from files are loaded once by name and shared. Names
// rule the upload: "-hrepeat.", "-vrepeat." and "-repeat." ask for repeat
// wrapping, a leading "!" exempts a texture from detail reduction (and is not
// part of the cache key). Lookups ignore letter case. Entries remember the
// generation that last asked for them; a purge after a track change deletes
// those of older generations, except generation 0 (start-up textures).
//
// Without an OpenGL context the cache works the same, but every id is 0.

#pragma once

#include <stddef.h>

#include "resources/image.h"

typedef unsigned int TextureId;

enum {
    TEXTURE_REPEAT_BIT = 0x10000,   // in texture_create's width or height
    TEXTURE_REDUCE_MIN_SIDE = 128,  // reduction stops at this side
    TEXTURE_SEQ_MAX_STEPS = 65536,
    TEXTURE_SEQ_MAX_FRAMES = 1024,
};

struct TextureEntry {
    TextureId id;
    int generation;   // when last requested; 0: loaded before the first race
    size_t bytes;     // what texture_memory grew by while it was loaded
    char *name;       // as requested, without a leading "!"
    uint32_t name_hash;   // text_hash_lower(name): a lookup compares only names of its hash
    int width, height, channels;   // of the top level sent to OpenGL
};

struct AnimFrame {
    int width, height, channels;
    MipImage *pixels;
};

struct AnimTexture {
    TextureId id;
    int sequence_length;
    int shown_frame;
    int ticks_per_step;
    int loop;
    int start_time;     // tick at which step 0 begins
    int stopped;
    int frame_count;
    AnimFrame *frames;
    int *sequence;      // frame index of each step
    const TextureEntry *entry;   // its cache entry; null once purged
};

extern int texture_generation;
// Bytes of every level handed to OpenGL; the session start zeroes it.
extern size_t texture_memory;

// The cached texture, or 0.
TextureId texture_load(const char *name);
// A texture whose name a data file gave, looked for as vfs_data_name says
// (folder: the '@' folder of that file's owner, or null); 0 when refused.
TextureId texture_load_data(const char *name, const char *folder);
// The cache entry of a texture loaded by name, or null when it failed.
const TextureEntry *texture_load_entry(const char *name);
// Not cached; the caller deletes it. TEXTURE_REPEAT_BIT in width or height
// asks for repeat along that axis.
TextureId texture_create(const MipImage *pixels, int width, int height, int channels);
TextureId texture_upload(const MipImage *pixels, int width, int height, int channels,
                         int repeat_s, int repeat_t);
void texture_delete(TextureId id);

// The number-plate painter (the font code's digit renderer), handed down at
// start-up: paints text centred into an RGBA image in the colour r, g, b, a.
typedef void (*PlatePainter)(unsigned char *pixels, int width, int height, float r, float g,
                             float b, float a, const char *text);
void texture_set_plate_painter(PlatePainter painter);
// A number-plate image of the text with a transparent rim; not cached.
TextureId texture_from_text(const char *text, int width, int height);

// The name a texture was loaded under, or null.
const char *texture_name(TextureId id);
// Shows each running animation's frame for the race tick.
void texture_animate(int time);
void texture_anim_start(TextureId id, int time);
void texture_anim_stop(TextureId id);
// Deletes what a new track no longer uses (after the track load).
void texture_purge(void);
// "%zu bytes texture memory used after <when>", when verbosity is on.
void texture_log_memory(const char *when);

// Cache contents, for tools and tests.
int texture_cache_count(void);
const TextureEntry *texture_cache_at(int i);
int texture_anim_count(void);
const AnimTexture *texture_anim_at(int i);
// The border colour of a 3-channel level 0: the most frequent edge colour.
void texture_border_colour(const MipImage *pixels, int width, int height, float out[4]);

// texture.cpp — loading textures by name, animations and the purge.
//
// A name is opened once; its first word picks the decoder ("V7", "V6", "P3",
// "P6", "ANIM1"), anything else is read as a PNG. Decoded images are made
// power-of-two by nearest-neighbour resampling, then lose up to
// texture_reduction top levels (never below 128 on a side) before upload.
// Animations keep all their decoded frames and replace the texture's levels
// when the shown frame changes; they are neither resampled nor reduced.
//
// Only gl_seam.cpp touches OpenGL: headless, ids stay 0 and everything else,
// the memory count included, works as with a window.

#include "resources/texture.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "platform/vekl.h"
#include "resources/gl_seam.h"
#include "resources/switches.h"
#include "resources/util.h"
#include "resources/vfs.h"

// Turns a texture name into an OpenGL id and remembers the result, so that a name is decoded once
// until a purge drops it. A request goes through texture_find_or_load, which searches the cache,
// and on a miss texture_read_file decodes and uploads the image and a new entry is stored. Entries
// carry the generation in which they were last requested; texture_purge drops those of other
// generations, and animations go with their entries. The lists, the slot table and the memory
// count are shared statics and globals used without locks.
enum {
    MESSAGE_TEXT = 1024,
    SEQ_NAME_MAX = 1024,
    HISTOGRAM_BINS = 8 * 8 * 8,
};

// Stamp given to entries when they are loaded or found. An entry stamped 0 is permanent: the purge
// skips it and a hit does not change its stamp.
int texture_generation;
size_t texture_memory;

static GrowArray texture_cache;   // TextureEntry *, in load order
static GrowArray anim_textures;   // AnimTexture *
static int texture_lists_ready;
static PlatePainter plate_painter;

// Runs before the first append or count. Functions that may be called earlier and only search test
// texture_lists_ready instead and treat the lists as empty.
static void texture_lists_ensure(void)
{
    if (texture_lists_ready)
        return;
    grow_array_init(&texture_cache, sizeof(TextureEntry *));
    grow_array_init(&anim_textures, sizeof(AnimTexture *));
    texture_lists_ready = 1;
}

static TextureEntry *cache_at(int i)
{
    return *(TextureEntry **)grow_array_at(&texture_cache, i);
}

static AnimTexture *anim_at(int i)
{
    return *(AnimTexture **)grow_array_at(&anim_textures, i);
}

// Closes the gap by moving the later elements down one, so load order is kept but their positions
// change. The removed element is only a pointer here; what it points to stays for the caller to
// free. Removing the last element moves zero bytes.
static void array_remove(GrowArray *array, int i)
{
    char *data = (char *)array->data;
    size_t size = (size_t)array->element_size;
    memmove(data + (size_t)i * size, data + (size_t)(i + 1) * size,
            (size_t)(array->count - i - 1) * size);
    array->count--;
}

// Formats one line for the message ring; outside text only as an argument.
static void texture_message(const char *format, ...) VEKL_PRINTF(1, 2);
static void texture_message(const char *format, ...)
{
    // A longer line is cut at 1023 characters, which is why callers limit names to about 900 and
    // leave room for their own words.
    char text[MESSAGE_TEXT];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    msg_print(text);
}

// ---- upload ----

void texture_border_colour(const MipImage *pixels, int width, int height, float out[4])
{
    // Finds the most common colour along the edge of level 0, with each channel cut to eight
    // steps. Corner pixels are counted twice, and on a tie the lowest bin wins because the
    // comparison is strict.
    int *bins = (int *)mem_alloc(sizeof(int) * HISTOGRAM_BINS);
    memset(bins, 0, sizeof(int) * HISTOGRAM_BINS);
    auto count = [&](int x, int y) {
        const unsigned char *p = pixels + ((size_t)y * width + x) * 3;
        // Scaling by 7 / 255 gives 0 to 7, with 7 only for a full 255. The pixel (255, 128, 0)
        // becomes steps 7, 3 and 0 and so bin 7 * 64 + 3 * 8 + 0 = 472.
        bins[(p[0] * 7 / 255) * 64 + (p[1] * 7 / 255) * 8 + p[2] * 7 / 255]++;
    };
    for (int x = 0; x < width; x++) {
        count(x, 0);
        count(x, height - 1);
    }
    for (int y = 0; y < height; y++) {
        count(0, y);
        count(width - 1, y);
    }
    int best = 0;
    for (int i = 1; i < HISTOGRAM_BINS; i++)
        if (bins[i] > bins[best])
            best = i;
    free(bins);
    // Undoes the packing of the bin number: 472 gives 472 / 64 = 7, 59 % 8 = 3 and 0, so the
    // border is (1, 3/7, 0).
    out[0] = (float)(best / 64) / 7;
    out[1] = (float)(best / 8 % 8) / 7;
    out[2] = (float)(best % 8) / 7;
    out[3] = 0;
}

// Bytes OpenGL holds for the chain; a level whose shorter side has run out
// counts nothing.
static size_t chain_upload_bytes(int width, int height, int channels)
{
    // A 4 x 4 image of 3 channels gives (16 + 4 + 1) * 3 = 63 bytes. A 4 x 1 image counts only its
    // first level, 12 bytes, since its height shifts to 0 after that.
    size_t total = 0;
    for (int i = 0; (width >> i) > 0 || (height >> i) > 0; i++)
        total += (size_t)(width >> i) * (size_t)(height >> i) * (size_t)channels;
    return total;
}

// The common way to OpenGL for stills, first animation frames and plates, and the place where new
// bytes enter texture_memory. Only 3-channel images get a border taken from their edge; others
// keep all zeros.
TextureId texture_upload(const MipImage *pixels, int width, int height, int channels,
                         int repeat_s, int repeat_t)
{
    float border[4] = {0, 0, 0, 0};
    if (channels == 3)
        texture_border_colour(pixels, width, height, border);
    texture_memory += chain_upload_bytes(width, height, channels);
    return gl_texture_upload(pixels, width, height, channels, repeat_s, repeat_t, border);
}

// The caller asks for repeating by setting TEXTURE_REPEAT_BIT in the width for s or in the height
// for t. The bit is masked off before the sizes are used.
TextureId texture_create(const MipImage *pixels, int width, int height, int channels)
{
    return texture_upload(pixels, width & ~TEXTURE_REPEAT_BIT, height & ~TEXTURE_REPEAT_BIT,
                          channels, (width & TEXTURE_REPEAT_BIT) != 0,
                          (height & TEXTURE_REPEAT_BIT) != 0);
}

// Removes just the OpenGL texture; a cache entry with this id and the memory count stay as they
// are.
void texture_delete(TextureId id)
{
    gl_texture_delete(id);
}

static int is_power_of_two(int n)
{
    // A power of two has a single bit set, so n - 1 shares no bit with it: 8 & 7 is 0, while 6 & 5
    // is 4. The first test keeps 0 and negative sizes out.
    return n > 0 && (n & (n - 1)) == 0;
}

// Rounds up and leaves powers of two alone: 300 gives 512, 256 gives 256, and anything below 2
// gives 1.
static int next_power_of_two(int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// Size of the top level that was really uploaded, which is smaller than the decoded image after a
// reduction and may differ from it after resampling.
struct UploadedSize {
    int width, height;
};

// Drops top levels while allowed and both sides exceed the minimum.
static TextureId upload_reduced_pow2(const MipImage *pixels, int width, int height, int channels,
                                     int drop, int repeat_s, int repeat_t, UploadedSize *sent)
{
    // With a minimum of 128 and drop 2, a 1024 x 256 image goes to 512 x 128 and stops there,
    // because the height no longer exceeds the minimum.
    while (drop > 0 && width > TEXTURE_REDUCE_MIN_SIDE && height > TEXTURE_REDUCE_MIN_SIDE) {
        // Levels lie one after another, so stepping over the current one makes the next the new
        // top. This has to use the size before it is halved.
        pixels += (size_t)width * (size_t)height * (size_t)channels;
        width /= 2;
        height /= 2;
        drop--;
    }
    sent->width = width;
    sent->height = height;
    return texture_upload(pixels, width, height, channels, repeat_s, repeat_t);
}

// Nearest-neighbour resampling of level 0 into a new power-of-two chain;
// null when that size is not allowed.
static MipImage *resample_pow2(const MipImage *pixels, int width, int height, int channels,
                               int *out_width, int *out_height)
{
    int w = next_power_of_two(width), h = next_power_of_two(height);
    MipImage *out = image_alloc_chain(w, h, channels);
    if (!out)
        return nullptr;   // the rounded-up size is past the side limit
    for (int i = 0; i < h; i++) {
        // The product is taken in 64 bits so that large sides cannot overflow it. Going from 3 to
        // 4 columns, the same formula below picks source columns 0, 0, 1 and 2, so the index stays
        // below the source size.
        const unsigned char *row = pixels + (size_t)(i * (int64_t)height / h) * width * channels;
        unsigned char *dest = out + (size_t)i * w * channels;
        for (int j = 0; j < w; j++)
            memcpy(dest + (size_t)j * channels, row + (size_t)(j * (int64_t)width / w) * channels,
                   (size_t)channels);
    }
    // Only level 0 was filled above; the smaller levels come from the resampled image, not from
    // the source's own chain.
    image_build_mips(out, w, h, channels);
    *out_width = w;
    *out_height = h;
    return out;
}

// 0 when the image cannot be made power-of-two; *id is the texture.
static int upload_reduced(const MipImage *pixels, int width, int height, int channels, int drop,
                          int repeat_s, int repeat_t, UploadedSize *sent, TextureId *id)
{
    // An image already in shape is uploaded from its own chain without a copy. Otherwise the
    // resampled chain is a temporary of this function, and pixels remains the caller's in both
    // cases.
    if (is_power_of_two(width) && is_power_of_two(height)) {
        *id = upload_reduced_pow2(pixels, width, height, channels, drop, repeat_s, repeat_t, sent);
        return 1;
    }
    int w, h;
    MipImage *resampled = resample_pow2(pixels, width, height, channels, &w, &h);
    if (!resampled)
        return 0;
    *id = upload_reduced_pow2(resampled, w, h, channels, drop, repeat_s, repeat_t, sent);
    free(resampled);
    return 1;
}

// ---- animations ----

static void anim_free(AnimTexture *anim)
{
    // Also takes a half-read record: frames is zeroed before reading, so frames not reached hold
    // null pixels. The OpenGL texture and the cache entry are not touched.
    if (!anim)
        return;
    if (anim->frames)
        for (int i = 0; i < anim->frame_count; i++)
            free(anim->frames[i].pixels);
    free(anim->frames);
    free(anim->sequence);
    free(anim);
}

// Takes an int so that the -1 of vfs_getc at the end counts as not blank, which ends the skipping
// loop in seq_read_word.
static int is_blank(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The rest of the line after "PNG", blanks trimmed; 0 when the file ends.
static int seq_read_png_name(Stream *stream, char *name, int size)
{
    if (!vfs_gets(stream, name, size))
        return 0;
    char *start = name;
    while (is_blank(*start))
        start++;
    size_t length = strlen(start);
    while (length > 0 && is_blank(start[length - 1]))
        length--;
    // The trimmed name overlaps its old place in the same buffer, hence memmove. A line of blanks
    // alone gives an empty name and still returns 1.
    memmove(name, start, length);
    name[length] = 0;
    return 1;
}

// The next word of at most size - 1 characters; a word the file ends in
// counts ("PNG" as the last word is a frame without its name).
static void seq_read_word(Stream *stream, char *word, int size)
{
    int c = vfs_getc(stream);
    while (is_blank(c))
        c = vfs_getc(stream);
    int n = 0;
    while (c >= 0 && !is_blank(c) && n < size - 1) {
        word[n++] = (char)c;
        c = vfs_getc(stream);
    }
    // The character that ended the word goes back, so the image decoder or the name reader
    // continues right behind the word. For "PNG" that also keeps a line break from being
    // swallowed.
    if (c >= 0)
        stream->pushback = c;
    word[n] = 0;
}

// One frame entry: "V7" with an inline image, or "PNG" and a name.
static int seq_read_frame(Stream *stream, int index, AnimFrame *frame)
{
    // On success the frame owns its pixels. A "V7" image that fails falls through to the general
    // message at the end, as an unknown word does, while the "PNG" branch reports its own errors.
    char word[IMAGE_MAGIC_MAX + 1];
    seq_read_word(stream, word, sizeof word);
    if (strcmp(word, "V7") == 0) {
        frame->channels = 4;
        if (image_read_predicted(word, stream, 4, &frame->pixels, &frame->width, &frame->height))
            return 1;
    } else if (strcmp(word, "PNG") == 0) {
        char name[SEQ_NAME_MAX];
        if (!seq_read_png_name(stream, name, sizeof name)) {
            msg_print("EOF while reading .seq");
            return 0;
        }
        if (image_read_png(name, &frame->pixels, &frame->width, &frame->height, &frame->channels))
            return 1;
        texture_message("Can't read %.900s", name);
        return 0;
    }
    texture_message("Error reading .seq frame %d", index);
    return 0;
}

static int seq_read_header(Stream *stream, AnimTexture *anim)
{
    // These limits are relied on later: a positive step length is a divisor in texture_animate, a
    // positive sequence length is a modulus there, and both counts being positive makes
    // sequence[0] and frames[0] exist.
    if (vfs_scanf(stream, "%d %d %d %d", &anim->sequence_length, &anim->frame_count,
                  &anim->ticks_per_step, &anim->loop) != 4 ||
        anim->sequence_length <= 0 || anim->sequence_length > TEXTURE_SEQ_MAX_STEPS ||
        anim->frame_count <= 0 || anim->frame_count > TEXTURE_SEQ_MAX_FRAMES ||
        anim->ticks_per_step <= 0) {
        msg_print("Bad header reading .seq");
        return 0;
    }
    anim->sequence = (int *)mem_alloc(sizeof(int) * (size_t)anim->sequence_length);
    for (int i = 0; i < anim->sequence_length; i++) {
        int *step = &anim->sequence[i];
        if (vfs_scanf(stream, "%d", step) != 1) {
            msg_print("EOF while reading .seq");
            return 0;
        }
        // Checked once here so that playback can index frames without testing. With 3 frames the
        // valid steps are 0, 1 and 2.
        if (*step < 0 || *step >= anim->frame_count) {
            texture_message("Bad frame %d in .seq sequence", *step);
            return 0;
        }
    }
    return 1;
}

static int seq_read_frames(Stream *stream, AnimTexture *anim)
{
    anim->frames = (AnimFrame *)mem_alloc(sizeof(AnimFrame) * (size_t)anim->frame_count);
    // Must come before any frame is read, since anim_free walks all frame_count entries even when
    // reading stopped at an early one.
    memset(anim->frames, 0, sizeof(AnimFrame) * (size_t)anim->frame_count);
    for (int i = 0; i < anim->frame_count; i++) {
        AnimFrame *frame = &anim->frames[i];
        if (!seq_read_frame(stream, i, frame))
            return 0;
        // Every frame later replaces the levels of one texture, so all must match the first in
        // size and depth. Frame 0 is compared with itself and passes.
        if (frame->width != anim->frames[0].width || frame->height != anim->frames[0].height) {
            msg_print("Width/height mismatch reading .seq");
            return 0;
        }
        if (frame->channels != anim->frames[0].channels) {
            msg_print("Depth mismatch reading .seq");
            return 0;
        }
    }
    return 1;
}

// The rest of an "ANIM1" file; the record with its texture made, or null.
static AnimTexture *seq_load(Stream *stream, int repeat_s, int repeat_t, UploadedSize *sent,
                             int *channels)
{
    AnimTexture *anim = (AnimTexture *)mem_alloc(sizeof(AnimTexture));
    // Zeroing leaves the animation running from time 0 with no entry; texture_find_or_load links
    // the entry before the record joins the list.
    memset(anim, 0, sizeof(AnimTexture));
    // Both readers may leave the record partly filled, and anim_free handles that. No texture
    // exists yet at this point, so a failure has none to delete.
    if (!seq_read_header(stream, anim) || !seq_read_frames(stream, anim)) {
        anim_free(anim);
        return nullptr;
    }
    anim->shown_frame = anim->sequence[0];
    const AnimFrame *shown = &anim->frames[anim->shown_frame];
    anim->id = texture_upload(shown->pixels, shown->width, shown->height, shown->channels,
                              repeat_s, repeat_t);
    sent->width = shown->width;
    sent->height = shown->height;
    *channels = shown->channels;
    return anim;
}

// Works out each frame from the time alone, so calls may be skipped or irregular without drift. A
// negative time changes nothing.
void texture_animate(int time)
{
    if (time < 0 || !texture_lists_ready)
        return;
    for (int i = 0; i < anim_textures.count; i++) {
        AnimTexture *anim = anim_at(i);
        if (anim->stopped)
            continue;
        int elapsed = time - anim->start_time;
        // A start time still ahead counts as 0 and shows the first step. With 5 ticks per step, 4
        // steps and 27 ticks elapsed, the step is 5: looping wraps it to 1, otherwise it holds at
        // the last step, 3.
        int step = (elapsed > 0 ? elapsed : 0) / anim->ticks_per_step;
        if (anim->loop)
            step %= anim->sequence_length;
        else if (step > anim->sequence_length - 1)
            step = anim->sequence_length - 1;
        int frame = anim->sequence[step];
        // Different steps may name the same frame, and most ticks change nothing, so the upload is
        // skipped unless the picture differs.
        if (frame == anim->shown_frame)
            continue;
        const AnimFrame *f = &anim->frames[frame];
        gl_texture_replace(anim->id, f->pixels, f->width, f->height, f->channels);
        anim->shown_frame = frame;
    }
}

static AnimTexture *anim_find(TextureId id)
{
    if (!texture_lists_ready)
        return nullptr;
    for (int i = 0; i < anim_textures.count; i++)
        if (anim_at(i)->id == id)
            return anim_at(i);
    return nullptr;
}

// Restarts from the first step at the given time, also when already running. An id that belongs to
// no animation is ignored.
void texture_anim_start(TextureId id, int time)
{
    AnimTexture *anim = anim_find(id);
    if (anim) {
        anim->stopped = 0;
        anim->start_time = time;
    }
}

// Freezes the frame now shown; texture_anim_start begins the sequence again and does not resume
// it.
void texture_anim_stop(TextureId id)
{
    AnimTexture *anim = anim_find(id);
    if (anim)
        anim->stopped = 1;
}

// ---- loading by name ----

// strcasecmp in the C locale the game runs in, written out: the string call
// for every entry of every lookup cost a tenth of a track load under the
// sanitizers.
static int names_equal_any_case(const char *a, const char *b)
{
    for (;; a++, b++) {
        // The casts keep bytes above 127 from becoming negative table indexes. A shorter name
        // fails at its terminating zero, so neither string is read past its end.
        uint8_t x = ASCII_LOWER.of[(uint8_t)*a];
        if (x != ASCII_LOWER.of[(uint8_t)*b])
            return 0;
        if (!x)
            return 1;
    }
}

// The cache found by name_hash: each slot holds a cache position + 1, 0
// when free, at most half of them used. A purge moves the entries, so the
// next lookup places them again; without memory for the slots the cache is
// searched in order.
static uint32_t *cache_slots;
static uint32_t cache_slot_count;   // a power of two, or 0
// Starts true so that the first lookup builds the table.
static bool cache_slots_stale = true;

static void cache_slot_put(int i)
{
    // The position is stored plus 1 because 0 marks a free slot. The entry must already be in the
    // cache, as its hash is read from there.
    hash_slots_put(cache_slots, cache_slot_count, cache_at(i)->name_hash, (uint32_t)i + 1);
}

// Room for one more entry and every entry placed; 0 when there is no memory.
static int cache_slots_ready(void)
{
    size_t count = (size_t)texture_cache.count;
    // Keeps the table at most half full even after the next append. With 64 slots, 31 entries
    // still pass (2 * 32 = 64), while 32 need 66 and lead to 128 slots.
    if (!cache_slots_stale && 2 * (count + 1) <= cache_slot_count)
        return 1;
    size_t slots = 64;
    while (slots < 2 * (count + 1))
        slots *= 2;
    // The new table is obtained before the old one is freed, so a failure leaves the old one in
    // place and cache_find searches in order for this call.
    uint32_t *table = (uint32_t *)calloc(slots, sizeof *table);
    if (!table)
        return 0;
    free(cache_slots);
    cache_slots = table;
    cache_slot_count = (uint32_t)slots;
    for (int i = 0; i < texture_cache.count; i++)
        cache_slot_put(i);
    cache_slots_stale = false;
    return 1;
}

// The hash must come from text_hash_lower of the same name. Names that differ only in case
// therefore find one entry, which keeps the spelling it was first loaded under; the other spelling
// earns a warning.
static TextureEntry *cache_find(const char *name, uint32_t hash)
{
    TextureEntry *found = nullptr;
    if (cache_slots_ready()) {
        uint32_t mask = cache_slot_count - 1;
        // Probing goes on to the next slot after a collision and wraps at the end. It stops at a
        // free slot, and the half-full limit ensures there is one.
        for (uint32_t slot = hash & mask; cache_slots[slot] && !found; slot = (slot + 1) & mask) {
            TextureEntry *entry = cache_at((int)cache_slots[slot] - 1);
            if (entry->name_hash == hash && names_equal_any_case(entry->name, name))
                found = entry;
        }
    } else {
        for (int i = 0; i < texture_cache.count && !found; i++) {
            TextureEntry *entry = cache_at(i);
            if (entry->name_hash == hash && names_equal_any_case(entry->name, name))
                found = entry;
        }
    }
    if (found && strcmp(found->name, name) != 0)
        texture_message("Warning: case mismatch on '%.900s'", name);
    return found;
}

// Result of one decode: a still image fills pixels, an animation fills anim and keeps its pixels
// in its frames. texture_read_file frees pixels itself once they are uploaded.
struct Decoded {
    MipImage *pixels;
    int width, height, channels;
    AnimTexture *anim;
};

// Decodes by the first word, the stream positioned after it; 0 when the word
// is unknown or its decoder fails.
static int decode_by_word(Stream *stream, const char *word, int repeat_s, int repeat_t,
                          Decoded *out, UploadedSize *sent)
{
    if (strcmp(word, "V7") == 0 || strcmp(word, "V6") == 0) {
        out->channels = word[1] == '7' ? 4 : 3;
        return image_read_predicted(word, stream, out->channels, &out->pixels, &out->width,
                                    &out->height);
    }
    if (strcmp(word, "P3") == 0 || strcmp(word, "P6") == 0) {
        out->channels = 3;
        return image_read_ppm(word, stream, &out->pixels, &out->width, &out->height);
    }
    // An animation makes its own texture and fills sent here; for the other formats that happens
    // later, in upload_reduced.
    if (strcmp(word, "ANIM1") == 0) {
        out->anim = seq_load(stream, repeat_s, repeat_t, sent, &out->channels);
        return out->anim != nullptr;
    }
    return 0;
}

// Opens and decodes the file; the texture is made here too. Returns 1 with
// *id (0 headless), 0 when nothing could be read.
static int texture_read_file(const char *name, int drop, Decoded *d, TextureId *id,
                             UploadedSize *sent)
{
    Stream *stream = vfs_open(name, "rb");
    if (!stream) {
        if (verbosity)
            texture_message("Can't open texture \"%.900s\"", name);
        return 0;
    }
    char word[IMAGE_MAGIC_MAX + 1];
    // The width 15 must not exceed IMAGE_MAGIC_MAX, because the word needs one more byte for its
    // zero. An empty file fails here and is not tried as a PNG.
    if (vfs_scanf(stream, "%15s", word) != 1) {
        vfs_close(stream);
        return 0;
    }
    // The name decides the wrapping: "-hrepeat." repeats along s, "-vrepeat." along t and
    // "-repeat." along both. The dot means the tag must stand directly before an extension.
    int repeat_s = strstr(name, "-hrepeat.") || strstr(name, "-repeat.");
    int repeat_t = strstr(name, "-vrepeat.") || strstr(name, "-repeat.");
    int ok = decode_by_word(stream, word, repeat_s, repeat_t, d, sent);
    vfs_close(stream);
    // Returns before the reduction and resampling, which apply to stills only.
    if (d->anim) {
        *id = d->anim->id;
        return 1;
    }
    // The PNG reader takes the name and not the stream, so it starts from the first byte. It also
    // gets its turn when a known word was found but its decoder failed.
    if (!ok && !image_read_png(name, &d->pixels, &d->width, &d->height, &d->channels)) {
        vekl_log("Can't read texture %.900s\n", name);
        return 0;
    }
    if (!upload_reduced(d->pixels, d->width, d->height, d->channels, drop, repeat_s, repeat_t, sent,
                        id)) {
        vekl_log("Can't make texture %.900s (%d x %d) a power of two in size\n", name, d->width,
                 d->height);
        free(d->pixels);
        d->pixels = nullptr;
        return 0;
    }
    if (!is_power_of_two(d->width) || !is_power_of_two(d->height))
        texture_message("Warning: Non power of 2 texture '%.950s'", name);
    free(d->pixels);
    d->pixels = nullptr;
    return 1;
}

// The entry for name (a hit is re-stamped), or null; *id gets the texture,
// also one that could not be cached.
static TextureEntry *texture_find_or_load(const char *name, TextureId *id)
{
    texture_lists_ensure();
    *id = 0;
    size_t memory_before = texture_memory;
    int drop = texture_reduction;
    // A leading '!' asks for full size and is dropped before hashing, so "!a.png" and "a.png"
    // share one entry. Whichever is requested first settles the size that both get.
    if (name[0] == '!') {
        drop = 0;
        name++;
    }
    uint32_t hash = text_hash_lower(name);
    TextureEntry *hit = cache_find(name, hash);
    if (hit) {
        // The first hit in a new generation counts the entry's bytes again and protects it from
        // the next purge; further hits in that generation add nothing.
        if (hit->generation != 0 && hit->generation != texture_generation) {
            hit->generation = texture_generation;
            texture_memory += hit->bytes;
        }
        *id = hit->id;
        return hit;
    }
    Decoded decoded = {};
    UploadedSize sent = {0, 0};
    if (!texture_read_file(name, drop, &decoded, id, &sent))
        return nullptr;
    TextureEntry *entry = (TextureEntry *)mem_alloc(sizeof(TextureEntry));
    entry->id = *id;
    entry->generation = texture_generation;
    // The difference is what texture_upload added during this load, so it covers the levels really
    // sent and not those dropped.
    entry->bytes = texture_memory - memory_before;
    entry->name = mem_strdup(name);
    entry->name_hash = hash;
    entry->width = sent.width;
    entry->height = sent.height;
    entry->channels = decoded.channels;
    // On failure the entry is undone but *id keeps the texture, so texture_load still returns a
    // usable id while texture_load_entry returns null.
    if (!grow_array_append(&texture_cache, &entry)) {
        free(entry->name);
        free(entry);
        anim_free(decoded.anim);
        return nullptr;
    }
    // The count already includes the new entry. With 64 slots the 32nd is placed at once, and the
    // 33rd marks the table for rebuilding at a larger size.
    if (cache_slots_stale || 2 * (size_t)texture_cache.count > cache_slot_count)
        cache_slots_stale = true;   // placed with the rest at the next lookup
    else
        cache_slot_put(texture_cache.count - 1);
    if (decoded.anim) {
        // Must be set before a purge can see the record, because the purge frees every listed
        // animation without an entry.
        decoded.anim->entry = entry;
        if (!grow_array_append(&anim_textures, &decoded.anim))
            anim_free(decoded.anim);
    }
    return entry;
}

TextureId texture_load(const char *name)
{
    TextureId id;
    texture_find_or_load(name, &id);
    return id;
}

// The name built from the folder is a heap string that is freed here; the cache keeps its own
// copy. Without such a name the result is 0.
TextureId texture_load_data(const char *name, const char *folder)
{
    char *open = vfs_data_name(name, folder);
    TextureId id = open ? texture_load(open) : 0;
    free(open);
    return id;
}

// Tells failure from success even headless, where the id is 0 either way. The entry belongs to the
// cache and is valid until a purge removes it.
const TextureEntry *texture_load_entry(const char *name)
{
    TextureId id;
    return texture_find_or_load(name, &id);
}

const char *texture_name(TextureId id)
{
    // Headless, entries have id 0, so without this test 0 would return the name of the first
    // entry. The returned string belongs to the entry and goes with it.
    if (!id || !texture_lists_ready)
        return nullptr;
    for (int i = 0; i < texture_cache.count; i++)
        if (cache_at(i)->id == id)
            return cache_at(i)->name;
    return nullptr;
}

// ---- purge ----

static void anims_lose_entry(const TextureEntry *entry)
{
    for (int i = 0; i < anim_textures.count; i++)
        if (anim_at(i)->entry == entry)
            anim_at(i)->entry = nullptr;
}

// Drops entries not requested in the current generation, so the textures to keep must be requested
// after the generation changes and before this call. It leaves texture_memory alone.
void texture_purge(void)
{
    texture_lists_ensure();
    // Going backwards means a removal shifts only entries already visited.
    for (int i = texture_cache.count - 1; i >= 0; i--) {
        TextureEntry *entry = cache_at(i);
        if (entry->generation == 0 || entry->generation == texture_generation)
            continue;
        if (verbosity)
            texture_message("deleting tid %u (%.900s)", entry->id, entry->name);
        gl_texture_delete(entry->id);
        // Has to happen while the entry's address is still its own; the cleared link is what marks
        // the animation for the second loop.
        anims_lose_entry(entry);
        array_remove(&texture_cache, i);
        // The slots hold positions, and the removal has just moved every later entry down.
        cache_slots_stale = true;
        free(entry->name);
        free(entry);
    }
    for (int i = anim_textures.count - 1; i >= 0; i--) {
        AnimTexture *anim = anim_at(i);
        if (anim->entry)
            continue;
        if (verbosity)
            texture_message("deleting anim %d for tid %u", i, anim->id);
        array_remove(&anim_textures, i);
        anim_free(anim);
    }
}

void texture_log_memory(const char *when)
{
    if (verbosity)
        vekl_log("%zu bytes texture memory used after %.200s\n", texture_memory, when);
}

// ---- number plates ----

void texture_set_plate_painter(PlatePainter painter)
{
    plate_painter = painter;
}

// Makes the outermost pixels white with alpha 0. A level one or two pixels wide or high becomes
// clear throughout.
static void clear_rim(MipImage *level, int width, int height)
{
    static const unsigned char clear[4] = {255, 255, 255, 0};
    for (int x = 0; x < width; x++) {
        memcpy(level + (size_t)x * 4, clear, 4);
        memcpy(level + ((size_t)(height - 1) * width + x) * 4, clear, 4);
    }
    for (int y = 0; y < height; y++) {
        memcpy(level + (size_t)y * width * 4, clear, 4);
        memcpy(level + ((size_t)y * width + width - 1) * 4, clear, 4);
    }
}

TextureId texture_from_text(const char *text, int width, int height)
{
    MipImage *image = image_alloc_chain(width, height, 4);
    if (!image)
        return 0;
    size_t count = (size_t)width * (size_t)height;
    // Transparent pixels are white and not black, so that averaging them into smaller levels does
    // not darken the edges of the painted text. Without a painter the texture stays blank.
    for (size_t i = 0; i < count; i++) {
        image[i * 4] = image[i * 4 + 1] = image[i * 4 + 2] = 255;
        image[i * 4 + 3] = 0;
    }
    if (plate_painter)
        plate_painter(image, width, height, 1.0f, 1.0f, 1.0f, 1.0f, text);
    image_build_mips_rgba(image, width, height);
    MipImage *level = image;
    for (int w = width, h = height;;) {
        // Each level is cleared separately, after the levels are built, since averaging can bring
        // painted pixels into the rim of a smaller one.
        clear_rim(level, w, h);
        if (w == 1 && h == 1)
            break;
        // The step uses the current size, so it must precede the halving. The loop ends after the
        // 1 x 1 level.
        level += (size_t)w * (size_t)h * 4;
        w = image_next_side(w);
        h = image_next_side(h);
    }
    // The texture does not enter the cache, so the purge does not delete it and the same text
    // makes a new texture on each call.
    TextureId id = texture_upload(image, width, height, 4, 0, 0);
    free(image);
    return id;
}

// ---- contents ----

int texture_cache_count(void)
{
    texture_lists_ensure();
    return texture_cache.count;
}

// Positions run from 0 to texture_cache_count() - 1, and a purge may shift them, so an index
// should not be kept across one.
const TextureEntry *texture_cache_at(int i)
{
    return cache_at(i);
}

int texture_anim_count(void)
{
    texture_lists_ensure();
    return anim_textures.count;
}

// The record belongs to the list and is freed by the purge that drops its entry.
const AnimTexture *texture_anim_at(int i)
{
    return anim_at(i);
}

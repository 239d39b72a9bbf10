// util.h — shared utilities: the on-screen message ring, allocation that ends
// the program when memory runs out, the string pool, heap sort and GrowArray.

#pragma once

#include <locale.h>

#include <stddef.h>
#include <stdint.h>

enum {
    MESSAGE_LINES = 50,
    MESSAGE_LINE_SIZE = 128,
    MESSAGE_MAX_VISIBLE = 5,
};

// The last 50 messages; the shown ones are the message_visible lines before
// message_next (wrapping), oldest first.
extern char message_ring[MESSAGE_LINES][MESSAGE_LINE_SIZE];
extern int message_next;
extern int message_visible;
extern double message_hide_time;   // game-clock seconds

// Logs text whole and shows it in the message ring, cut to 127 characters.
void msg_print(const char *text);
// Run once a frame: hides the oldest shown line when its time has come.
void message_expire(void);
// Empties the ring (start-up).
void message_clear(void);

// The fatal path closes the audio and the window before its message box.
// Higher layers register what to close when they open it; either may be null.
typedef void (*FatalHook)(void);
void fatal_set_hooks(FatalHook close_audio, FatalHook close_window);
// Closes audio and window, shows "Error" / "Out of virtual memory", exits 1.
[[noreturn]] void fatal_out_of_memory(void);

// These never return null: running out of memory takes the fatal path.
// Blocks are released with free().
void *mem_alloc(size_t size);
void *mem_realloc(void *block, size_t size);
char *mem_strdup(const char *text);

// Text formatted on the stack when it fits, else in a block of its own: for
// names a load builds many times over.
struct NearText {
    char near[512];
    char *text;
    explicit NearText(const char *format, ...) __attribute__((format(printf, 2, 3)));
    ~NearText();
    NearText(const NearText &) = delete;
    NearText &operator=(const NearText &) = delete;
};

// Every allocation here goes through one realloc-like function (block null
// for a new block); it must return memory that free() releases, or null.
// Tests hand in one that fails on demand; null restores the C library's.
typedef void *(*MemAllocator)(void *block, size_t size);
void mem_set_allocator(MemAllocator allocator);

// The pooled copy of text, shared by every caller and never freed.
const char *util_intern(const char *text);
// Frees every pooled copy; only when none is in use any more (tools, tests,
// fuzz targets, whose inputs would otherwise grow the pool without end).
void util_intern_clear(void);

// The "C" locale, for numbers in files that must not follow the user's
// locale (made once, kept for the run).
locale_t util_c_locale(void);

// FNV-1a over length bytes, going on from h: the hash of the lookups that
// must cost one compare, not one a name.
const uint32_t TEXT_HASH_START = 2166136261u;
uint32_t text_hash(const char *bytes, size_t length, uint32_t h = TEXT_HASH_START);
// The same over text in ASCII lower case: every spelling of a name that
// differs only in case has it.
uint32_t text_hash_lower(const char *text);

// ASCII lower case of a byte, looked up: a compare or two for each byte of a
// name is what a lookup costs under the fuzzers' tracing.
struct AsciiLower {
    uint8_t of[256];
    constexpr AsciiLower() : of()
    {
        for (int c = 0; c < 256; c++)
            of[c] = (uint8_t)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
};
inline constexpr AsciiLower ASCII_LOWER{};

// Puts value (not 0) into the first free slot from hash on, in a table of
// slot_count slots (a power of two) of which some are free.
void hash_slots_put(uint32_t *slots, uint32_t slot_count, uint32_t hash, uint32_t value);

// compare(a, b) > 0 when a belongs after b. Not stable.
typedef int (*CompareFunc)(const void *a, const void *b);
void util_heap_sort(void *base, int count, int element_size, CompareFunc compare);

// Elements are stored by value; capacity starts at 16 and doubles.
struct GrowArray {
    void *data;
    int capacity;
    int count;
    int element_size;
};
void grow_array_init(GrowArray *array, int element_size);
// Copies element (zeros when null) to the end. Returns 1, or 0 when the array
// could not grow: then it is left as it was and the element is dropped.
int grow_array_append(GrowArray *array, const void *element);
// Element i, or null when i is outside 0..count-1.
void *grow_array_at(const GrowArray *array, int i);
// Frees the storage and empties the array; element_size is kept for reuse.
void grow_array_free(GrowArray *array);

// Names back to back in one block, each after its hash and length and ended
// by its 0, found through a table of their places: one block for a load's
// many names, and a lookup that compares only names of its hash, however
// many the block holds. Zeroed, a block is empty; name_block_free() leaves
// it so. Adding gives 0, the block as it was, when it cannot grow.
struct NameBlock {
    char *bytes;
    size_t used, room;
    uint32_t *slots;      // a place in bytes + 1, 0 free; at most half in use
    uint32_t slot_count;  // a power of two, or 0
    int count;            // names held
};
int name_block_add(NameBlock *block, const char *name, size_t length);
int name_block_has(const NameBlock *block, const char *name, size_t length);
void name_block_free(NameBlock *block);

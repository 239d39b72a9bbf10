// util.cpp — small facilities every subsystem shares.
//
// The message ring keeps the last 50 status texts for the screen; the newest
// stays at least 2 s, then the shown lines go one at a time, 5 s apart.
// Running out of memory is never reported to a caller: the fatal path closes
// the audio and the window (through hooks the front end registers, since they
// live in higher layers), shows "Out of virtual memory" and exits with code 1.
// Interned strings and the pool that holds them live until the program ends.

#include "resources/util.h"

#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "platform/vekl.h"
#include "resources/switches.h"

enum {
    GROW_ARRAY_START_CAPACITY = 16,
};

static const double MESSAGE_FIRST_HIDE_DELAY = 2.0;   // seconds
static const double MESSAGE_NEXT_HIDE_DELAY = 5.0;    // seconds

char message_ring[MESSAGE_LINES][MESSAGE_LINE_SIZE];
int message_next;
int message_visible;
double message_hide_time;

static FatalHook fatal_close_audio;
static FatalHook fatal_close_window;
static MemAllocator mem_allocator;   // null: the C library's realloc

static GrowArray string_pool;        // const char *, in order of first request
static bool string_pool_ready;

// ---- message ring

void msg_print(const char *text)
{
    if (!text)
        text = "";
    size_t length = strlen(text);
    if (length && text[length - 1] == '\n')
        vekl_log("%s", text);
    else
        vekl_log("%s\n", text);

    char *line = message_ring[message_next];
    size_t kept = length < MESSAGE_LINE_SIZE - 1 ? length : MESSAGE_LINE_SIZE - 1;
    memcpy(line, text, kept);
    line[kept] = 0;

    message_next = (message_next + 1) % MESSAGE_LINES;
    if (message_visible < MESSAGE_MAX_VISIBLE)
        message_visible++;
    message_hide_time = game_clock + MESSAGE_FIRST_HIDE_DELAY;
}

void message_expire(void)
{
    if (game_clock > message_hide_time && message_visible > 0) {
        message_visible--;
        message_hide_time = game_clock + MESSAGE_NEXT_HIDE_DELAY;
    }
}

void message_clear(void)
{
    memset(message_ring, 0, sizeof message_ring);
    message_next = 0;
    message_visible = 0;
    message_hide_time = 0.0;
}

// ---- allocation and the fatal path

void fatal_set_hooks(FatalHook close_audio, FatalHook close_window)
{
    fatal_close_audio = close_audio;
    fatal_close_window = close_window;
}

// Runs a hook at most once, so a hook that itself runs out of memory comes
// back here without closing the same thing twice.
static void fatal_run_hook(FatalHook *hook)
{
    FatalHook run = *hook;
    *hook = nullptr;
    if (run)
        run();
}

void fatal_out_of_memory(void)
{
    fatal_run_hook(&fatal_close_audio);
    fatal_run_hook(&fatal_close_window);
    vekl_message_box("Error", "%s", "Out of virtual memory");
    exit(1);
}

void mem_set_allocator(MemAllocator allocator)
{
    mem_allocator = allocator;
}

// A new or resized block, or null. No object may be larger than PTRDIFF_MAX,
// so such a request fails without asking the allocator.
static void *mem_try_realloc(void *block, size_t size)
{
    if (size > (size_t)PTRDIFF_MAX)
        return nullptr;
    if (size == 0)
        size = 1;   // realloc(block, 0) would free the block
    return mem_allocator ? mem_allocator(block, size) : realloc(block, size);
}

void *mem_alloc(size_t size)
{
    void *block = mem_try_realloc(nullptr, size);
    if (!block)
        fatal_out_of_memory();
    return block;
}

void *mem_realloc(void *block, size_t size)
{
    void *grown = mem_try_realloc(block, size);
    if (!grown)
        fatal_out_of_memory();
    return grown;
}

char *mem_strdup(const char *text)
{
    if (!text)
        text = "";
    size_t size = strlen(text) + 1;
    char *copy = (char *)mem_alloc(size);
    memcpy(copy, text, size);
    return copy;
}

NearText::NearText(const char *format, ...)
{
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    int length = vsnprintf(near, sizeof near, format, args);
    va_end(args);
    text = near;
    if (length < 0)
        near[0] = 0;
    else if ((size_t)length >= sizeof near) {
        text = (char *)mem_alloc((size_t)length + 1);
        vsnprintf(text, (size_t)length + 1, format, again);
    }
    va_end(again);
}

NearText::~NearText()
{
    if (text != near)
        free(text);
}

static const uint32_t TEXT_HASH_PRIME = 16777619u;

uint32_t text_hash(const char *bytes, size_t length, uint32_t h)
{
    for (size_t i = 0; i < length; i++)
        h = (h ^ (uint8_t)bytes[i]) * TEXT_HASH_PRIME;
    return h;
}

uint32_t text_hash_lower(const char *text)
{
    uint32_t h = TEXT_HASH_START;
    for (const uint8_t *c = (const uint8_t *)text; *c; c++)
        h = (h ^ ASCII_LOWER.of[*c]) * TEXT_HASH_PRIME;
    return h;
}

// ---- string pool

// A hash table over the pool finds a text in one or two compares however
// many the pool holds (a long online session interns every rider's names).
// Each slot holds a pool index + 1, 0 when free; at most half are in use.
// Without memory for the table the pool is searched in order instead.
static uint32_t *pool_table;
static size_t pool_table_size;   // a power of two, or 0
static bool pool_table_lost;

static size_t pool_hash(const char *text)
{
    return text_hash(text, strlen(text));
}

static void pool_table_put(int index)
{
    const char *const *pooled = (const char *const *)string_pool.data;
    size_t mask = pool_table_size - 1;
    size_t i = pool_hash(pooled[index]) & mask;
    while (pool_table[i])
        i = (i + 1) & mask;
    pool_table[i] = (uint32_t)index + 1;
}

// Makes room for the pool's newest copy and indexes it.
static void pool_table_add(int index)
{
    if (pool_table_lost)
        return;
    if ((size_t)string_pool.count * 2 > pool_table_size) {
        size_t size = pool_table_size ? pool_table_size * 2 : 64;
        uint32_t *table = (uint32_t *)calloc(size, sizeof *table);
        free(pool_table);
        pool_table = table;
        pool_table_size = table ? size : 0;
        if (!table) {
            pool_table_lost = true;
            return;
        }
        for (int i = 0; i < string_pool.count; i++)
            pool_table_put(i);
        return;
    }
    pool_table_put(index);
}

static const char *pool_find(const char *text)
{
    const char *const *pooled = (const char *const *)string_pool.data;
    if (pool_table_lost) {
        for (int i = 0; i < string_pool.count; i++)
            if (strcmp(pooled[i], text) == 0)
                return pooled[i];
        return nullptr;
    }
    if (!pool_table_size)
        return nullptr;
    size_t mask = pool_table_size - 1;
    for (size_t i = pool_hash(text) & mask; pool_table[i]; i = (i + 1) & mask) {
        const char *copy = pooled[pool_table[i] - 1];
        if (strcmp(copy, text) == 0)
            return copy;
    }
    return nullptr;
}

const char *util_intern(const char *text)
{
    if (!text)
        return nullptr;
    if (!string_pool_ready) {
        grow_array_init(&string_pool, sizeof(const char *));
        string_pool_ready = true;
    }
    const char *found = pool_find(text);
    if (found)
        return found;

    const char *copy = mem_strdup(text);
    if (grow_array_append(&string_pool, &copy))   // when full, the copy stays unpooled
        pool_table_add(string_pool.count - 1);
    return copy;
}

void util_intern_clear(void)
{
    const char **pooled = (const char **)string_pool.data;
    for (int i = 0; i < string_pool.count; i++)
        free((void *)pooled[i]);
    string_pool.count = 0;
    if (pool_table)
        memset(pool_table, 0, pool_table_size * sizeof *pool_table);
}

// ---- heap sort

static void heap_swap(unsigned char *a, unsigned char *b, size_t size)
{
    for (size_t k = 0; k < size; k++) {
        unsigned char t = a[k];
        a[k] = b[k];
        b[k] = t;
    }
}

// Moves element i down the heap of the first end elements until neither child
// belongs after it.
static void heap_sift_down(unsigned char *base, size_t i, size_t end, size_t size,
                           CompareFunc compare)
{
    while (i < end / 2) {   // i has at least a left child
        size_t child = 2 * i + 1;
        if (child + 1 < end && compare(base + (child + 1) * size, base + child * size) > 0)
            child++;
        if (compare(base + child * size, base + i * size) <= 0)
            return;
        heap_swap(base + i * size, base + child * size, size);
        i = child;
    }
}

void util_heap_sort(void *base, int count, int element_size, CompareFunc compare)
{
    if (!base || !compare || count < 2 || element_size <= 0)
        return;
    unsigned char *bytes = (unsigned char *)base;
    size_t n = (size_t)count;
    size_t size = (size_t)element_size;
    for (size_t parent = n / 2; parent-- > 0;)
        heap_sift_down(bytes, parent, n, size, compare);
    for (size_t last = n - 1; last > 0; last--) {
        heap_swap(bytes, bytes + last * size, size);
        heap_sift_down(bytes, 0, last, size, compare);
    }
}

// ---- GrowArray

void grow_array_init(GrowArray *array, int element_size)
{
    array->count = 0;
    array->element_size = element_size;
    if (element_size <= 0) {
        array->data = nullptr;
        array->capacity = 0;
        return;
    }
    array->data = mem_alloc((size_t)GROW_ARRAY_START_CAPACITY * (size_t)element_size);
    array->capacity = GROW_ARRAY_START_CAPACITY;
}

// Doubles the storage; 0 when the new size does not fit or memory runs out,
// with the array untouched.
static int grow_array_grow(GrowArray *array)
{
    int capacity = array->capacity > 0 ? array->capacity : GROW_ARRAY_START_CAPACITY;
    if (array->capacity > 0) {
        if (capacity > INT_MAX / 2)
            return 0;
        capacity *= 2;
    }
    size_t element_size = (size_t)array->element_size;
    if ((size_t)capacity > SIZE_MAX / element_size)
        return 0;
    void *data = mem_try_realloc(array->data, (size_t)capacity * element_size);
    if (!data)
        return 0;
    array->data = data;
    array->capacity = capacity;
    return 1;
}

int grow_array_append(GrowArray *array, const void *element)
{
    if (!array || array->element_size <= 0 || array->count < 0)
        return 0;
    if (array->count >= array->capacity && !grow_array_grow(array))
        return 0;
    size_t size = (size_t)array->element_size;
    unsigned char *slot = (unsigned char *)array->data + (size_t)array->count * size;
    if (element)
        memcpy(slot, element, size);
    else
        memset(slot, 0, size);
    array->count++;
    return 1;
}

void *grow_array_at(const GrowArray *array, int i)
{
    if (!array || i < 0 || i >= array->count)
        return nullptr;
    return (unsigned char *)array->data + (size_t)i * (size_t)array->element_size;
}

void grow_array_free(GrowArray *array)
{
    free(array->data);
    array->data = nullptr;
    array->capacity = 0;
    array->count = 0;
}

locale_t util_c_locale(void)
{
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return c_locale;
}

// ---- name blocks

struct NameBlockKey {
    uint32_t hash;
    uint32_t length;   // bytes before the name's 0
};

enum {
    NAME_BLOCK_FIRST_ROOM = 1024,
    NAME_BLOCK_FIRST_SLOTS = 64,
    NAME_BLOCK_NAME_MAX = 100000,
};

static NameBlockKey name_block_key(const NameBlock *block, uint32_t at)
{
    NameBlockKey key;
    memcpy(&key, block->bytes + at, sizeof key);
    return key;
}

void hash_slots_put(uint32_t *slots, uint32_t slot_count, uint32_t hash, uint32_t value)
{
    uint32_t slot = hash & (slot_count - 1);
    while (slots[slot])
        slot = (slot + 1) & (slot_count - 1);
    slots[slot] = value;
}

// A table twice as large, with every held name placed again.
static int name_block_grow_slots(NameBlock *block)
{
    uint32_t count = block->slot_count ? 2 * block->slot_count : (uint32_t)NAME_BLOCK_FIRST_SLOTS;
    if (count == 0)
        return 0;
    uint32_t *slots = (uint32_t *)mem_try_realloc(nullptr, count * sizeof(uint32_t));
    if (!slots)
        return 0;
    memset(slots, 0, count * sizeof(uint32_t));
    for (size_t at = 0; at < block->used;) {
        NameBlockKey key = name_block_key(block, (uint32_t)at);
        hash_slots_put(slots, count, key.hash, (uint32_t)at + 1);
        at += sizeof key + key.length + 1;
    }
    free(block->slots);
    block->slots = slots;
    block->slot_count = count;
    return 1;
}

int name_block_add(NameBlock *block, const char *name, size_t length)
{
    size_t need = block->used + sizeof(NameBlockKey) + length + 1;
    if (length > NAME_BLOCK_NAME_MAX || need > UINT32_MAX)
        return 0;
    if (2 * ((size_t)block->count + 1) > block->slot_count && !name_block_grow_slots(block))
        return 0;
    if (need > block->room) {
        size_t room = block->room ? block->room : (size_t)NAME_BLOCK_FIRST_ROOM;
        while (room < need)
            room *= 2;
        char *grown = (char *)mem_try_realloc(block->bytes, room);
        if (!grown)
            return 0;
        block->bytes = grown;
        block->room = room;
    }
    uint32_t at = (uint32_t)block->used;
    NameBlockKey key = {text_hash(name, length), (uint32_t)length};
    memcpy(block->bytes + at, &key, sizeof key);
    memcpy(block->bytes + at + sizeof key, name, length);
    block->bytes[at + sizeof key + length] = 0;
    hash_slots_put(block->slots, block->slot_count, key.hash, at + 1);
    block->used = need;
    block->count++;
    return 1;
}

int name_block_has(const NameBlock *block, const char *name, size_t length)
{
    if (!block->slot_count)
        return 0;
    uint32_t hash = text_hash(name, length);
    uint32_t mask = block->slot_count - 1;
    for (uint32_t slot = hash & mask; block->slots[slot]; slot = (slot + 1) & mask) {
        uint32_t at = block->slots[slot] - 1;
        NameBlockKey key = name_block_key(block, at);
        if (key.hash == hash && key.length == length &&
            memcmp(block->bytes + at + sizeof key, name, length) == 0)
            return 1;
    }
    return 0;
}

void name_block_free(NameBlock *block)
{
    free(block->bytes);
    free(block->slots);
    memset(block, 0, sizeof *block);
}

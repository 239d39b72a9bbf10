// util.h — shared utilities: the on-screen message ring, allocation that ends
// the program when memory runs out, the string pool, heap sort and GrowArray.

#pragma once

#include <stddef.h>

enum {
    MESSAGE_LINES = 50,
    MESSAGE_LINE_SIZE = 128,
    MESSAGE_MAX_VISIBLE = 5,
};

extern char message_ring[MESSAGE_LINES][MESSAGE_LINE_SIZE];
extern int message_next;
extern int message_visible;
extern double message_hide_time;

// Logs text and shows it in the message ring.
void msg_print(const char *text);
// Run once a frame: hides the oldest shown line when its time has come.
void message_expire(void);
// Empties the ring (start-up).
void message_clear(void);

// The fatal path closes the audio and the window before its message box.
// Higher layers register what to close when they open it.
typedef void (*FatalHook)(void);
void fatal_set_hooks(FatalHook close_audio, FatalHook close_window);
// Closes audio and window, shows "Error" / "Out of virtual memory", exits 1.
[[noreturn]] void fatal_out_of_memory(void);

// Never returns null.
void *mem_alloc(size_t size);
void *mem_realloc(void *block, size_t size);
char *mem_strdup(const char *text);

const char *util_intern(const char *text);

typedef int (*CompareFunc)(const void *a, const void *b);
void util_heap_sort(void *base, int count, int element_size, CompareFunc compare);

struct GrowArray {
    void *data;
    int capacity;
    int count;
    int element_size;
};
void grow_array_init(GrowArray *array, int element_size);
// Returns 1, or 0 when the array could not grow (element dropped).
int grow_array_append(GrowArray *array, const void *element);
void *grow_array_at(const GrowArray *array, int i);
void grow_array_free(GrowArray *array);

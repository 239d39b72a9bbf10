// vekl.h — the lowest layer of the platform library.
//
// Log file, options from "VEKL_OPTIONS", the clock and a precise sleep, the
// message box, mutexes, a growable vector, the name pool and the loose name
// comparison used for key names. Nothing here calls any other module.
//
// Linux mapping: the clock is CLOCK_MONOTONIC with real microseconds, the
// sleep is nanosleep followed by sched_yield until the target, mutexes are
// pthread mutexes and the message box is SDL's simple message box.

#pragma once

#include <stddef.h>

#if defined(__GNUC__)
#define VEKL_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define VEKL_PRINTF(f, a)
#endif

// Writes one time-stamped line; the caller supplies the line feed. The very
// first message may be the directive "VEKL_LOGFILE=<name>" naming the file.
int vekl_log(const char *format, ...) VEKL_PRINTF(1, 2);
// Logs "Error: %s\n".
void vekl_error(const char *message);
// Writes the line prefix "[h:mm:ss.hh] " for a clock reading into out and
// returns its length (as snprintf does).
int vekl_log_prefix(char *out, size_t size, int seconds, int microseconds);

int vekl_option_bool(const char *name, int def);
int vekl_option_int(const char *name, int def);
// Reads the options from text (kept alive by the caller) instead of
// "VEKL_OPTIONS"; null goes back to the variable. For tests and fuzz targets.
void vekl_options_use(const char *text);

// Monotonic time since an arbitrary origin; only differences matter. Returns 1.
int vekl_time(int *seconds, int *microseconds);
// Sleeps until at least (seconds, microseconds) have passed.
void vekl_sleep(int seconds, int microseconds);

// Modal box with an OK button; the text is cut to 1023 characters. Returns 1
// once the box was closed. Without a display, when the box fails, or with the
// option [msgbox:no], the text goes to standard error and the log instead and
// the result is 0.
int vekl_message_box(const char *title, const char *format, ...) VEKL_PRINTF(2, 3);

typedef struct VeklMutex VeklMutex;
VeklMutex *vekl_mutex_create(void);
void vekl_mutex_destroy(VeklMutex *mutex);
int vekl_mutex_lock(VeklMutex *mutex);
int vekl_mutex_unlock(VeklMutex *mutex);

struct VeklVector {
    void *items;
    int capacity;
    int count;
    int element_size;
};
// Appends a copy of element (zero-filled when null). Returns 1, or 0 when the
// array cannot grow (nothing appended). A vector with capacity 0 starts at 4.
int vekl_vector_append(VeklVector *vector, const void *element);
// Frees the items and empties the vector; element_size is kept for reuse.
void vekl_vector_free(VeklVector *vector);

// The pooled copy of text (never freed), or null when memory runs out.
const char *vekl_intern(const char *text);

// 0 when equal ignoring case with white space and '_' counted as blanks;
// equal only when both texts end together.
int vekl_name_compare(const char *a, const char *b);

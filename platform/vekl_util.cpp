// vekl_util.cpp — mutexes, the growable vector, the name pool and the loose
// name comparison.
//
// The name pool keeps one copy of every text it is given, in a list sorted
// by strcmp, for the whole run: equal texts get the same pointer, so callers
// may compare pooled names by address. The loose comparison is the one used
// for key and control names: letter case does not count, and white space and
// '_' are all the same blank.

#include "platform/vekl.h"

#include <limits.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

enum { VECTOR_FIRST_CAPACITY = 4 };

struct VeklMutex {
    pthread_mutex_t lock;
};

struct PoolEntry {
    PoolEntry *next;
    char *text;     // stored right after the entry
};

static PoolEntry *name_pool;            // ascending by strcmp
static std::mutex name_pool_lock;       // names are pooled from more than one thread

VeklMutex *vekl_mutex_create(void)
{
    VeklMutex *mutex = (VeklMutex *)malloc(sizeof *mutex);
    if (!mutex)
        return nullptr;
    if (pthread_mutex_init(&mutex->lock, nullptr) != 0) {
        free(mutex);
        return nullptr;
    }
    return mutex;
}

void vekl_mutex_destroy(VeklMutex *mutex)
{
    if (!mutex)
        return;
    pthread_mutex_destroy(&mutex->lock);
    free(mutex);
}

int vekl_mutex_lock(VeklMutex *mutex)
{
    return mutex && pthread_mutex_lock(&mutex->lock) == 0;
}

int vekl_mutex_unlock(VeklMutex *mutex)
{
    return mutex && pthread_mutex_unlock(&mutex->lock) == 0;
}

// Doubles the capacity (or gives a first one); 0 when that is impossible.
static int vector_grow(VeklVector *vector)
{
    if (vector->capacity > INT_MAX / 2)
        return 0;
    int capacity = vector->capacity > 0 ? vector->capacity * 2 : VECTOR_FIRST_CAPACITY;
    size_t element_size = (size_t)vector->element_size;
    if ((size_t)capacity > SIZE_MAX / element_size)
        return 0;
    void *items = realloc(vector->items, (size_t)capacity * element_size);
    if (!items)
        return 0;
    vector->items = items;
    vector->capacity = capacity;
    return 1;
}

int vekl_vector_append(VeklVector *vector, const void *element)
{
    if (!vector || vector->element_size <= 0 || vector->count < 0)
        return 0;
    if (vector->count >= vector->capacity && !vector_grow(vector))
        return 0;
    size_t element_size = (size_t)vector->element_size;
    char *slot = (char *)vector->items + (size_t)vector->count * element_size;
    if (element)
        memcpy(slot, element, element_size);
    else
        memset(slot, 0, element_size);
    vector->count++;
    return 1;
}

void vekl_vector_free(VeklVector *vector)
{
    if (!vector)
        return;
    free(vector->items);
    vector->items = nullptr;
    vector->capacity = 0;
    vector->count = 0;
}

static PoolEntry *pool_entry_new(const char *text, PoolEntry *next)
{
    size_t length = strlen(text);
    PoolEntry *entry = (PoolEntry *)malloc(sizeof(PoolEntry) + length + 1);
    if (!entry)
        return nullptr;
    entry->next = next;
    entry->text = (char *)(entry + 1);
    memcpy(entry->text, text, length + 1);
    return entry;
}

const char *vekl_intern(const char *text)
{
    if (!text)
        return nullptr;
    std::lock_guard<std::mutex> hold(name_pool_lock);
    PoolEntry **link = &name_pool;
    for (; *link; link = &(*link)->next) {
        int order = strcmp((*link)->text, text);
        if (order == 0)
            return (*link)->text;
        if (order > 0)
            break;
    }
    PoolEntry *entry = pool_entry_new(text, *link);
    if (!entry)
        return nullptr;
    *link = entry;
    return entry->text;
}

// A character as the loose comparison sees it: lower case, any white space
// or '_' as a blank.
static int name_fold(unsigned char c)
{
    if (c == '_' || c == ' ' || (c >= '\t' && c <= '\r'))
        return ' ';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 'a';
    return c;
}

int vekl_name_compare(const char *a, const char *b)
{
    if (!a)
        a = "";
    if (!b)
        b = "";
    for (;; a++, b++) {
        int ca = name_fold((unsigned char)*a);
        int cb = name_fold((unsigned char)*b);
        if (ca != cb)
            return ca - cb;
        if (ca == 0)
            return 0;
    }
}

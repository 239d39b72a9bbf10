// fuzz_demo_header.cpp — the demo header reader against any bytes.
//
// The input is a demo file. Whatever it holds, the reader must stay inside
// its lines and, when it accepts, give at most 40 riders, plates of at most
// 3 characters, known bike models and a header no longer than the input.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "bike/bike.h"
#include "fuzz/fuzz_input.h"
#include "race/demo.h"

// The seeds' track counts as installed, so the rider lines are read too; an
// accepted track name is pooled for good, so any name would grow the pool.
static int seed_track(const char *name)
{
    return !strcmp(name, "rabbithill");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > (1 << 20))
        return 0;
    unsigned char *copy = fuzz_padded_copy(data, size);
    FILE *file = fuzz_memory_file(copy, size);
    if (!file) {
        free(copy);
        return 0;
    }
    Stream stream;
    fuzz_stream_over(&stream, file, (int32_t)size);
    static DemoHeader header;
    if (demo_read_header(&stream, &header, seed_track)) {
        if (header.riders < 0 || header.riders > MAX_RIDERS || header.size < 0 || (size_t)header.size > size)
            abort();
        if (header.version != 4 && header.version != 5)
            abort();
        for (int i = 0; i < header.riders; i++)
            if (strlen(header.rider[i].plate) > DEMO_PLATE_CHARS || !bike_info_find(header.rider[i].model))
                abort();
    }
    fclose(file);
    free(copy);
    return 0;
}

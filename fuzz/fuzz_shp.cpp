// Fuzzes the ".shp" collision-shape reader. Every input gets its own name,
// since the template cache keeps what it has read.

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "fuzz/fuzz_input.h"
#include "resources/shape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static unsigned serial;
    char path[80];
    snprintf(path, sizeof(path), "/tmp/zv_fuzz_shp_%d_%u", (int)getpid(), serial++);
    fuzz_write_file(path, data, size);
    Shape *shape = shape_load(path);
    if (shape) {
        if (shape->count < 0 || shape->bound_radius < 0)
            abort();
        shape_free(shape);
    }
    remove(path);
    return 0;
}

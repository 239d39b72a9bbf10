// Fuzzes the ".shp" collision-shape reader. The template cache keeps what
// it has read, so it is cleared after every input.

#include <stdint.h>
#include <stdlib.h>

#include "fuzz/fuzz_input.h"
#include "resources/shape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzFile *file = fuzz_file(0);
    fuzz_file_set(file, data, size);
    Shape *shape = shape_load(file->path);
    if (shape) {
        if (shape->count < 0 || shape->bound_radius < 0)
            abort();
        shape_free(shape);
    }
    shape_cache_clear();
    return 0;
}

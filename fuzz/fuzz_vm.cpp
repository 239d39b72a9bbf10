// Fuzzes the ".vm" model reader, then runs the geometry over what it read:
// skinning with identity bones and the reflection coordinates.

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "fuzz/fuzz_input.h"
#include "resources/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = fuzz_input_file("vm", ".vm", data, size);
    Model *model = model_read(path);
    if (!model) {
        remove(path);
        return 0;
    }
    static float origins[MODEL_MAX_WEIGHTS * 3], positions[MODEL_MAX_WEIGHTS * 3];
    static float rotations[MODEL_MAX_WEIGHTS * 9];
    for (int b = 0; b < MODEL_MAX_WEIGHTS; b++)
        rotations[b * 9] = rotations[b * 9 + 4] = rotations[b * 9 + 8] = 1;
    const float camera[3] = {3, 4, 5}, place[3] = {0, 0, 0};
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (ModelPart *part = model; part; part = part->next_part) {
        model_skin(part, origins, positions, rotations, part->weights_per_vertex);
        model_env_texcoords(part, camera, place, identity);
    }
    model_free(model);
    remove(path);
    return 0;
}

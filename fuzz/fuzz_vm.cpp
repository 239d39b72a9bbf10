// Fuzzes the ".vm" model reader and the model cache with its level-of-detail
// variants, then runs the geometry over what was read: skinning with
// identity bones and the reflection coordinates. The input is "model.vm",
// optionally followed by "==> model_lodN.vm" parts; the cache is purged after
// every input.

#include <stdint.h>
#include <stdlib.h>

#include "fuzz/fuzz_input.h"
#include "resources/model.h"

enum { VARIANT_FILES = 3 };

static std::string model_path;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    model_path = fuzz_folder_link("model.vm", fuzz_file(0));
    for (int i = 0; i < VARIANT_FILES; i++)
        fuzz_folder_link("model_lod" + std::to_string(i) + ".vm", fuzz_file(1 + i));
    return 0;
}

static void run_geometry(Model *model)
{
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
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_file_drop(fuzz_file(0));
    for (int i = 0; i < VARIANT_FILES; i++)
        fuzz_file_drop(fuzz_file(1 + i));
    for (const FuzzPart &part : fuzz_parts(data, size)) {
        int slot = part.name.empty() || part.name == "model.vm" ? 0 : -1;
        for (int i = 0; i < VARIANT_FILES; i++)
            if (part.name == "model_lod" + std::to_string(i) + ".vm")
                slot = 1 + i;
        if (slot >= 0)
            fuzz_file_set(fuzz_file(slot), part.data, part.size);
    }
    model_generation++;
    Model *model = model_load(model_path.c_str());
    for (Model *variant = model; variant; variant = variant->next_lod) {
        run_geometry(variant);
        model_choose_lod(model, (float)(variant->lod_index * 1000));
    }
    model_generation++;
    model_purge();
    if (model_cache_count() != 0)
        abort();
    return 0;
}

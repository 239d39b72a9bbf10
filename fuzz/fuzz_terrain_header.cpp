// Fuzzes the terrain header and height samples of "terrain.hf" through the
// whole terrain load: a bad header must fail cleanly, a good one must give a
// grid the rest of the load and the ground queries can work with.

#include <math.h>

#include "fuzz/fuzz_terrain_track.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *folder = fuzz_track_folder();
    fuzz_write("terrain.hf", data, size);
    Terrain t;
    memset(&t, 0, sizeof t);
    if (terrain_load(&t, folder)) {
        if (t.grid_shift < 6 || t.grid_shift > 10 || !(t.cell_size > 0) || !isfinite(t.world_size))
            abort();
        for (float x : {-5.0f, 0.0f, 3.3f, t.world_size * 0.5f, t.world_size + 7})
            if (!isfinite(ground_height(&t, x, x * 0.7f)))
                abort();
        terrain_free(&t);
    } else if (t.heights || t.shading || t.tilemap) {
        abort();
    }
    return 0;
}

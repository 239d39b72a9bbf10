// Fuzzes the terrain header and height samples of "terrain.hf" through the
// whole terrain load: a bad header must fail cleanly, a good one must give a
// grid the rest of the load and the ground queries can work with.
//
// The first byte chooses the rest of the folder: bit 0 the plain "shading.ppm"
// (halved) instead of "shadingx2.ppm", bit 1 "shadows.pgm", bit 2 "tileinfo"
// instead of "texturelist", bit 3 the side files of the other exponent (the
// size checks). The rest is "terrain.hf". Side files exist for exponents 6
// and 7; headers of 8 to 10 are skipped, since one load of those grids takes
// longer than thousands of small ones.

#include <math.h>

#include "fuzz/fuzz_terrain_track.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const char *folder = fuzz_track_folder();
    int flags = data[0];
    data++;
    size--;
    long shift = fuzz_leading_number(data, size);
    if (shift > FUZZ_TRACK_MAX_SHIFT && shift <= 10)
        return 0;
    fuzz_track_reset();
    int sides = shift == 6 || shift == 7 ? (int)shift : 6;
    if (flags & 8)
        sides = sides == 6 ? 7 : 6;
    fuzz_track_side_files(sides, flags & 2);
    if (flags & 1) {
        fuzz_track_plan[TRACK_SHADING] = &fuzz_shading[sides];
        fuzz_track_plan[TRACK_SHADINGX2] = nullptr;
    }
    static const std::string tileinfo = "texture dirt.png\nfriction 0.9 8\nroll_resist 5 15 4\naddtile\n";
    if (flags & 4)
        fuzz_track_plan[TRACK_TILEINFO] = &tileinfo;
    fuzz_track_plan[TRACK_HF] = &fuzz_track_from_input;
    fuzz_track_apply();
    fuzz_file_set(track_file(TRACK_HF), data, size);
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
    fuzz_purge_caches();
    return 0;
}

// fuzz_track_load.cpp — the whole track load over a fuzzed terrain.
//
// The input holds the terrain's files as "==> <name>" parts ("terrain.hf",
// "terrain.png", "shadingx2.ppm", "tileinfo", "tilemap", "decals", ...); the
// flat track of grid exponent 6 fills in what the input leaves out, every
// optional file missing. Parts naming the object files ("timing_gates",
// "statues", ...) are left to fuzz_track_objects, which loads them over one
// kept terrain: here those files are missing. track_load reads the folder
// as the game does, through "@fuzztrack/..." names; a loaded track is
// checked and freed, a failed one must leave nothing behind, and every
// cache the load filled is purged.

#include "fuzz/fuzz_terrain_track.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    fuzz_track_folder();
    fuzz_track_reset();
    std::vector<FuzzPart> parts = fuzz_parts(data, size);
    // A header of exponent 7 gets the side files of that grid unless the input
    // brings its own; 8 to 10 are skipped as too slow to load.
    for (const FuzzPart &part : parts) {
        if (part.name != "terrain.hf")
            continue;
        long shift = fuzz_leading_number(part.data, part.size);
        if (shift > FUZZ_TRACK_MAX_SHIFT && shift <= 10)
            return 0;
        fuzz_track_side_files((int)shift, 1);
    }
    // The file each part names, looked up once (past the first 64, again).
    int which[64];
    for (size_t p = 0; p < parts.size(); p++) {
        int i = fuzz_track_file_of(parts[p]);
        if (p < 64)
            which[p] = i;
        if (i >= 0 && fuzz_is_terrain_file(i))
            fuzz_track_plan[i] = &fuzz_track_from_input;
    }
    fuzz_track_apply();
    for (size_t p = 0; p < parts.size(); p++) {
        int i = p < 64 ? which[p] : fuzz_track_file_of(parts[p]);
        if (i >= 0 && fuzz_is_terrain_file(i))
            fuzz_file_set(track_file(i), parts[p].data, parts[p].size);
    }
    track_name = FUZZ_TRACK_NAME;
    if (track_load()) {
        fuzz_check_track();
        track_free();
    } else if (terrain->heights || terrain->shading || track_name) {
        abort();
    }
    fuzz_purge_caches();
    return 0;
}

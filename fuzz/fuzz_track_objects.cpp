// fuzz_track_objects.cpp — the objects of a track load over one kept terrain.
//
// The input holds the track folder's object files as "==> <name>" parts
// ("timing_gates", "billboards", "statues", "flaggers", "lighting",
// "map.png"); parts naming the terrain's files are left to fuzz_track_load.
// The terrain, of grid exponent 7 with uneven heights, is loaded once by
// track_load before the first input and kept: each input runs the load's
// object part over it (track_load_objects, then the shapes' digest, as
// track_load does), is checked and freed, and every cache it filled is
// purged.

#include "fuzz/fuzz_terrain_track.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// Loads the kept terrain on the first call.
static void fuzz_keep_terrain(void)
{
    static int kept;
    if (kept)
        return;
    fuzz_track_folder();
    fuzz_track_reset();
    static const std::string header = "7 3.0 -20 60\n";   // the heights from the picture
    fuzz_track_plan[TRACK_HF] = &header;
    fuzz_track_side_files(7, 1);
    fuzz_track_apply();
    track_name = FUZZ_TRACK_NAME;
    if (!track_load() || terrain->grid_shift != 7)
        abort();
    track_objects_free();
    kept = 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    fuzz_keep_terrain();
    std::vector<FuzzPart> parts = fuzz_parts(data, size);
    for (int i = 0; i < TRACK_FILE_COUNT; i++)
        if (!fuzz_is_terrain_file(i))
            fuzz_track_plan[i] = nullptr;
    // The file each part names, looked up once (past the first 64, again).
    int which[64];
    for (size_t p = 0; p < parts.size(); p++) {
        int i = fuzz_track_file_of(parts[p]);
        if (p < 64)
            which[p] = i;
        if (i >= 0 && !fuzz_is_terrain_file(i))
            fuzz_track_plan[i] = &fuzz_track_from_input;
    }
    fuzz_track_apply();
    for (size_t p = 0; p < parts.size(); p++) {
        int i = p < 64 ? which[p] : fuzz_track_file_of(parts[p]);
        if (i >= 0 && !fuzz_is_terrain_file(i))
            fuzz_file_set(track_file(i), parts[p].data, parts[p].size);
    }
    Ripemd160 ctx;
    ripemd160_init(&ctx);
    track_lists_init();
    track_load_objects(&ctx);
    track_digest_shapes(&ctx);
    ripemd160_final(&ctx);
    fuzz_check_track();
    track_objects_free();
    fuzz_purge_caches();
    return 0;
}

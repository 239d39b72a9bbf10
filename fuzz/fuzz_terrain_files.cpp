// Fuzzes the track's text files read on top of a loaded terrain: the first
// byte picks "timing_gates", "billboards", "statues", "flaggers", "lighting"
// or "decals", the rest is the file. Textures and shapes the files name are
// purged after every input.

#include <math.h>

#include "fuzz/fuzz_terrain_track.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"
#include "terrain/track_timing.h"

static const int FILES[] = {TRACK_TIMING, TRACK_BILLBOARDS, TRACK_STATUES, TRACK_FLAGGERS, TRACK_LIGHTING, TRACK_DECALS};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const char *folder = fuzz_track_folder();
    static int loaded;
    if (!loaded) {
        if (!terrain_load(terrain, folder))
            abort();
        loaded = 1;
    }
    int file = FILES[data[0] % 6];
    std::string path = std::string(folder) + "/" + TRACK_FILE_NAMES[file];
    fuzz_file_set(track_file(file), data + 1, size - 1);
    track_lists_init();
    switch (data[0] % 6) {
    case 0: track_load_timing_gates(path.c_str()); fuzz_check_timing(); break;
    case 1: track_load_billboards(path.c_str()); break;
    case 2: track_load_statues(path.c_str()); break;
    case 3: track_load_flaggers(path.c_str()); break;
    case 4: track_load_lighting(path.c_str()); break;
    case 5: {
        Terrain t;
        if (terrain_load(&t, folder))
            terrain_free(&t);
        break;
    }
    }
    for (int i = 0; i < track_billboards.count; i++)
        if (!isfinite(track_billboard(i)->y))
            abort();
    track_timing_free();
    track_lists_free();
    start_gate_count = 0;
    fuzz_file_drop(track_file(file));
    fuzz_purge_caches();
    return 0;
}

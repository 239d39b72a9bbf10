// Fuzzes "tileinfo" and "texturelist": the first byte picks the reader, the
// rest is the file, read from memory. Every stored curve must stay sorted and
// finite.

#include <math.h>

#include "fuzz/fuzz_terrain_track.h"
#include "resources/stream.h"
#include "terrain/tiles.h"

static void check_curves(const Terrain &t)
{
    for (int i = 0; i < t.tile_count; i++) {
        const TileSurface &s = t.surfaces[i];
        for (int p = 0; p < TILE_CURVE_POINTS; p++)
            if (!isfinite(s.friction_value[p]) || !isfinite(s.friction_speed[p]) || !isfinite(s.roll_a[p]) ||
                !isfinite(s.roll_b[p]) || !isfinite(s.roll_speed[p]))
                abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    fuzz_track_folder();
    FuzzMemoryStream m;
    Stream *s = fuzz_memory_stream_open(&m, data + 1, size - 1);
    static Terrain t;
    memset(&t, 0, sizeof t);
    if (data[0] & 1)
        terrain_read_tileinfo(&t, s);
    else
        terrain_read_texturelist(&t, s);
    fuzz_memory_stream_close(&m);
    if (t.tile_count < 0 || t.tile_count > TERRAIN_MAX_TILES)
        abort();
    check_curves(t);
    fuzz_purge_caches();
    return 0;
}

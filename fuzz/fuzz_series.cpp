// fuzz_series.cpp — the points-series reader and its standings reader
// against any bytes.
//
// The input is a series file, optionally followed by "\n==> standings\n" and
// a standings file. Whatever it holds, an accepted series has 0..39 robots,
// 1..1000 events on known tracks, and every position read back lies in 0..N.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz/fuzz_input.h"
#include "race/series.h"

static const char *const TRACKS[] = {"rabbithill", "quarry"};
static const char MARK[] = "\n==> standings\n";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    series_set_tracks(TRACKS, 2);
    size_t split = size, rest = size;
    const size_t mark = sizeof MARK - 1;
    for (size_t i = 0; i + mark <= size; i++) {
        if (!memcmp(data + i, MARK, mark)) {
            split = i;
            rest = i + mark;
            break;
        }
    }
    FuzzMemoryStream m;
    Stream *s = fuzz_memory_stream_open(&m, data, split);
    Series series;
    int ok = series_read(s, "fuzz.series", &series);
    fuzz_memory_stream_close(&m);
    if (!ok)
        return 0;
    if (series.rider_count < 0 || series.rider_count > SERIES_MAX_ROBOTS ||
        series.event_count < 1 || series.event_count > SERIES_MAX_EVENTS)
        abort();
    for (int e = 0; e < series.event_count; e++)
        if (series.events[e].track < 0 || series.events[e].track > 1)
            abort();
    FuzzMemoryStream st;
    Stream *t = fuzz_memory_stream_open(&st, data + rest, size - rest);
    series_read_standings(t, &series);
    fuzz_memory_stream_close(&st);
    if (series.events_done < 0 || series.events_done > series.event_count)
        abort();
    for (int e = 0; e < series.events_done; e++)
        for (int i = 0; i <= series.rider_count; i++)
            if (series.events[e].result[i] < 0 || series.events[e].result[i] > series.rider_count ||
                series.events[e].round_rank[i] < 0 || series.events[e].round_rank[i] > series.rider_count)
                abort();
    series_free(&series);
    return 0;
}

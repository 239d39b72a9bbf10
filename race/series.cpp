// series.cpp — loading points series, their standings, and recording the
// result of an event raced for points.
//
// A series file is a stream of whitespace-separated items: a text item is a
// double-quoted string or one bare word. Every count read from it is bounded
// before anything is allocated or indexed (robots 0..39, events 1..1000),
// and every position read back from a standings file is kept to 0..N, so a
// hand-edited or damaged file can never index past the points tables. A bad
// series is dropped with a log line; the others still load. Standings files
// are replaced atomically, so a crash while writing keeps the old ones.

#include "race/series.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bike/bike_controls.h"
#include "bike/bike_gates.h"
#include "bike/race_values.h"
#include "platform/vekl.h"
#include "race/race.h"
#include "race/results.h"
#include "resources/switches.h"
#include "resources/util.h"
#include "resources/vfs.h"

// Parses points series into a table, restores their past results and writes a new result back
// after a race. Loading walks the resource names, builds a Series for each readable file, then
// replays its standings file to set events_done and the round ranks. Recording turns the race
// standings into positions 0..N for the event at events_done, recomputes the ranks and rewrites
// the standings file. The pair series_playing and series_playing_event links a race to its event
// and is cleared once handled. The track folders must be set before loading, since events hold
// indices into them.
Series *series_table;
int series_count;
int series_playing = -1, series_playing_event = -1;

static const char *const *track_folders_seen;
static int track_folders_count;

void series_set_tracks(const char *const *folders, int count)
{
    // Only the pointer is kept, so the array has to outlive the loading of the series. With no
    // folders set, track_index finds nothing and a series that names a track is dropped.
    track_folders_seen = folders;
    track_folders_count = count;
}

// ---- reading

// One text item: a double-quoted string, else a bare word; 0 at the end.
static int read_text(Stream *s, char out[SERIES_TEXT_MAX + 1])
{
    int c;
    do
        c = vfs_getc(s);
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v');
    if (c < 0)
        return 0;
    int n = 0;
    // Blanks inside quotes are kept, and an empty pair of quotes counts as a text that was read. A
    // missing closing quote fails, and so does a text longer than SERIES_TEXT_MAX, which leaves
    // the last byte for the terminator.
    if (c == '"') {
        while ((c = vfs_getc(s)) >= 0 && c != '"') {
            if (n >= SERIES_TEXT_MAX)
                return 0;
            out[n++] = (char)c;
        }
        out[n] = 0;
        return c == '"';
    }
    // A bare word also consumes the blank that ends it. A quote in the middle of a word is an
    // ordinary character.
    while (c >= 0 && !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')) {
        if (n >= SERIES_TEXT_MAX)
            return 0;
        out[n++] = (char)c;
        c = vfs_getc(s);
    }
    out[n] = 0;
    return 1;
}

static int skill_of(const char *word)
{
    if (!strcmp(word, "Novice"))
        return 0;
    if (!strcmp(word, "Amateur"))
        return 1;
    // Any other word, a misspelled one included, counts as Expert instead of failing the series.
    return 2;
}

static int track_index(const char *folder)
{
    for (int i = 0; i < track_folders_count; i++)
        if (track_folders_seen[i] && !strcmp(track_folders_seen[i], folder))
            return i;
    return -1;
}

static int read_ints(Stream *s, int *out, int count)
{
    for (int i = 0; i < count; i++)
        if (vfs_scanf(s, "%d", &out[i]) != 1)
            return 0;
    return 1;
}

static int read_event(Stream *s, const char *name, SeriesEvent *e)
{
    char text[SERIES_TEXT_MAX + 1], track[SERIES_TEXT_MAX + 1];
    if (!read_text(s, text) || !read_text(s, track))
        return 0;
    // The text sits in a stack buffer, so the event keeps the pooled copy.
    e->name = util_intern(text);
    e->track = track_index(track);
    if (verbosity)
        vekl_log("  event %s (%s)\n", track, text);
    if (e->track < 0) {
        vekl_log("Unknown track '%.900s' in series %.900s\n", track, name);
        return 0;
    }
    // Both tables must hold all 40 values even when fewer riders take part; a shorter table makes
    // the read fail or take numbers from what follows.
    if (vfs_scanf(s, "%d %d", &e->minutes, &e->laps) != 2 ||
        !read_ints(s, e->points, SERIES_TABLE) || !read_ints(s, e->round_points, SERIES_TABLE))
        return 0;
    // A race length the clock can count in ticks; 0 or less: no time limit.
    if (e->minutes > SERIES_MAX_MINUTES)
        e->minutes = SERIES_MAX_MINUTES;
    // A zero result would read as a win, but results count only once events_done has moved past
    // the event.
    memset(e->result, 0, sizeof e->result);
    memset(e->round_rank, 0, sizeof e->round_rank);
    return 1;
}

int series_read(Stream *s, const char *name, Series *out)
{
    // Cleared first, so that a failure at any later step leaves no stale pointer or count in the
    // caller's series.
    memset(out, 0, sizeof *out);
    char text[SERIES_TEXT_MAX + 1], skill[SERIES_TEXT_MAX + 1];
    if (!read_text(s, text)) {
        vekl_log("No title in series %.900s\n", name);
        return 0;
    }
    out->title = util_intern(text);
    if (verbosity)
        vekl_log("series %s (%s)\n", name, text);
    int n, events;
    // The width 1023 fits the skill buffer with its terminator. The upper bound on n leaves index
    // N for the player: with 39 robots the entries 0..39 are all in use.
    if (vfs_scanf(s, "%d %1023s", &n, skill) != 2 || n < 0 || n > SERIES_MAX_ROBOTS) {
        vekl_log("Bad rider count in series %.900s\n", name);
        return 0;
    }
    out->rider_count = n;
    out->skill = skill_of(skill);
    if (!read_ints(s, out->rider_numbers, n) || vfs_scanf(s, "%d", &events) != 1 ||
        events < 1 || events > SERIES_MAX_EVENTS) {
        vekl_log("Bad riders or event count in series %.900s\n", name);
        return 0;
    }
    out->events = (SeriesEvent *)mem_alloc(sizeof(SeriesEvent) * (size_t)events);
    memset(out->events, 0, sizeof(SeriesEvent) * (size_t)events);
    for (int i = 0; i < events; i++) {
        if (!read_event(s, name, &out->events[i])) {
            vekl_log("Series %.900s dropped: event %d of %d unreadable\n", name, i + 1, events);
            // One unreadable event drops the whole series. The event count is still 0 here,
            // because it is set only after the last event has been read.
            free(out->events);
            out->events = nullptr;
            return 0;
        }
    }
    out->event_count = events;
    return 1;
}

// A position from a file, kept to 0..N (N: not classified).
static int clamp_position(int value, int n)
{
    return value < 0 ? 0 : value > n ? n : value;
}

void series_read_standings(Stream *s, Series *series)
{
    int n = series->rider_count;
    series->events_done = 0;
    for (int e = 0; e < series->event_count; e++) {
        SeriesEvent *ev = &series->events[e];
        for (int i = 0; i <= n; i++) {
            int value;
            // Standings that stop in the middle of an event leave that event undone; the complete
            // ones before it stay and are ranked.
            if (vfs_scanf(s, "%d", &value) != 1) {
                series_rank_rounds(series);
                return;
            }
            // The file counts positions from 1, memory from 0. With N = 3, a 1 becomes 0 (winner),
            // a 4 becomes 3 (not classified) and a 9 is cut to 3. Values below 1 are handled
            // before the subtraction, so it can't overflow.
            ev->result[i] = value < 1 ? 0 : clamp_position(value - 1, n);
        }
        series->events_done++;
    }
    series_rank_rounds(series);
}

void series_rank_rounds(Series *series)
{
    int n = series->rider_count;
    // Points of the current round by rider, with the player at index N. They are 64 bits wide
    // because many events of int points can add up past an int.
    long long totals[SERIES_TABLE] = {0};
    for (int e = 0; e < series->events_done && e < series->event_count; e++) {
        SeriesEvent *ev = &series->events[e];
        for (int i = 0; i <= n; i++)
            totals[i] += ev->points[clamp_position(ev->result[i], n)];
        // The round goes on: keep the totals and add the next event to them.
        if (ev->round_points[0] == 0)
            continue;
        // Picks the best rider left for each rank in turn. On equal totals the better position in
        // the closing event wins, then the lower index. Totals 25, 22, 25 with closing positions
        // 1, 2, 0 give the ranks 1, 2, 0.
        for (int j = 0; j <= n; j++) {
            int o = -1;
            for (int i = 0; i <= n; i++) {
                if (totals[i] <= -1000000000000LL)
                    continue;
                if (o < 0 || totals[i] > totals[o] ||
                    (totals[i] == totals[o] && ev->result[i] < ev->result[o]))
                    o = i;
            }
            ev->round_rank[o] = j;
            // This very low total marks the rider as ranked, so later passes skip him.
            totals[o] = -1000000000000LL;
        }
        // The next round starts from zero for everyone.
        for (int i = 0; i <= n; i++)
            totals[i] = 0;
    }
}

int series_write_standings(const Series *series)
{
    Stream *s = vfs_open(series->standings_path, "=wb");
    if (!s) {
        vekl_log("Can't write '%.900s'\n", series->standings_path);
        return 0;
    }
    // Only done events are written, so after a reset the file is empty and reads back as no events
    // done.
    for (int e = 0; e < series->events_done; e++) {
        for (int i = 0; i <= series->rider_count; i++)
            vfs_printf(s, "%d ", series->events[e].result[i] + 1);
        vfs_printf(s, "\n");
    }
    // A write error may show only when the stream is closed, so success is decided here and not
    // after the prints.
    if (!vfs_close(s)) {
        vekl_log("Can't write '%.900s'\n", series->standings_path);
        return 0;
    }
    return 1;
}

void series_free(Series *series)
{
    // The title and event names are pooled and stay. Clearing the struct afterwards makes a second
    // call harmless, as both pointers are then null.
    free(series->events);
    free(series->standings_path);
    memset(series, 0, sizeof *series);
}

void series_free_all(void)
{
    for (int i = 0; i < series_count; i++)
        series_free(&series_table[i]);
    free(series_table);
    series_table = nullptr;
    series_count = 0;
    series_playing = series_playing_event = -1;
}

static int is_series_name(const char *name)
{
    size_t len = strlen(name);
    // The suffix has to end the name, which keeps the "_standings" files from being loaded as
    // series.
    return len >= 7 && !strcmp(name + len - 7, ".series");
}

int series_load_all(void)
{
    series_free_all();
    const char *const *names = vfs_list_names();
    int wanted = 0;
    for (int i = 0; names && names[i]; i++)
        wanted += is_series_name(names[i]);
    // Sized for all candidates; dropped series leave unused entries at the end, and series_count
    // covers just the kept ones.
    if (wanted)
        series_table = (Series *)mem_alloc(sizeof(Series) * (size_t)wanted);
    int kept = 0;
    for (int i = 0; names && names[i] && kept < wanted; i++) {
        if (!is_series_name(names[i]))
            continue;
        // Enough for both paths: "@" plus "_standings" plus the terminator add 12 characters to
        // the name.
        size_t size = strlen(names[i]) + 16;
        char *path = (char *)mem_alloc(size);
        snprintf(path, size, "@%s", names[i]);
        Stream *s = vfs_open(path, "rb");
        free(path);
        if (!s) {
            vekl_log("Can't open series %.900s\n", names[i]);
            continue;
        }
        // A failed read does not advance kept, so the next file reuses this entry.
        Series *series = &series_table[kept];
        int ok = series_read(s, names[i], series);
        vfs_close(s);
        if (!ok)
            continue;
        series->standings_path = (char *)mem_alloc(size);
        snprintf(series->standings_path, size, "@%s_standings", names[i]);
        Stream *st = vfs_open(series->standings_path, "rb");
        // No standings file means a series not yet started; series_read has left events_done at 0.
        if (st) {
            series_read_standings(st, series);
            vfs_close(st);
        }
        kept++;
    }
    if (!kept) {
        free(series_table);
        series_table = nullptr;
    }
    series_count = kept;
    series_playing = series_playing_event = -1;
    return 1;
}

void series_reset(Series *series)
{
    series->events_done = 0;
    if (series->standings_path)
        series_write_standings(series);
}

// ---- recording

// 1 when an abandoned race's local rider finished without cutting anywhere.
static int finished_clean(Bike *bike)
{
    if (!bike_check_finished(bike))
        return 0;
    // Gates without a time are counted until the next timed gate, where the whole stretch is
    // judged at once.
    int passed = bike_get_gates_passed(bike), untimed = 0, t_prev = 0;
    long long owed = 0;
    for (int g = 0; g < passed; g++) {
        int t = bike_get_gate_time(bike, g);
        if (t == -1) {
            untimed++;
            continue;
        }
        if (untimed >= 1) {
            // The rider owes time when he took less than the expected time plus one second over
            // the stretch. With gates 3 and 4 untimed, the check at g = 5 has untimed = 2 and
            // compares the time from gate 2 to gate 5.
            long long gap = (long long)race_expected_time(g - untimed - 1, g) +
                            (int)(1.0 / RACE_STEP_DT) - (t - t_prev);
            owed += gap > 0 ? gap : 0;
            untimed = 0;
        }
        t_prev = t;
    }
    return owed == 0;
}

// The series rider whose number is the plate text; -1 when none.
static int robot_of_plate(const Series *s, const char *plate)
{
    if (!plate)
        return -1;
    for (int i = 0; i < s->rider_count; i++) {
        char number[16];
        // The comparison is by text, so plate "07" does not match rider number 7.
        snprintf(number, sizeof number, "%d", s->rider_numbers[i]);
        if (!strcmp(number, plate))
            return i;
    }
    return -1;
}

void series_record_result(void)
{
    if (series_playing < 0 || series_playing >= series_count) {
        series_playing = series_playing_event = -1;
        return;
    }
    Series *s = &series_table[series_playing];
    // The event must still be the next one to run; a series reset or advanced since the race began
    // gets no result.
    if (s->events_done != series_playing_event || s->events_done >= s->event_count) {
        series_playing = series_playing_event = -1;
        return;
    }
    int n = s->rider_count;
    SeriesEvent *e = &s->events[s->events_done];
    // Everyone starts as not classified, so riders missing from the standings need no further
    // handling.
    for (int i = 0; i < SERIES_TABLE; i++)
        e->result[i] = n;
    const StandingsEntry *order = race_finished ? final_standings : standings;
    int count = standings_count < MAX_RIDERS ? standings_count : MAX_RIDERS;
    // Counts series riders only, so others in the field leave no holes: a stranger in second place
    // still gives the third rider position 1.
    int pos = 0;
    for (int k = 0; k < count; k++) {
        int slot = order[k].slot;
        if (slot < 0 || slot >= MAX_RIDERS || !bike_slots[slot])
            continue;
        Bike *bike = bike_slots[slot];
        if (rider_kinds[slot] == RIDER_LOCAL) {
            // The player is classified by place only; a plate that reads like
            // a robot's number must not take that robot's position too.
            if (race_finished || finished_clean(bike))
                e->result[n] = clamp_position(pos++, n);
            continue;
        }
        int i = robot_of_plate(s, bike_get_plate_text(bike));
        if (i >= 0)
            e->result[i] = clamp_position(pos++, n);
    }
    // Counted before ranking, so that series_rank_rounds includes this event. Clearing the playing
    // pair then keeps a later call from recording it twice.
    s->events_done++;
    series_rank_rounds(s);
    series_playing = series_playing_event = -1;
    if (s->standings_path)
        series_write_standings(s);
}

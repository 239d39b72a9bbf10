// series.h — points series: numbered robot riders, a skill and a sequence
// of events, each with points by finishing position; events that close a
// round also give series points by the riders' rank in that round.
//
// Every ".series" file is loaded at start-up with its "_standings" file (the
// finishing positions of the events already run). The event raced for
// points is recorded exactly once: at the race end, or at the next session
// start or at shutdown when the race was abandoned.

#pragma once

#include "resources/stream.h"

enum {
    SERIES_MAX_ROBOTS = 39,     // the player is rider N, so N + 1 <= 40
    SERIES_MAX_EVENTS = 1000,
    SERIES_TABLE = 40,          // entries of the points tables
    SERIES_TEXT_MAX = 1023,
    SERIES_MAX_MINUTES = 100000, // about 69 days; longer events are cut to it
};

struct SeriesEvent {
    const char *name;           // pooled
    int track;                  // index into the track folders
    int minutes, laps;
    int points[SERIES_TABLE];       // by finishing position, 0 = winner
    int round_points[SERIES_TABLE]; // by round rank; [0] != 0 closes a round
    int result[SERIES_TABLE];       // position of riders 0..N, N = not classified
    int round_rank[SERIES_TABLE];   // rank in the round this event closes
};

struct Series {
    const char *title;          // pooled
    char *standings_path;       // "@" + file name + "_standings"
    int event_count;
    SeriesEvent *events;
    int events_done;
    int skill;                  // 0 Novice, 1 Amateur, 2 Expert
    int rider_count;            // N robots, 0..39
    int rider_numbers[SERIES_TABLE];
};

extern Series *series_table;
extern int series_count;
extern int series_playing, series_playing_event;   // -1 when none

// The track folders the series name their tracks by (the front end's list).
void series_set_tracks(const char *const *folders, int count);

// Reads one series file; 1 when whole (out owns its events), else 0 with
// a log line naming the file and nothing allocated.
int series_read(Stream *stream, const char *name, Series *out);
// Reads the standings of a series read before: events_done and results.
void series_read_standings(Stream *stream, Series *series);
// Recomputes the round ranks of the done events.
void series_rank_rounds(Series *series);
// Writes the standings file (atomic replace); 1 when written whole.
int series_write_standings(const Series *series);
void series_free(Series *series);

// Loads every series and its standings (start-up); returns 1.
int series_load_all(void);
// Records the result of the event being raced for points, if any.
void series_record_result(void);
// "Reset Points": the series starts again, and the file says so too.
void series_reset(Series *series);
// Frees the table (shutdown and tests).
void series_free_all(void);

// demo.h — demo files: a text header naming the track and the riders, then
// one frame per step with one packed state per recorded rider.
//
// The ordinary demo is "@demos/default.zvdemo"; a time trial records its laps
// to the track folder's "lastlap.zvdemo" and plays "fastlap.zvdemo" as the
// ghost. A header is bounded before anything is allocated: riders 0..40,
// version 4 or 5, an installed track, lines of at most 1023 bytes, and model
// and texture names only as the appearance lists allow them.

#pragma once

#include <stdint.h>

#include "bike/race_values.h"
#include "resources/stream.h"

enum {
    DEMO_LINE_MAX = 1023,
    DEMO_PLATE_CHARS = 3,
    DEMO_DEFAULT_GATE_DROP = 1792,   // 14 s
};

struct DemoRider {
    const char *model;               // interned; null none
    char plate[DEMO_PLATE_CHARS + 1];
    const char *body, *bike, *wheels, *head;
};

// A header as read, before it is accepted.
struct DemoHeader {
    int version, riders, time_limit_ticks, laps, gate_drop_tick;
    int size;                        // bytes, the offset of frame 0
    const char *track;               // interned
    DemoRider rider[MAX_RIDERS];
};

extern Stream *demo_write_stream;
extern Stream *demo_read_stream;
extern int demo_rider_count;
extern int demo_version;
extern int demo_header_size;
// 1 once the played file had no whole frame left for a step.
extern int demo_play_ended;
extern const char *demo_track;
extern DemoRider demo_riders[MAX_RIDERS];
// The demo chosen for playback (command line, Playback screen, a tool); null: none.
extern const char *demo_play_file;

// Reads and bounds a header; track_ok (may be null: any name) decides the track.
// 1 when accepted. Nothing global changes.
int demo_read_header(Stream *stream, DemoHeader *header, int (*track_ok)(const char *name));
// The file path of the time-trial files of the loaded track, a new string.
char *demo_track_file(const char *file);

void demo_record_start(void);
void demo_record_frame(void);
int demo_play_open(void);
// Reads one frame into the remote riders' bikes (also the session's first);
// a frame the file cannot give in full ends the playback (demo_play_ended).
void demo_play_frame(void);
// Closes both streams; demo_rider_count = 0.
void demo_close_streams(void);
// Model names of old demos that the table now spells differently.
const char *demo_model_alias(const char *model);

// demo.cpp — recording and playing demo files.
//
// The header is text; frames are raw packed states appended after every race
// step and flushed, so an interrupted program still leaves a readable demo.
// The set of recorded slots is fixed when the recording starts, so every
// frame holds exactly the riders the header names. A header read from disk
// is checked field by field before it is accepted; on any failure nothing of
// it is kept.

#include "race/demo.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bike/bike_controls.h"
#include "bike/bike_state.h"
#include "platform/vekl.h"
#include "race/online_values.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "race/state_ring.h"
#include "terrain/track.h"

Stream *demo_write_stream;
Stream *demo_read_stream;
int demo_rider_count;
int demo_version;
int demo_header_size;
int demo_play_ended;
const char *demo_track;
DemoRider demo_riders[MAX_RIDERS];
const char *demo_play_file;

static const char *const DEFAULT_DEMO = "@demos/default.zvdemo";

// Bounds of the clock values a header may carry: a day of race, an hour to the drop.
static const long MAX_TIME_LIMIT = 128L * 86400;
static const long MAX_LAPS = 100000;
static const long MAX_GATE_DROP = 128L * 3600;

static const char *const MODEL_ALIASES[][2] = {
    {"ta250", "ta250(2008)"},
    {"tb250f", "tb250f(2008)"},
    {"tc250", "tc250(2008)"},
    {"td250f", "td250f(2008)"},
};

// The slots recorded by the open recording, fixed at its start.
static int record_slots[MAX_RIDERS];
static int record_count;

const char *demo_model_alias(const char *model)
{
    if (!model)
        return model;
    for (const auto &alias : MODEL_ALIASES)
        if (!strcmp(model, alias[0]))
            return alias[1];
    return model;
}

char *demo_track_file(const char *file)
{
    return track_path(file);
}

// One line with its '\n' into buffer (DEMO_LINE_MAX + 2 bytes), the newline
// removed; the line's length with the newline, or -1 when it is too long or
// the input ends first.
static int read_line(Stream *stream, char *buffer)
{
    int n = 0;
    for (;;) {
        int c = vfs_getc(stream);
        if (c < 0)
            return -1;
        if (c == '\n') {
            buffer[n] = 0;
            return n + 1;
        }
        if (n >= DEMO_LINE_MAX)
            return -1;
        buffer[n++] = (char)c;
    }
}

// "ZV" then up to five integers; the count read, at most 5.
static int parse_first_line(const char *line, long values[5])
{
    if (line[0] != 'Z' || line[1] != 'V')
        return 0;
    const char *p = line + 2;
    int count = 0;
    while (count < 5) {
        char *end;
        errno = 0;
        long v = strtol(p, &end, 10);
        if (end == p || errno == ERANGE)
            break;
        values[count++] = v;
        p = end;
    }
    return count;
}

static bool in_range(long v, long lo, long hi)
{
    return v >= lo && v <= hi;
}

// A texture field: kept only when the appearance lists allow it for the model.
static const char *allowed_texture(const BikeInfo *info, int look, const char *name)
{
    if (!name || !*name)
        return nullptr;
    if (info && bike_texture_name_allowed(info, look, name))
        return util_intern(name);
    vekl_log("Demo texture '%.200s' not available, using the default\n", name);
    return nullptr;
}

// Splits "model|body|bike|wheels|head" and bounds every name.
static void parse_rider_line(char *line, DemoRider *rider)
{
    char *field[5] = {line, nullptr, nullptr, nullptr, nullptr};
    for (int i = 1; i < 5 && field[i - 1]; i++) {
        char *bar = strchr(field[i - 1], '|');
        if (bar) {
            *bar = 0;
            field[i] = bar + 1;
        }
    }
    const char *model = demo_model_alias(field[0]);
    const BikeInfo *info = bike_info_find(model);
    if (!info)
        info = bike_info_choose(model);   // the row a bike of that name would get
    rider->model = util_intern(info->name);
    rider->body = allowed_texture(info, LOOK_BODY, field[1]);
    rider->bike = allowed_texture(info, LOOK_BIKE, field[2]);
    rider->wheels = allowed_texture(info, LOOK_WHEELS, field[3]);
    rider->head = allowed_texture(info, LOOK_HEAD, field[4]);
}

static int reject(const char *why)
{
    vekl_log("Demo rejected: %s\n", why);
    return 0;
}

int demo_read_header(Stream *stream, DemoHeader *header, int (*track_ok)(const char *name))
{
    memset(header, 0, sizeof *header);
    char line[DEMO_LINE_MAX + 2];
    int size = read_line(stream, line);
    if (size < 0)
        return reject("bad first line");
    long v[5] = {0, 0, 0, 0, DEMO_DEFAULT_GATE_DROP};
    int count = parse_first_line(line, v);
    if (count < 3 || (v[0] != 4 && v[0] != 5))
        return reject("not a version 4 or 5 demo");
    if (count < 4)
        v[3] = 1;   // a header without a lap count races one lap
    if (!in_range(v[1], 0, MAX_RIDERS) || !in_range(v[2], 0, MAX_TIME_LIMIT) ||
        !in_range(v[3], 0, MAX_LAPS) || !in_range(v[4], 0, MAX_GATE_DROP))
        return reject("numbers out of range");
    header->version = (int)v[0];
    header->riders = (int)v[1];
    header->time_limit_ticks = (int)v[2];
    header->laps = (int)v[3];
    header->gate_drop_tick = (int)v[4];

    int n = read_line(stream, line);
    if (n < 0)
        return reject("bad track line");
    size += n;
    if (track_ok && !track_ok(line))
        return reject("track not installed");
    header->track = util_intern(line);

    for (int i = 0; i < header->riders; i++) {
        n = read_line(stream, line);
        if (n < 0)
            return reject("bad rider line");
        size += n;
        parse_rider_line(line, &header->rider[i]);
        n = read_line(stream, line);
        if (n < 0)
            return reject("bad number line");
        size += n;
        snprintf(header->rider[i].plate, sizeof header->rider[i].plate, "%.3s", line);
    }
    header->size = size;
    return 1;
}

void demo_close_streams(void)
{
    if (demo_read_stream)
        vfs_close(demo_read_stream);
    if (demo_write_stream)
        vfs_close(demo_write_stream);
    demo_read_stream = demo_write_stream = nullptr;
    demo_rider_count = 0;
    demo_play_ended = 0;
    record_count = 0;
}

static bool slot_is_recorded(int slot)
{
    Bike *bike = bike_slots[slot];
    if (!bike)
        return false;
    RiderKind kind = rider_kinds[slot];
    if (!race_online())
        return kind == RIDER_LOCAL || kind == RIDER_ROBOT;
    if (race_slot == RACE_NO_SLOT)
        return kind == RIDER_REMOTE || kind == RIDER_ROBOT;
    return true;
}

static const char *text_or_empty(const char *text)
{
    return text ? text : "";
}

static void write_rider(Stream *out, int slot)
{
    Bike *bike = bike_slots[slot];
    const char *body, *bike_tex, *wheels, *head;
    if (race_online()) {
        const NetRiderInfo *info = &net_riders[slot];
        body = info->body_texture, bike_tex = info->bike_texture;
        wheels = info->wheels_texture, head = info->head_texture;
    } else {
        body = bike_get_body_texture_name(bike), bike_tex = bike_get_bike_texture_name(bike);
        wheels = bike_get_wheels_texture_name(bike), head = bike_get_head_texture_name(bike);
    }
    vfs_printf(out, "%s|%s|%s|%s|%s\n", text_or_empty(bike_get_name(bike)), text_or_empty(body),
               text_or_empty(bike_tex), text_or_empty(wheels), text_or_empty(head));
    vfs_printf(out, "%s\n", text_or_empty(bike_get_plate_text(bike)));
}

void demo_record_start(void)
{
    char *lap_file = nullptr;
    if (time_trial) {
        if (!track_name)
            return;
        lap_file = demo_track_file("lastlap.zvdemo");
    }
    Stream *out = vfs_open(lap_file ? lap_file : DEFAULT_DEMO, "wb");
    if (!out) {
        vekl_log("Can't record to %.900s\n", lap_file ? lap_file : DEFAULT_DEMO);
        free(lap_file);
        return;
    }
    free(lap_file);
    record_count = 0;
    for (int s = 0; s < MAX_RIDERS; s++)
        if (slot_is_recorded(s))
            record_slots[record_count++] = s;
    vfs_printf(out, "ZV05 %d %d %d %d\n", record_count, race_clock.time_limit_ticks, race_clock.laps,
               race_clock.gate_drop_tick);
    vfs_printf(out, "%s\n", text_or_empty(track_name));
    for (int i = 0; i < record_count; i++)
        write_rider(out, record_slots[i]);
    demo_write_stream = out;
}

void demo_record_frame(void)
{
    if (!demo_write_stream)
        return;
    uint8_t state[PACKED_STATE_SIZE];
    int t = race_clock.tick - REMOTE_DELAY_TICKS;
    if (race_online() && t < 0)
        return;
    for (int i = 0; i < record_count; i++) {
        int slot = record_slots[i];
        if (race_online())
            race_ring_state_at(slot, t, state);
        else if (bike_slots[slot])
            bike_pack_state(bike_slots[slot], state);
        else
            memset(state, 0, sizeof state);   // the rider left; the frame keeps its size
        vfs_write(demo_write_stream, state, PACKED_STATE_SIZE);
    }
    vfs_flush(demo_write_stream);
}

static const char *play_path(char **owned)
{
    *owned = nullptr;
    if (demo_play_file)
        return demo_play_file;
    if (time_trial && track_name)
        return *owned = demo_track_file("fastlap.zvdemo");
    return DEFAULT_DEMO;
}

int demo_play_open(void)
{
    demo_track = nullptr;
    memset(demo_riders, 0, sizeof demo_riders);
    char *owned;
    const char *path = play_path(&owned);
    Stream *in = vfs_open(path, "rb");
    free(owned);
    if (!in) {
        demo_rider_count = 0;
        return 0;
    }
    static DemoHeader header;
    if (!demo_read_header(in, &header, track_is_installed)) {
        vfs_close(in);
        demo_rider_count = 0;
        return 0;
    }
    if (demo_read_stream)
        vfs_close(demo_read_stream);
    demo_read_stream = in;
    demo_track = header.track;
    memcpy(demo_riders, header.rider, sizeof demo_riders);
    demo_header_size = header.size;
    demo_rider_count = header.riders;
    demo_version = header.version;
    demo_play_ended = 0;
    race_clock.gate_drop_tick = header.gate_drop_tick;
    race_clock.time_limit_ticks = header.time_limit_ticks;
    race_clock.laps = header.laps;
    return 1;
}

// The first frame the file cannot give in full ends the playback: the riders
// it still holds whole take their states, the others stay where the last
// frame put them, standing still and silent. A jump back in the file (the
// replay controls seek and play a frame) starts it again.
void demo_play_frame(void)
{
    if (!demo_read_stream)
        return;
    int size = bike_state_size(demo_version);
    int riders = demo_rider_count < 0 ? 0 : demo_rider_count > MAX_RIDERS ? MAX_RIDERS : demo_rider_count;
    uint8_t frame[MAX_RIDERS * PACKED_STATE_SIZE];
    int want = riders * size;
    int got = size > 0 ? vfs_read(demo_read_stream, frame, want) : 0;
    demo_play_ended = size > 0 && got == want ? 0 : 1;
    Bike *readers[MAX_RIDERS];
    const uint8_t *states[MAX_RIDERS];
    int whole_count = 0;
    for (int s = 0; s < MAX_RIDERS && whole_count < riders; s++) {
        Bike *bike = bike_slots[s];
        if (!bike || rider_kinds[s] != RIDER_REMOTE)
            continue;
        if (size == 0 || (whole_count + 1) * size > got)
            break;
        readers[whole_count] = bike;
        states[whole_count] = frame + whole_count * size;
        whole_count++;
    }
    bike_prepare_states(readers, states, whole_count, demo_version);
    int next = 0;
    for (int s = 0; s < MAX_RIDERS && next < riders; s++) {
        Bike *bike = bike_slots[s];
        if (!bike || rider_kinds[s] != RIDER_REMOTE)
            continue;
        bool whole = size > 0 && (next + 1) * size <= got;
        if (whole) {
            bike_unpack_state(bike, frame + next * size, demo_version, 1);
        } else {
            dBodyID bodies[BIKE_BODIES];
            bike_bodies(bike, bodies);
            for (dBodyID body : bodies) {
                dBodySetLinearVel(body, 0, 0, 0);
                dBodySetAngularVel(body, 0, 0, 0);
            }
        }
        if (race_hooks.engine_gain)
            race_hooks.engine_gain(s, whole ? 1.0f : 0.0f);
        next++;
    }
}

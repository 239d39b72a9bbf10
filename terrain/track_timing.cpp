// track_timing.cpp — reading and writing "timing_gates".
//
// The file lists the starting gates (each also placed as a statue), then the
// checkpoints, then the lap as two lists of checkpoint indices: the first lap
// and the normal lap that every later lap repeats; 100000 is added to a gate
// that is passed but not timed. Only a file with at least one checkpoint and a
// timed gate in both lists gives the track its timing and the robot line table;
// anything less leaves the race without timing but is kept as read for saving.

#include "terrain/track_timing.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "resources/stream.h"
#include "resources/switches.h"
#include "terrain/terrain.h"
#include "terrain/track_objects.h"

// Reads the timing file into a temporary TimingRead, then hands it to one of two owners:
// adopt_timing fills the live globals and the line table, or keep_draft stores it in timing_draft.
// A load fills at most one of them, and track_save_timing_gates writes whichever holds data. Start
// gates bypass this choice: they go straight into start_gates and the statues, so they stay even
// when the rest is unusable. track_timing_free has to run before each load, because both owners
// overwrite their pointers.
TimingDraft timing_draft;

struct TimingRead {
    Checkpoint checkpoints[TRACK_MAX_CHECKPOINTS];
    int checkpoint_count;
    // Both lists back to back: the first lap's entries, then the normal lap's from index
    // first_count.
    int entries[2 * TRACK_MAX_LAP_ENTRIES];
    int first_count, normal_count;
    int first_timed, normal_timed;
};

static int read_word(Stream *s, char word[81])
{
    // Emptied first, so at the end of the file the word matches no heading instead of repeating
    // the last one.
    word[0] = 0;
    return vfs_scanf(s, " %80s ", word) == 1;
}

// Has no bounds check of its own; read_start_gates tests the count before each call.
static void add_start_gate(float x, float y, float z, float a)
{
    int g = start_gate_count++;
    start_gates.position[g][0] = x;
    start_gates.position[g][1] = y;
    start_gates.position[g][2] = z;
    start_gates.angle[g] = a;
    start_gates.state[g] = 0;
    // The statue stands 3 units behind the gate along its heading: at angle 0 it is placed at z -
    // 3 with x unchanged. start_gates keeps the point as given, and that is what saving writes.
    start_gates.statue[g] = track_add_statue(x - 3 * sinf(a), y, z - 3 * cosf(a), a, "@startgate.vm",
                                             "@startgate.ppm", "@startgate.shp");
}

// 1 when the values are usable; a value too large for a float ends its section.
static int finite_record(const float *v, int n, const char *path)
{
    if (terrain_all_finite(v, n))
        return 1;
    vekl_log("Bad timing gate record in '%.900s'\n", path);
    return 0;
}

static void read_start_gates(Stream *s, const char *path)
{
    float v[4];
    // The next heading ends the loop because it does not start with a bracket; the caller relies
    // on that word still being in the stream.
    while (start_gate_count < TRACK_MAX_START_GATES &&
           vfs_scanf(s, " [ %f %f %f ] %f ", &v[0], &v[1], &v[2], &v[3]) == 4 && finite_record(v, 4, path))
        add_start_gate(v[0], v[1], v[2], v[3]);
}

static void read_checkpoints(Stream *s, TimingRead *r, const char *path)
{
    float v[7];
    while (r->checkpoint_count < TRACK_MAX_CHECKPOINTS &&
           vfs_scanf(s, "%f [ %f %f %f ] [ %f %f %f ] ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                     &v[6]) == 7 &&
           finite_record(v, 7, path)) {
        // The count rises only after the record parsed and proved finite, so a rejected one leaves
        // no entry.
        Checkpoint *c = &r->checkpoints[r->checkpoint_count++];
        c->width = v[0];
        c->pos[0] = v[1]; c->pos[1] = v[2]; c->pos[2] = v[3];
        c->dir[0] = v[4]; c->dir[1] = v[5]; c->dir[2] = v[6];
        c->flagged = 0;
    }
}

// Reads up to 256 entries after the list already held; returns how many were timed.
static int read_lap_list(Stream *s, TimingRead *r, int *count)
{
    // Fixed before the loop because count points at one of these two counters; summed inside it,
    // each entry would be counted twice. After 5 first-lap entries the normal lap is stored from
    // index 5.
    int timed = 0, start = r->first_count + r->normal_count;
    while (*count < TRACK_MAX_LAP_ENTRIES) {
        int entry;
        if (vfs_scanf(s, "%d", &entry) != 1)
            break;
        r->entries[start + (*count)++] = entry;
        if (entry < TRACK_UNTIMED_GATE)
            timed++;
    }
    return timed;
}

// With 5 checkpoints, 9 becomes 4, 100009 becomes 100004 and -2 becomes 0. The untimed mark
// survives, so the timed counts taken while reading stay right. Needs at least one checkpoint.
static int clamp_entry(int entry, int checkpoints)
{
    int last = checkpoints - 1;
    if (entry < 0)
        return 0;
    if (entry < TRACK_UNTIMED_GATE)
        return entry < last ? entry : last;
    int gate = entry % TRACK_UNTIMED_GATE;
    return TRACK_UNTIMED_GATE + (gate < last ? gate : last);
}

// Both tables are flat, with a fixed number of places per segment. Clearing each slot leaves its
// points null, which lets track_timing_free free slots that were never filled.
static void init_line_table(int segments)
{
    line_table = (LineSlot *)mem_alloc(sizeof(LineSlot) * (size_t)segments * TRACK_LINE_SLOTS);
    line_plan = (int *)mem_alloc(sizeof(int) * (size_t)segments * TRACK_ROBOT_SKILLS);
    memset(line_plan, 0, sizeof(int) * (size_t)segments * TRACK_ROBOT_SKILLS);
    line_id_counter = 0;
    for (int i = 0; i < segments * TRACK_LINE_SLOTS; i++) {
        LineSlot *slot = &line_table[i];
        memset(slot, 0, sizeof *slot);
        slot->rec_time = slot->rec_time2 = TRACK_NO_TIME;
        slot->best_time = slot->best_time2 = TRACK_NO_TIME;
        slot->last_picked_tick = -TRACK_NO_TIME;
    }
}

static void adopt_timing(const TimingRead *r)
{
    int total = r->first_count + r->normal_count;
    checkpoint_count = r->checkpoint_count;
    checkpoints = (Checkpoint *)mem_alloc(sizeof(Checkpoint) * (size_t)checkpoint_count);
    memcpy(checkpoints, r->checkpoints, sizeof(Checkpoint) * (size_t)checkpoint_count);
    lap_gates = (int *)mem_alloc(sizeof(int) * (size_t)total);
    // After this, an entry with the untimed mark removed is a valid index into checkpoints. Saving
    // a live track therefore writes the clamped entries.
    for (int i = 0; i < total; i++)
        lap_gates[i] = clamp_entry(r->entries[i], checkpoint_count);
    first_lap_gate_count = r->first_count;
    normal_lap_gate_count = r->normal_count;
    first_lap_timed_gates = r->first_timed;
    normal_lap_timed_gates = r->normal_timed;
    // One segment for each timed entry of both lists: 4 and 6 give 10. track_timing_free works out
    // the number of slots from the same two counts, so they must not change while the table
    // exists.
    init_line_table(r->first_timed + r->normal_timed);
    if (verbosity)
        vekl_log("Found %d timing gates, first lap has %d gates, normal lap has %d\n",
                 checkpoint_count, first_lap_gate_count, normal_lap_gate_count);
}

// Entries are stored unclamped, as they were read. A part with no records keeps the null pointer
// left by track_timing_free, and the writers skip it by its count.
static void keep_draft(const TimingRead *r)
{
    int total = r->first_count + r->normal_count;
    timing_draft.checkpoint_count = r->checkpoint_count;
    if (r->checkpoint_count > 0) {
        size_t bytes = sizeof(Checkpoint) * (size_t)r->checkpoint_count;
        timing_draft.checkpoints = (Checkpoint *)mem_alloc(bytes);
        memcpy(timing_draft.checkpoints, r->checkpoints, bytes);
    }
    if (total > 0) {
        timing_draft.entries = (int *)mem_alloc(sizeof(int) * (size_t)total);
        memcpy(timing_draft.entries, r->entries, sizeof(int) * (size_t)total);
    }
    timing_draft.first_count = r->first_count;
    timing_draft.normal_count = r->normal_count;
}

static void reset_timing(void)
{
    track_timing_free();
    // track_timing_free does not touch the start gates, so their count is reset here.
    start_gate_count = 0;
}

int track_load_timing_gates(const char *path)
{
    reset_timing();
    Stream *s = track_open_file(path);
    if (!s)
        return 0;
    TimingRead *r = (TimingRead *)mem_alloc(sizeof(TimingRead));
    memset(r, 0, sizeof *r);
    char word[81];
    read_word(s, word);
    if (strcmp(word, "startinggate:") == 0) {
        read_start_gates(s, path);
        // Read only when the first word was used up as a heading; otherwise word already holds the
        // heading to test next.
        read_word(s, word);
    }
    int has_checkpoints = strcmp(word, "checkpoints:") == 0;
    if (has_checkpoints) {
        read_checkpoints(s, r, path);
        read_word(s, word);
        if (strcmp(word, "firstlap:") == 0) {
            r->first_timed = read_lap_list(s, r, &r->first_count);
            read_word(s, word);
        }
        if (strcmp(word, "normallap:") == 0)
            r->normal_timed = read_lap_list(s, r, &r->normal_count);
    }
    vfs_close(s);
    // A first lap made only of 100002 has entries but no timed one, so it ends up in the draft.
    int valid = has_checkpoints && r->checkpoint_count > 0 && r->first_count > 0 &&
                r->normal_count > 0 && r->first_timed > 0 && r->normal_timed > 0;
    if (valid)
        adopt_timing(r);
    else
        keep_draft(r);
    free(r);
    return valid;
}

// The learnt points are freed first, while the table and the counts that give its size still
// exist. All pointers end null and all counts 0, so a second call does nothing.
void track_timing_free(void)
{
    // The lines robots learnt go with the track that owns their table.
    if (line_table)
        for (int i = 0; i < (first_lap_timed_gates + normal_lap_timed_gates) * TRACK_LINE_SLOTS; i++)
            free(line_table[i].points);
    free(checkpoints);
    checkpoints = nullptr;
    checkpoint_count = 0;
    free(lap_gates);
    lap_gates = nullptr;
    first_lap_gate_count = normal_lap_gate_count = 0;
    first_lap_timed_gates = normal_lap_timed_gates = 0;
    free(line_table);
    line_table = nullptr;
    free(line_plan);
    line_plan = nullptr;
    free(timing_draft.checkpoints);
    free(timing_draft.entries);
    memset(&timing_draft, 0, sizeof timing_draft);
}

// Writes the fields in the order read_checkpoints scans them. An empty list gets no heading
// either.
static void write_checkpoints(Stream *s, const Checkpoint *c, int count)
{
    if (count <= 0)
        return;
    vfs_printf(s, "checkpoints:\n");
    for (int i = 0; i < count; i++) {
        vfs_printf(s, "%f ", c[i].width);
        vfs_printf(s, "[%f %f %f]", c[i].pos[0], c[i].pos[1], c[i].pos[2]);
        vfs_printf(s, " ");
        vfs_printf(s, "[%f %f %f]", c[i].dir[0], c[i].dir[1], c[i].dir[2]);
        vfs_printf(s, "\n");
    }
}

static void write_lap_list(Stream *s, const char *title, const int *entries, int count)
{
    if (count <= 0)
        return;
    vfs_printf(s, "%s\n", title);
    for (int i = 0; i < count; i++)
        vfs_printf(s, "%d ", entries[i]);
    vfs_printf(s, "\n");
}

int track_save_timing_gates(void)
{
    char *path = track_path("timing_gates");
    Stream *s = vfs_open(path, "=wb");
    free(path);
    if (!s) {
        msg_print("Can't open 'timing_gates'\n");
        return 0;
    }
    if (start_gate_count > 0) {
        vfs_printf(s, "startinggate:\n");
        for (int g = 0; g < start_gate_count; g++) {
            const float *p = start_gates.position[g];
            vfs_printf(s, "[%f %f %f]", p[0], p[1], p[2]);
            vfs_printf(s, " %f\n", start_gates.angle[g]);
        }
    }
    // Live data wins; the draft is written only when no timing was adopted, so a half-made file
    // survives being loaded and saved.
    int live = checkpoint_count > 0 || first_lap_gate_count + normal_lap_gate_count > 0;
    const TimingDraft *d = &timing_draft;
    if (live) {
        write_checkpoints(s, checkpoints, checkpoint_count);
        write_lap_list(s, "firstlap:", lap_gates, first_lap_gate_count);
        write_lap_list(s, "normallap:", lap_gates + first_lap_gate_count, normal_lap_gate_count);
    } else {
        write_checkpoints(s, d->checkpoints, d->checkpoint_count);
        write_lap_list(s, "firstlap:", d->entries, d->first_count);
        write_lap_list(s, "normallap:", d->entries + d->first_count, d->normal_count);
    }
    // A failed write shows up in the result of closing, so success is reported only after it.
    if (!vfs_close(s)) {
        msg_print("Error writing 'timing_gates'\n");
        return 0;
    }
    return 1;
}

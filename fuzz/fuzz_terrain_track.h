// fuzz_terrain_track.h — shared set-up of the terrain and track fuzz targets.
//
// The track folder "fuzztrack" lies in the private fuzz folder, which is also
// the data folder the file layer searches ("@fuzztrack/..." names resolve to
// it). Every file a track may have is a link to a memory file, so an input
// only rewrites memory. fuzz_track_reset() plans a complete flat track of
// grid exponent 6 (heights, doubled shading, "texturelist", "tilemap"), every
// optional file missing; fuzz_track_side_files() plans the shading, the
// heights image and the shadows of another accepted exponent. A harness
// plans the folder, applies the plan (only what changed is written) and then
// writes its input's files. Loads give the ground error metric only a small
// first budget, and every cache a load fills is purged after each input, but
// for the fixed pictures, read once before the first.

#pragma once

#include <ctype.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz/fuzz_input.h"
#include "resources/image.h"
#include "resources/model.h"
#include "resources/shape.h"
#include "resources/texture.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "terrain/clods.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"
#include "terrain/track_timing.h"

// A load allocates and frees some hundred kilobytes; ASan's default quarantine
// of 256 MB holds every freed block back for hundreds of loads, so each load's
// blocks came from pages never touched before, and those page faults were a
// fifth of a load. 1 MB, behind the thread's own cache of as much again,
// still holds back every block freed during one load of the larger grid
// (about 1 MB) or the last few loads of the usual one (about 360 KB each);
// and the smaller it is, the more of it stays in the processor's cache: a
// load's copies into blocks that came cold out of a 16 MB quarantine were a
// fifth of it again, and out of 2 MB still a fourteenth. (An ASAN_OPTIONS
// setting still overrides this.)
extern "C" __attribute__((used)) const char *__asan_default_options(void)
{
    return "quarantine_size_mb=1";
}

enum TrackFile {
    TRACK_HF,
    TRACK_HEIGHTS_PNG,
    TRACK_SHADINGX2,
    TRACK_SHADING,
    TRACK_TEXTURELIST,
    TRACK_TILEINFO,
    TRACK_TILEMAP,
    TRACK_SHADOWS,
    TRACK_DECALS,
    TRACK_TIMING,
    TRACK_BILLBOARDS,
    TRACK_STATUES,
    TRACK_FLAGGERS,
    TRACK_LIGHTING,
    TRACK_MAP,
    TRACK_DESC,
    TRACK_FILE_COUNT
};

static const char *const TRACK_FILE_NAMES[TRACK_FILE_COUNT] = {
    "terrain.hf", "terrain.png", "shadingx2.ppm", "shading.ppm", "texturelist", "tileinfo",
    "tilemap",    "shadows.pgm", "decals",        "timing_gates", "billboards", "statues",
    "flaggers",   "lighting",    "map.png",       "desc",
};

enum {
    FUZZ_TRACK_MIN_SHIFT = 6,   // the grid exponents whose side files exist
    FUZZ_TRACK_MAX_SHIFT = 7,
};

static const char FUZZ_TRACK_NAME[] = "fuzztrack";

static std::string fuzz_track_dir;
static Model *fuzz_kept_models[2];   // the starting gates' and the seeds' statues', kept for the run
// Per accepted exponent: shading, heights image, shadows.
static std::string fuzz_shading[FUZZ_TRACK_MAX_SHIFT + 1];
static std::string fuzz_heights_png[FUZZ_TRACK_MAX_SHIFT + 1];
static std::string fuzz_shadows[FUZZ_TRACK_MAX_SHIFT + 1];

static inline FuzzFile *track_file(int which)
{
    return fuzz_file(which);
}

static inline std::string fuzz_read_whole(const std::string &path)
{
    std::string bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        abort();
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0)
        bytes.append(block, n);
    fclose(f);
    return bytes;
}

// Shading, heights image and shadows of a grid of that exponent.
static inline void fuzz_make_side_files(int shift)
{
    int dim = (2 << shift) + 1;
    std::string header = std::to_string(dim) + " " + std::to_string(dim) + "\n255\n";
    fuzz_shading[shift] = "P6\n" + header + std::string((size_t)dim * dim * 3, (char)90);
    std::string shadows = "P5\n" + header;
    for (int i = 0; i < dim * dim; i++)
        shadows.push_back((char)(i * 7 % 256));
    fuzz_shadows[shift] = shadows;
    // The heights picture is a fraction of the grid's side: the load stretches
    // its last row and column over the rest, and decoding one of the grid's
    // own size cost more than the rest of a load.
    int side = dim / 8 + 1;
    std::vector<uint16_t> samples((size_t)side * side);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = (uint16_t)(i * 97 % 65536);
    std::string path = std::string(fuzz_folder()) + "/heights.png";
    if (!image_write_png_grey16(path.c_str(), samples.data(), side, side))
        abort();
    fuzz_heights_png[shift] = fuzz_read_whole(path);
    remove(path.c_str());
}

// A flat grid: the header and no samples, which read as the highest.
// (Every load digests the heights file, and the whole grid's zeros made a
// tenth of a load.)
static inline std::string fuzz_flat_heights(int shift)
{
    return std::to_string(shift) + " " + std::to_string(768.0 / (2 << shift)) + " 0 40\n:";
}

// What each file of the folder holds for the next input: a fixed content
// alive for the whole run, or null for a missing file. fuzz_track_apply()
// writes only what changed since the previous input.
static const std::string *fuzz_track_plan[TRACK_FILE_COUNT];
// In the plan: the input writes this file itself, leave it alone.
static const std::string fuzz_track_from_input;

// The side files of an accepted exponent; the others are left as they are.
static inline void fuzz_track_side_files(int shift, int shadows)
{
    if (shift < FUZZ_TRACK_MIN_SHIFT || shift > FUZZ_TRACK_MAX_SHIFT)
        return;
    fuzz_track_plan[TRACK_SHADINGX2] = &fuzz_shading[shift];
    fuzz_track_plan[TRACK_HEIGHTS_PNG] = &fuzz_heights_png[shift];
    if (shadows)
        fuzz_track_plan[TRACK_SHADOWS] = &fuzz_shadows[shift];
}

// Plans the flat exponent-6 track with every optional file missing; its
// empty tile map leaves every cell at the first tile.
static inline void fuzz_track_reset(void)
{
    static const std::string heights = fuzz_flat_heights(6), texturelist = "dirt.png\n", tilemap;
    for (const std::string *&file : fuzz_track_plan)
        file = nullptr;
    fuzz_track_plan[TRACK_HF] = &heights;
    fuzz_track_plan[TRACK_SHADINGX2] = &fuzz_shading[6];
    fuzz_track_plan[TRACK_TEXTURELIST] = &texturelist;
    fuzz_track_plan[TRACK_TILEMAP] = &tilemap;
}

// Makes the folder what the plan says; the input's own files come after.
// A file already missing is not removed again.
static inline void fuzz_track_apply(void)
{
    static bool missing[TRACK_FILE_COUNT];
    for (int i = 0; i < TRACK_FILE_COUNT; i++) {
        if (fuzz_track_plan[i] == &fuzz_track_from_input) {
            missing[i] = false;
        } else if (fuzz_track_plan[i]) {
            fuzz_file_keep(track_file(i), *fuzz_track_plan[i]);
            missing[i] = false;
        } else if (!missing[i]) {
            fuzz_file_drop(track_file(i));
            missing[i] = true;
        }
    }
}

// Points the file layer at the fuzz folder and makes the track folder; returns its path.
static inline const char *fuzz_track_folder(void)
{
    if (!fuzz_track_dir.empty())
        return fuzz_track_dir.c_str();
    std::string root = fuzz_folder();
    // Before the file layer's first call: it reads these once.
    setenv("ZV_HOME", root.c_str(), 1);
    // No home folder: every "@" name then costs one failed open less.
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    image_side_limit = 300;
    terrain_load_metric_budget = 512;   // a few nodes of each grid: the metric is neither traced nor checked here
    for (int shift = FUZZ_TRACK_MIN_SHIFT; shift <= FUZZ_TRACK_MAX_SHIFT; shift++)
        fuzz_make_side_files(shift);
    for (int i = 0; i < TRACK_FILE_COUNT; i++)
        fuzz_folder_link(std::string(FUZZ_TRACK_NAME) + "/" + TRACK_FILE_NAMES[i], track_file(i));
    // The shapes the starter track's statues and starting gates name.
    const char *const shapes[] = {"startgate.shp", "rabbithill/haybale.shp"};
    for (int i = 0; i < 2; i++) {
        fuzz_folder_link(shapes[i], fuzz_file(TRACK_FILE_COUNT + i));
        fuzz_file_set_text(fuzz_file(TRACK_FILE_COUNT + i), "1\n0 1 0 1 0.8 1000 10\n");
    }
    // The starting gates' model and the seeds' statues': one vertex, no faces.
    const char *const models[] = {"startgate.vm", "rabbithill/haybale.vm"};
    FuzzFile *gate = fuzz_file(TRACK_FILE_COUNT + 12);
    for (const char *model : models)
        fuzz_folder_link(model, gate);
    fuzz_file_set_text(gate, "1 0\n0 0 0 0 1 0 0 0\n");
    // The pictures every load asks for (the starting gates' with their
    // normal and specular maps, the roost, the sky) as the game data has
    // them: a missing one is looked for again on every use, in every folder,
    // which would cost most of a load's time in failed opens.
    const char *const pictures[] = {"startgate.ppm", "startgate_norm.seq", "startgate_spec.seq",
                                    "roost.png",     "sky-n.ppm",          "sky-e.ppm",
                                    "sky-s.ppm",     "sky-w.ppm",          "sky-u.ppm",
                                    "sky-env.ppm"};
    for (int i = 0; i < 10; i++) {
        FuzzFile *f = fuzz_file(TRACK_FILE_COUNT + 2 + i);
        fuzz_folder_link(pictures[i], f);
        fuzz_file_set_text(f, std::string("P6\n1 1\n255\n\x80\x90\xa0", 14));
    }
    // The pictures the seeds' tile lists, decals, billboards and statues name,
    // likewise kept (one file under every name): each input's mutations of
    // those files still name missing ones in plenty.
    const char *const named[] = {"dirt.png",
                                 "rabbithill/grass.png",
                                 "rabbithill/dirt.png",
                                 "rabbithill/grass-dirt-0001.png",
                                 "rabbithill/grass-dirt-1110.png",
                                 "rabbithill/skid.png",
                                 "rabbithill/tree.png",
                                 "rabbithill/haybale.ppm",
                                 "rabbithill/haybale_norm.seq",
                                 "rabbithill/haybale_spec.seq"};
    FuzzFile *named_file = fuzz_file(TRACK_FILE_COUNT + 13);
    for (const char *name : named)
        fuzz_folder_link(name, named_file);
    fuzz_file_set_text(named_file, std::string("P6\n1 1\n255\n\x60\x50\x40", 14));
    fuzz_track_dir = root + "/" + FUZZ_TRACK_NAME;
    fuzz_track_reset();
    fuzz_track_apply();
    vfs_index_reset();   // writing the heights image built it before the links were made
    // Those pictures are read at texture generation 0, which no purge drops:
    // they never change, and reading them again cost a fifth of every load.
    // (The flat track's own load reads only the roost's: the others are asked
    // for by starting gates and lighting files.)
    if (texture_generation != 0)
        abort();
    for (const char *picture : pictures)
        if (!texture_load_entry((std::string("@") + picture).c_str()))
            abort();
    for (const char *picture : named)
        if (!texture_load_entry((std::string("@") + picture).c_str()))
            abort();
    track_name = FUZZ_TRACK_NAME;
    if (!track_load())
        abort();
    track_free();
    track_name = nullptr;
    shape_cache_clear();
    util_intern_clear();
    // The models, likewise (a use stamps one with the current generation, so
    // each purge gives them back generation 0 first).
    for (int i = 0; i < 2; i++) {
        fuzz_kept_models[i] = model_load((std::string("@") + models[i]).c_str());
        if (model_generation != 0 || !fuzz_kept_models[i])
            abort();
    }
    // What the first input loads must be purged after it like any other's.
    texture_generation++;
    model_generation++;
    return fuzz_track_dir.c_str();
}

// The leading decimal number as the header reader's "%d" sees it, or -1.
static inline long fuzz_leading_number(const uint8_t *data, size_t size)
{
    size_t i = 0;
    while (i < size && (data[i] == ' ' || (data[i] >= '\t' && data[i] <= '\r')))
        i++;
    int negative = 0;
    if (i < size && (data[i] == '+' || data[i] == '-'))
        negative = data[i++] == '-';
    long value = -1;
    for (; i < size && isdigit(data[i]); i++) {
        value = (value < 0 ? 0 : value) * 10 + (data[i] - '0');
        if (value > 1000)
            value = 1000;   // only "more than 10" matters
    }
    return negative && value > 0 ? -value : value;
}

// What the loads leave in the caches goes, so the next input reads afresh.
static inline void fuzz_purge_caches(void)
{
    texture_generation++;
    texture_purge();
    model_generation++;
    for (Model *model : fuzz_kept_models)
        if (model)
            model->generation = 0;
    model_purge();
    shape_cache_clear();
    util_intern_clear();
}

// Aborts unless the timing lists are sound: every lap gate names a checkpoint,
// every checkpoint is finite and the start gates are within their table.
static inline void fuzz_check_timing(void)
{
    for (int i = 0; i < first_lap_gate_count + normal_lap_gate_count; i++)
        if (lap_gates[i] < 0 || lap_gates[i] % TRACK_UNTIMED_GATE >= checkpoint_count)
            abort();
    for (int i = 0; i < checkpoint_count; i++)
        for (int c = 0; c < 3; c++)
            if (!isfinite(checkpoints[i].pos[c]) || !isfinite(checkpoints[i].dir[c]))
                abort();
    if (start_gate_count < 0 || start_gate_count > TRACK_MAX_START_GATES)
        abort();
}

// Aborts unless a loaded track is sound: its timing lists, every billboard
// standing at a finite height and the fog. The clods' billboards, when they
// lie in one run as a load makes them, are one record copied: its first and
// last stand for the run (looking at all 2000 cost more than the rest of
// the check).
static inline void fuzz_check_track(void)
{
    fuzz_check_timing();
    const Billboard *billboards = (const Billboard *)track_billboards.data;
    int first = roost_clods[0].billboard, last = roost_clods[ROOST_CLODS - 1].billboard;
    int run = first >= 0 && last == first + ROOST_CLODS - 1 && last < track_billboards.count;
    for (int i = 0; i < track_billboards.count; i++) {
        if (run && i > first && i < last)
            i = last;
        if (!isfinite(billboards[i].y))
            abort();
    }
    if (!isfinite(fog_density))
        abort();
}

// The track file a part names, or -1.
static inline int fuzz_track_file_of(const FuzzPart &part)
{
    for (int i = 0; i < TRACK_FILE_COUNT; i++)
        if (part.name == TRACK_FILE_NAMES[i])
            return i;
    return -1;
}

// The files the terrain load reads, in TrackFile order; the others are the
// objects the track load puts on the terrain.
static inline int fuzz_is_terrain_file(int which)
{
    return which <= TRACK_DECALS;
}

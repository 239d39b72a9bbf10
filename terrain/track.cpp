// track.cpp — loading and freeing a track folder, and the track digest.
//
// A track is a folder at the top level of the search folders; track_load turns
// it into the terrain and the track globals (timing, objects, flaggers,
// lighting, map, object grid). Only the terrain can fail the load: every other
// file is optional and a broken one stops its own reading at the bad record.
// The digest covers exactly the files that decide how the track rides, so a
// client and a race server can tell whether they hold the same track; a failed
// load leaves nothing allocated behind.

#include "terrain/track.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <thread>
#include <vector>

#include "resources/stream.h"
#include "resources/switches.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "terrain/clods.h"
#include "terrain/object_grid.h"
#include "terrain/terrain.h"
#include "terrain/terrain_gl.h"
#include "terrain/track_objects.h"
#include "terrain/track_timing.h"

const char *track_name;
unsigned char track_digest[20];

Checkpoint *checkpoints;
int checkpoint_count;
int *lap_gates;
int first_lap_gate_count, normal_lap_gate_count;
int first_lap_timed_gates, normal_lap_timed_gates;
LineSlot *line_table;
int *line_plan;
int line_id_counter;

StartGates start_gates;
int start_gate_count;

GrowArray track_billboards;
GrowArray billboard_order;
GrowArray track_statues;
GrowArray track_flaggers;
int first_track_billboard, first_track_statue;
StartFlagger start_flagger;
FinishFlagger finish_flagger;

Lighting track_lighting = {{1, 1, 1}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}};
TextureId sky_textures[SKY_TEXTURES];
TextureId sky_env_texture;
GrowArray lens_flares;
float fog_color[4];
float fog_density;

TextureId map_texture;

static TrackHooks hooks;

// The most bytes of each digested file that its reader can use: a longer
// file adds nothing more, so a huge one cannot stall the load. Every file a
// track really ships is far shorter, so its digest is that of all its bytes.
enum : long long {
    DIGEST_MAX_DIM = (1 << (TERRAIN_MAX_GRID_SHIFT + 1)) + 1,
    DIGEST_MAX_SAMPLE_BYTES = 2LL * DIGEST_MAX_DIM * DIGEST_MAX_DIM,
    DIGEST_SLACK = 1 << 20,                 // headers, chunks, comments
    DIGEST_HEIGHTS_MAX = DIGEST_MAX_SAMPLE_BYTES + DIGEST_SLACK,
    // a 16-bit picture that does not compress, row filters and all
    DIGEST_PNG_MAX = 2 * (DIGEST_MAX_SAMPLE_BYTES + DIGEST_MAX_DIM) + DIGEST_SLACK,
    DIGEST_TILEMAP_MAX = 1LL << (2 * TERRAIN_MAX_GRID_SHIFT),
    DIGEST_TEXT_MAX = 16LL << 20,           // lists of at most a few hundred records
    DIGEST_STATUES_MAX = 64LL << 20,        // many thousands of statues
};

struct DigestedFile {
    const char *name;
    long long limit;   // bytes
};

// Digested before the terrain loads, in this order.
static const DigestedFile DIGESTED_FILES[] = {
    {"terrain.hf", DIGEST_HEIGHTS_MAX}, {"terrain.png", DIGEST_PNG_MAX},
    {"texturelist", DIGEST_TEXT_MAX},   {"tilemap", DIGEST_TILEMAP_MAX},
    {"tileinfo", DIGEST_TEXT_MAX},
};

// The names in the track's folder as a load starts, in lower case: those a
// listing of the folder in each search folder gives and those the index
// holds below it. A file named in neither, plain or ".gz", would open in no
// folder, so the load does not try it (and its ".gz" twin) in each of them.
// The names lie in one name block: a block of its own for each name was
// most of a listing's cost, and comparing every listed name a character at
// a time most of a lookup's.
static NameBlock folder_names;
static int folder_listed;        // 1 while a complete listing is held

static void folder_list_free(void)
{
    name_block_free(&folder_names);
    folder_listed = 0;
}

enum { LOOKED_UP_MAX = 1000 };   // a longer name is never looked up

// Keeps name in lower case; one too long for any lookup ("NAME.gz" at most)
// is left out.
static int folder_list_add(const char *name)
{
    size_t length = strlen(name);
    if (length > LOOKED_UP_MAX + 3)
        return 1;
    char folded[LOOKED_UP_MAX + 4];
    for (size_t i = 0; i < length; i++)
        folded[i] = (char)tolower((unsigned char)name[i]);
    return name_block_add(&folder_names, folded, length);
}

// Lists the track's folder; 0 (nothing held) when a search folder's copy of
// it could not be read, or a name could not be kept.
static int folder_list_make(void)
{
    folder_list_free();
    for (int i = 0; vfs_search_dir(i); i++) {
        char *dir = vfs_join_path(vfs_search_dir(i), track_name);
        if (!dir) {
            folder_list_free();
            return 0;
        }
        int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int missing = fd < 0 && (errno == ENOENT || errno == ENOTDIR);
        free(dir);
        if (fd < 0 && missing)
            continue;
        if (fd < 0) {
            folder_list_free();
            return 0;
        }
        // Read through a block on the stack: opendir's own is a large
        // allocation for every load.
        alignas(struct dirent64) char block[4096];
        int all = 1;
        ssize_t got = 0;
        while (all && (got = getdents64(fd, block, sizeof block)) > 0)
            for (ssize_t at = 0; all && at < got;) {
                const struct dirent64 *entry = (const struct dirent64 *)(block + at);
                all = folder_list_add(entry->d_name);
                at += entry->d_reclen;
            }
        close(fd);
        if (!all || got < 0) {
            folder_list_free();
            return 0;
        }
    }
    size_t length = strlen(track_name);
    for (const char *const *n = vfs_list_names(); *n; n++)
        if (strncasecmp(*n, track_name, length) == 0 && (*n)[length] == '/' &&
            !folder_list_add(*n + length + 1)) {
            folder_list_free();
            return 0;
        }
    folder_listed = 1;
    return 1;
}

int track_file_may_exist(const char *file)
{
    size_t length = strlen(file);
    if (!folder_listed || length == 0 || length > LOOKED_UP_MAX || strchr(file, '/'))
        return 1;
    char folded[LOOKED_UP_MAX + 4];
    for (size_t i = 0; i < length; i++)
        folded[i] = (char)tolower((unsigned char)file[i]);
    memcpy(folded + length, ".gz", 4);
    return name_block_has(&folder_names, folded, length) || name_block_has(&folder_names, folded, length + 3);
}

static Stream *take_kept_stream(const char *path);

Stream *track_open_file(const char *path)
{
    if (Stream *kept = take_kept_stream(path))
        return kept;
    size_t length = track_name ? strlen(track_name) : 0;
    if (folder_listed && length && path[0] == '@' && strncmp(path + 1, track_name, length) == 0 &&
        path[length + 1] == '/' && !track_file_may_exist(path + length + 2))
        return nullptr;
    return vfs_open(path, "rb");
}

void track_set_hooks(const TrackHooks *h)
{
    if (h)
        hooks = *h;
    else
        memset(&hooks, 0, sizeof hooks);
}

char *track_path(const char *file)
{
    const char *name = track_name ? track_name : "";
    size_t len = strlen(name) + strlen(file) + 3;
    char *path = (char *)mem_alloc(len);
    snprintf(path, len, "@%s/%s", name, file);
    return path;
}

// A track file's '@' name, on the stack when it fits: a load names every
// file of the track, and every object's picture is looked for beside it.
struct TrackPath : NearText {
    explicit TrackPath(const char *file) : NearText("@%s/%s", track_name ? track_name : "", file) {}
};

int track_is_installed(const char *name)
{
    if (!name || !*name || strchr(name, '/') || !vfs_name_is_safe(name))
        return 0;
    size_t len = strlen(name);
    for (const char *const *n = vfs_list_names(); n && *n; n++) {
        const char *entry = *n;
        if (strncasecmp(entry, name, len) != 0)
            continue;
        if (strcasecmp(entry + len, "/terrain.hf") == 0 || strcasecmp(entry + len, "/terrain.hf.gz") == 0)
            return 1;
    }
    return 0;
}

char *track_data_name(const char *name)
{
    if (!track_name)
        return vfs_data_name(name, nullptr);
    TrackPath folder("");
    return vfs_data_name(name, folder.text);
}

TextureId track_texture(const char *name)
{
    char *open = track_data_name(name);
    TextureId id = open ? texture_load(open) : 0;
    free(open);
    return id;
}

// Hands the stream's first `limit` bytes to use() block by block, as the
// digest takes them.
template <typename Use> static void track_stream_blocks(Stream *s, long long limit, Use use)
{
    unsigned char block[1024];
    long long left = limit;
    int n;
    while (left > 0 &&
           (n = vfs_read(s, block, left < (long long)sizeof block ? (int)left : (int)sizeof block)) > 0) {
        use(block, (size_t)n);
        left -= n;
    }
}

template <typename Use> static void track_file_blocks(const char *path, long long limit, Use use)
{
    Stream *s = track_open_file(path);
    if (!s)
        return;
    track_stream_blocks(s, limit, use);
    vfs_close(s);
}

void track_digest_file(Ripemd160 *ctx, const char *path, long long limit)
{
    track_file_blocks(path, limit, [ctx](const unsigned char *b, size_t n) { ripemd160_update(ctx, b, n); });
}

static const size_t DIGEST_THREAD_BYTES = 1 << 20;
static const size_t COLLECT_FIRST_ROOM = 8192;   // the first block; a compressed file's first read
static const size_t COLLECT_BLOCK = 1024;         // the least a read asks for

// The digested files stay open from the digest to the terrain load, so each
// is opened once per load: track_open_file hands the load the kept stream of
// its path. A file the digest read whole has its file closed at once, and
// its record is kept to become a stream over the bytes it collected
// (reading it again from the file was three more system calls); a longer
// one stays open, rewound. Whatever the load did not take is closed after it.
struct KeptStream {
    const char *file;      // the digested file's name in the track folder
    Stream *stream;
    int whole;             // the stream's file is closed: its bytes are among the collected ones
    size_t offset, size;   // of those bytes
    int32_t length;        // the file stream's own length (an archive member's)
};
static const size_t DIGESTED_FIRST = sizeof DIGESTED_FILES / sizeof DIGESTED_FILES[0];
// ...and after them the object file just digested, kept for its reader.
static KeptStream kept_streams[DIGESTED_FIRST + 1];
static KeptStream &kept_object = kept_streams[DIGESTED_FIRST];

// The track file that path ("@" + track_name + "/" + file) names, or null.
static const char *track_file_of_path(const char *path)
{
    size_t length = track_name ? strlen(track_name) : 0;
    if (!length || path[0] != '@' || strncmp(path + 1, track_name, length) != 0 || path[length + 1] != '/')
        return nullptr;
    return path + length + 2;
}

static Stream *take_kept_stream(const char *path)
{
    const char *file = nullptr;
    for (KeptStream &kept : kept_streams)
        if (kept.stream && !kept.whole && (file || (file = track_file_of_path(path))) &&
            strcmp(kept.file, file) == 0) {
            Stream *s = kept.stream;
            kept = KeptStream{};
            return s;
        }
    return nullptr;
}

static void close_kept_streams(void)
{
    for (KeptStream &kept : kept_streams) {
        vfs_close(kept.stream);
        kept = KeptStream{};
    }
}

// The file's bytes as the digest takes them, appended to out; its stream is
// kept for the load when it can start over.
static void collect_track_file(std::vector<unsigned char> *out, KeptStream *kept, const char *file,
                               long long limit)
{
    Stream *s = track_open_file(TrackPath(file).text);
    if (!s)
        return;
    size_t offset = out->size();
    // The bytes go straight into the block, the first read asking for all
    // that a plain file or an archive member holds: read a kilobyte at a
    // time, a large heights file was a hundred reads and the block regrown
    // on the way.
    long long want = COLLECT_FIRST_ROOM;
    struct stat status;
    if (!s->gzip && s->length != STREAM_UNLIMITED)
        want = s->length;
    else if (!s->gzip && fstat(fileno(s->file), &status) == 0 && S_ISREG(status.st_mode))
        want = status.st_size;
    long long left = limit;
    size_t size = 0;
    for (long long ask = want; left > 0;) {
        ask = ask < (long long)COLLECT_BLOCK ? (long long)COLLECT_BLOCK : ask;
        ask = ask > left ? left : ask;
        ask = ask > INT_MAX / 2 ? INT_MAX / 2 : ask;
        size_t need = offset + size + (size_t)ask;
        if (need > out->capacity()) {
            size_t grown = 2 * out->capacity() > COLLECT_FIRST_ROOM ? 2 * out->capacity() : COLLECT_FIRST_ROOM;
            out->reserve(need > grown ? need : grown);
        }
        out->resize(need);
        int got = vfs_read(s, out->data() + offset + size, (int)ask);
        if (got <= 0)
            break;
        size += (size_t)got;
        left -= got;
        // the rest of a short read; at the end a small read, which should
        // find nothing; past it (the file grew) twice as much each time
        long long done = (long long)size;
        ask = done < want ? want - done : done == want ? (long long)COLLECT_BLOCK : done;
    }
    out->resize(offset + size);
    unsigned char probe;
    if (!s->gzip && ((long long)size < limit || vfs_read(s, &probe, 1) <= 0)) {
        kept->file = file;
        kept->stream = s;
        kept->whole = 1;
        kept->offset = offset;
        kept->size = size;
        kept->length = s->length != STREAM_UNLIMITED ? s->length : (int32_t)size;
        vfs_file_finish(s, 1);
    } else if (vfs_rewind(s)) {
        kept->file = file;
        kept->stream = s;
    } else {
        vfs_close(s);
    }
}

// Turns each whole file among the kept ones into a stream over its collected
// bytes, which stay put until the load ends; one that cannot be made is read
// from its file again.
static void keep_collected_bytes(const std::vector<unsigned char> &bytes)
{
    static const unsigned char nothing[1] = {0};
    for (KeptStream &kept : kept_streams) {
        if (!kept.whole)
            continue;
        const unsigned char *start = kept.size ? bytes.data() + kept.offset : nothing;
        FILE *memory = fmemopen((void *)start, kept.size, "rb");
        if (memory) {
            // the file's own record, read from the start again
            Stream *s = kept.stream;
            memset(s, 0, sizeof *s);
            s->file = memory;
            s->length = kept.length;
            s->pushback = -1;
            kept.whole = 0;
        } else {
            vfs_close(kept.stream);
            kept = KeptStream{};
        }
    }
}

// Digests an object file and keeps its stream, rewound, for its reader,
// which would otherwise open it a second time.
static void digest_track_file(Ripemd160 *ctx, const char *file, long long limit)
{
    vfs_close(kept_object.stream);
    kept_object = KeptStream{};
    Stream *s = track_open_file(TrackPath(file).text);
    if (!s)
        return;
    track_stream_blocks(s, limit, [ctx](const unsigned char *b, size_t n) { ripemd160_update(ctx, b, n); });
    if (vfs_rewind(s)) {
        kept_object.file = file;
        kept_object.stream = s;
    } else {
        vfs_close(s);
    }
}

// Closes the object file its reader did not take.
static void close_kept_object(void)
{
    vfs_close(kept_object.stream);
    kept_object = KeptStream{};
}

void track_digest_shapes(Ripemd160 *ctx)
{
    GrowArray seen = {nullptr, 0, 0, (int)sizeof(const char *)};   // a block with the first shape
    for (int i = 0; i < track_statues.count; i++) {
        const Statue *s = track_statue(i);
        if (!s->shape)
            continue;
        const char *name = shape_get_name(s->shape);
        int known = 0;
        for (int j = 0; j < seen.count && !known; j++)
            known = strcmp(*(const char **)grow_array_at(&seen, j), name) == 0;
        if (known)
            continue;
        grow_array_append(&seen, &name);
        track_digest_file(ctx, name, TRACK_SHAPE_DIGEST_MAX);
    }
    grow_array_free(&seen);
}

void track_lists_free(void)
{
    for (int i = 0; i < track_statues.count; i++)
        shape_free(track_statue(i)->shape);
    grow_array_free(&lens_flares);
    grow_array_free(&track_statues);
    grow_array_free(&track_billboards);
    grow_array_free(&billboard_order);
    grow_array_free(&track_flaggers);
    objgrid_free();
    roost_forget_billboards();
    first_track_billboard = first_track_statue = 0;
}

// The lists start without storage: each gets its block with its first
// element (the clods' billboards all at once), and a track without statues,
// flaggers or lens flares makes none.
static void track_list_start(GrowArray *list, int element_size)
{
    *list = GrowArray{nullptr, 0, 0, element_size};
}

void track_lists_init(void)
{
    track_lists_free();
    track_list_start(&billboard_order, sizeof(int));
    track_list_start(&track_billboards, sizeof(Billboard));
    track_list_start(&track_statues, sizeof(Statue));
    track_list_start(&track_flaggers, sizeof(Flagger));
    track_list_start(&lens_flares, sizeof(LensFlare));
    objgrid_init();
}

static void log_texture_memory(const char *format)
{
    if (verbosity >= 1)
        vekl_log(format, (unsigned long)texture_memory);
}

void track_load_objects(Ripemd160 *ctx)
{
    vfs_listing_scope_begin();
    int listed_here = !folder_listed && track_name && folder_list_make();
    track_remember_missing(1);
    digest_track_file(ctx, "timing_gates", DIGEST_TEXT_MAX);
    track_load_timing_gates(TrackPath("timing_gates").text);
    close_kept_object();
    roost_make_billboards();
    track_load_flaggers(TrackPath("flaggers").text);
    log_texture_memory("%lu bytes texture memory used after flagger creation\n");
    first_track_billboard = track_billboards.count;
    first_track_statue = track_statues.count;
    track_load_billboards(TrackPath("billboards").text);
    log_texture_memory("%lu bytes texture memory used after billboard creation\n");
    digest_track_file(ctx, "statues", DIGEST_STATUES_MAX);
    track_load_statues(TrackPath("statues").text);
    close_kept_object();
    log_texture_memory("%lu bytes texture memory used after statue creation\n");
    track_load_lighting(TrackPath("lighting").text);
    map_texture = track_file_may_exist("map.png") ? texture_load(TrackPath("map.png").text) : 0;
    objgrid_rebuild();
    track_remember_missing(0);
    if (listed_here)
        folder_list_free();
    vfs_listing_scope_end();
}

int track_load(void)
{
    Ripemd160 ctx;
    ripemd160_init(&ctx);
    track_lists_init();
    // The files name many pictures and models that are in no folder: one
    // listing of each folder looked in answers for all of them.
    vfs_listing_scope_begin();
    if (hooks.progress)
        hooks.progress("Loading track...");
    int installed = track_is_installed(track_name);
    if (installed)
        folder_list_make();
    // The digest of a byte run does not depend on how it is cut, so the files
    // read first are hashed on a thread of their own while the terrain loads;
    // nothing else touches the bytes or the context until it is joined. A few
    // hundred kilobytes hash faster than a thread starts.
    std::vector<unsigned char> first_bytes;
    if (installed)
        for (size_t i = 0; i < sizeof DIGESTED_FILES / sizeof DIGESTED_FILES[0]; i++)
            collect_track_file(&first_bytes, &kept_streams[i], DIGESTED_FILES[i].name,
                               DIGESTED_FILES[i].limit);
    keep_collected_bytes(first_bytes);
    std::thread hashing;
    if (first_bytes.size() >= DIGEST_THREAD_BYTES) {
        try {
            hashing = std::thread(ripemd160_update, &ctx, first_bytes.data(), first_bytes.size());
        } catch (const std::system_error &) {
        }
    }
    if (!hashing.joinable())
        ripemd160_update(&ctx, first_bytes.data(), first_bytes.size());
    TrackPath folder_path("");
    char *folder = folder_path.text;
    folder[strlen(folder) - 1] = 0;   // "@name", no trailing '/'
    if (verbosity >= 1)
        vekl_log("Loading '%s'\n", folder);
    // the terrain's tiles and decals name their textures once each too
    track_remember_missing(1);
    int ok = installed ? terrain_load(terrain, folder) : 0;
    close_kept_streams();
    if (hashing.joinable())
        hashing.join();
    if (!installed) {
        char text[1000];
        snprintf(text, sizeof text, "Can't open '%.950s/terrain.hf'", folder);
        msg_print(text);
    }
    if (!ok) {
        track_remember_missing(0);
        folder_list_free();
        track_lists_free();
        track_name = nullptr;
        vfs_listing_scope_end();
        return 0;
    }
    log_texture_memory("%lu bytes texture memory used after hf creation\n");
    track_load_objects(&ctx);
    folder_list_free();
    vfs_listing_scope_end();
    if (hooks.editor_setup)
        hooks.editor_setup();
    track_digest_shapes(&ctx);
    ripemd160_final(&ctx);
    memcpy(track_digest, ctx.digest, sizeof track_digest);
    return 1;
}

void track_objects_free(void)
{
    track_timing_free();
    start_gate_count = 0;
    track_lists_free();
    map_texture = 0;
}

void track_free(void)
{
    vekl_log("Deallocating track\n");
    if (hooks.editor_release)
        hooks.editor_release();
    track_objects_free();
    terrain_free(terrain);
    vekl_log("Finished deallocating track\n");
}

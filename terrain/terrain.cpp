// terrain.cpp — loading, saving and freeing the terrain record.
//
// The load fills the one record from a track folder: the height field
// ("terrain.hf" with binary samples or a 16-bit "terrain.png"), the shading,
// the tile types, the tile map, the shadows and the decals, then builds the
// level-of-detail metric and the ground renderer's textures. Any failure leaves
// the record empty. The save writes the editable files back through atomic
// replaces, the heights image before the header that scales it, so an
// interrupted or failed save never leaves a track whose heights are lost.

#include "terrain/terrain.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <exception>
#include <thread>

#include "resources/digest.h"
#include "resources/image.h"
#include "resources/switches.h"
#include "resources/util.h"
#include "terrain/ground.h"
#include "terrain/groundtex_grid.h"
#include "terrain/lowdetail.h"
#include "terrain/terrain_gl.h"
#include "terrain/tiles.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"

static Terrain terrain_record;
Terrain *terrain = &terrain_record;
int terrain_load_metric_budget = TERRAIN_UNLIMITED_BUDGET;
// The load's metric rebuild, joined before the load returns; never destroyed,
// so a fatal exit during a load does not end in std::terminate.
static std::thread *metric_worker;

void terrain_show(const char *format, ...)
{
    char text[1100];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    msg_print(text);
}

static char *join_file(const char *folder, const char *name)
{
    size_t len = strlen(folder) + strlen(name) + 2;
    char *path = (char *)mem_alloc(len);
    snprintf(path, len, "%s/%s", folder, name);
    return path;
}

Stream *terrain_open_file(const char *folder, const char *name, const char *mode, int complain)
{
    NearText path("%s/%s", folder, name);   // every load opens a dozen of these
    Stream *s = strcmp(mode, "rb") == 0 ? track_open_file(path.text) : vfs_open(path.text, mode);
    if (!s && complain)
        terrain_show("Can't open '%.950s'", path.text);
    return s;
}

static void terrain_reset(Terrain *t)
{
    memset(t, 0, sizeof *t);
    t->camera_cell[0] = t->camera_cell[1] = TERRAIN_NO_CAMERA;
    t->render_texture_size = 128;
}

// ---- height field ----

static int header_is_sane(int n, float cs, float lo, float hi)
{
    if (n < TERRAIN_MIN_GRID_SHIFT || n > TERRAIN_MAX_GRID_SHIFT)
        return 0;
    if (!isfinite(cs) || cs < TERRAIN_MIN_CELL_SIZE || cs > TERRAIN_MAX_CELL_SIZE)
        return 0;
    return isfinite(lo) && isfinite(hi) && fabsf(lo) <= TERRAIN_MAX_ABS_HEIGHT &&
           fabsf(hi) <= TERRAIN_MAX_ABS_HEIGHT;
}

static int read_header(Terrain *t, Stream *hf)
{
    int n = 0;
    float cs = 0, lo = 0, hi = 0;
    if (vfs_scanf(hf, "%d %f %f %f ", &n, &cs, &lo, &hi) != 4 || !header_is_sane(n, cs, lo, hi)) {
        msg_print("Bad height field parameters");
        msg_print("Error reading heights");
        return 0;
    }
    t->grid_shift = n;
    t->dim = (2 << n) + 1;
    t->cell_size = cs;
    t->inv_cell_size = 1.0f / cs;
    t->tile_size = 2 * cs;
    t->world_size = cs * (float)(2 << n);
    t->height_min = lo;
    t->height_max = hi;
    // the metric divides by the scale: zero or less would make it meaningless
    t->error_scale = ground_error_scale;
    if (!(ground_error_scale > 0)) {
        vekl_log("Bad ground detail scale %g, using 1\n", (double)ground_error_scale);
        t->error_scale = 1;
    }
    return 1;
}

// Little-endian samples, vertex order; missing bytes read as 255. Read a
// block at a time: the whole grid's bytes at once were one more large block
// per load. With raw given, the bytes are kept there and the heights are
// left for convert_heights.
static void read_binary_heights(Terrain *t, Stream *hf, Ripemd160 *ctx, uint8_t *raw)
{
    enum { BLOCK_SAMPLES = 2048 };
    uint8_t buffer[BLOCK_SAMPLES * 2];
    int count = t->dim * t->dim;
    int ended = 0;
    for (int v = 0; v < count; v += BLOCK_SAMPLES) {
        int want = count - v < BLOCK_SAMPLES ? count - v : BLOCK_SAMPLES;
        uint8_t *block = raw ? raw + (size_t)v * 2 : buffer;
        int got = ended ? 0 : vfs_read(hf, block, want * 2);
        if (got < want * 2) {
            if (got < 0)
                got = 0;
            memset(block + got, 255, (size_t)(want * 2 - got));
            ended = 1;
        }
        if (!raw && got == 0) {
            // past the file's end every sample reads as the highest
            float highest = terrain_sample_height(t->height_min, t->height_max, 0xffff);
            for (int i = 0; i < want; i++)
                t->heights[v + i] = highest;
        } else if (!raw) {
            for (int i = 0; i < want; i++)
                t->heights[v + i] =
                    terrain_sample_height(t->height_min, t->height_max, block[i * 2] | (block[i * 2 + 1] << 8));
        }
        if (ctx)
            ripemd160_update(ctx, block, (size_t)want * 2);
    }
}

static void convert_heights(Terrain *t, const uint8_t *raw)
{
    int count = t->dim * t->dim;
    for (int v = 0; v < count; v++)
        t->heights[v] = terrain_sample_height(t->height_min, t->height_max, raw[v * 2] | (raw[v * 2 + 1] << 8));
}

static uint8_t *read_png_samples(const Terrain *t, const char *folder)
{
    int dim = t->dim;
    uint8_t *bytes = (uint8_t *)mem_alloc((size_t)dim * dim * 2);
    char *path = join_file(folder, "terrain.png");
    uint16_t *samples = nullptr;
    int w = 0, h = 0;
    if (image_read_png_grey16(path, &samples, &w, &h) && samples && w > 0 && h > 0) {
        for (int k = 0; k < dim; k++)
            for (int i = 0; i < dim; i++) {
                uint16_t s = samples[(k < h ? k : h - 1) * w + (i < w ? i : w - 1)];
                bytes[(i + k * dim) * 2] = (uint8_t)s;
                bytes[(i + k * dim) * 2 + 1] = (uint8_t)(s >> 8);
            }
    } else {
        memset(bytes, 0, (size_t)dim * dim * 2);
    }
    free(samples);
    free(path);
    return bytes;
}

// The heights, or with `later` set and binary samples without a logged
// digest, the samples' bytes for the metric's thread to turn into heights.
static uint8_t *read_heights(Terrain *t, Stream *hf, const char *folder, int later)
{
    Ripemd160 ctx;
    Ripemd160 *digest = verbosity == 2 ? &ctx : nullptr;
    uint8_t *raw = nullptr;
    if (digest)
        ripemd160_init(digest);
    if (vfs_getc(hf) == ':') {
        if (later && !digest)
            raw = (uint8_t *)mem_alloc((size_t)t->dim * t->dim * 2);
        read_binary_heights(t, hf, digest, raw);
    } else {
        int count = t->dim * t->dim;
        uint8_t *bytes = read_png_samples(t, folder);
        for (int v = 0; v < count; v++)
            t->heights[v] =
                terrain_sample_height(t->height_min, t->height_max, bytes[v * 2] | (bytes[v * 2 + 1] << 8));
        if (digest)
            ripemd160_update(digest, bytes, (size_t)count * 2);
        free(bytes);
    }
    if (digest) {
        ripemd160_final(digest);
        char hex[41];
        ripemd160_to_hex(digest->digest, hex);
        vekl_log("%s\n", hex);
    }
    return raw;
}

static void clear_metric(Terrain *t)
{
    for (int b = 0; b < 2; b++)
        memset(t->error_metric[b], 0, sizeof(float) * (size_t)t->metric_count);
}

// The thread's part of the load: the heights from raw when given, then the
// whole metric.
static void metric_worker_run(Terrain *t, uint8_t *raw, int threads)
{
    if (raw) {
        convert_heights(t, raw);
        free(raw);
    }
    clear_metric(t);
    terrain_rebuild_error_threads(t, threads);
}

static int metric_beside_load(void)
{
    return terrain_load_metric_budget == TERRAIN_UNLIMITED_BUDGET;
}

// The memory is had here, where running out of it may end the program.
static void build_metric(Terrain *t, uint8_t *raw)
{
    int tiles = 1 << t->grid_shift;
    t->metric_count = 4 * tiles * tiles / 3;
    for (int b = 0; b < 2; b++)
        t->error_metric[b] = (float *)mem_alloc(sizeof(float) * (size_t)t->metric_count);
    t->height_serial = 1;
    t->metric_serial = 0;
    terrain_metric_start(t);
    if (!metric_beside_load()) {
        clear_metric(t);
        terrain_update_error(t, terrain_load_metric_budget);
        return;
    }
    // The rest of the load neither reads the heights or the metric nor
    // changes them, so both are made beside it until the load joins it.
    unsigned cores = std::thread::hardware_concurrency();
    int threads = cores < 2 ? 1 : cores > 4 ? 4 : (int)cores;
    try {
        metric_worker = new std::thread(metric_worker_run, t, raw, threads);
    } catch (const std::exception &) {
        metric_worker_run(t, raw, 1);
    }
}

static void join_metric(void)
{
    if (metric_worker) {
        metric_worker->join();
        delete metric_worker;
        metric_worker = nullptr;
    }
}

// Steps 2 to 4 of the load: header, heights and metric.
static int load_height_field(Terrain *t, const char *folder)
{
    Stream *hf = terrain_open_file(folder, "terrain.hf", "rb", 1);
    if (!hf)
        return 0;
    if (!read_header(t, hf)) {
        vfs_close(hf);
        return 0;
    }
    t->heights = (float *)mem_alloc(sizeof(float) * (size_t)t->dim * t->dim);
    uint8_t *raw = read_heights(t, hf, folder, metric_beside_load());
    build_metric(t, raw);
    vfs_close(hf);
    return 1;
}

// ---- shading, tiles, tile map, shadows ----

static int load_shading(Terrain *t, const char *folder)
{
    int halve = 0;
    Stream *s = terrain_open_file(folder, "shadingx2.ppm", "rb", 0);
    if (!s) {
        s = terrain_open_file(folder, "shading.ppm", "rb", 1);
        if (!s)
            return 0;
        halve = 1;
    }
    unsigned char *pixels = nullptr;
    int w = 0, h = 0;
    int ok = image_read_rgb_level0(s, &pixels, &w, &h);
    vfs_close(s);
    if (!ok || !pixels) {
        free(pixels);
        msg_print("Error reading shading");
        return 0;
    }
    if (w != t->dim || h != t->dim) {
        free(pixels);
        terrain_show("Bad shading dimensions (%dx%d)", w, h);
        return 0;
    }
    // The picture is exactly the grid's: keep its block rather than copy it.
    t->shading = pixels;
    if (halve) {
        size_t bytes = (size_t)t->dim * t->dim * 3;
        for (size_t i = 0; i < bytes; i++)
            t->shading[i] = (uint8_t)(t->shading[i] >> 1);
    }
    return 1;
}

static int load_tiles(Terrain *t, const char *folder)
{
    if (verbosity >= 1)
        vekl_log("%lu bytes texture memory used before ground tiles loaded\n", (unsigned long)texture_memory);
    Stream *s = terrain_open_file(folder, "tileinfo", "rb", 0);
    if (s) {
        terrain_read_tileinfo(t, s);
    } else {
        s = terrain_open_file(folder, "texturelist", "rb", 1);
        if (!s)
            return 0;
        terrain_read_texturelist(t, s);
    }
    vfs_close(s);
    if (verbosity >= 1)
        vekl_log("%lu bytes texture memory used after ground tiles loaded\n", (unsigned long)texture_memory);
    if (t->tile_count == 0) {
        terrain_show("No ground tiles in '%.950s'", folder);
        return 0;
    }
    return 1;
}

// A short tile map leaves its missing cells at tile 0.
static int load_tilemap(Terrain *t, const char *folder)
{
    Stream *s = terrain_open_file(folder, "tilemap", "rb", 1);
    if (!s)
        return 0;
    int cells = (1 << t->grid_shift) * (1 << t->grid_shift);
    t->tilemap = (uint8_t *)mem_alloc((size_t)cells);
    int got = vfs_read(s, t->tilemap, cells);
    vfs_close(s);
    if (got < 0)
        got = 0;
    memset(t->tilemap + got, 0, (size_t)(cells - got));
    uint8_t last = (uint8_t)(t->tile_count - 1);
    for (int i = 0; i < cells; i++)
        if (t->tilemap[i] > last)
            t->tilemap[i] = last;
    return 1;
}

static int load_shadows(Terrain *t, const char *folder)
{
    size_t count = (size_t)t->dim * t->dim;
    Stream *s = terrain_open_file(folder, "shadows.pgm", "rb", 0);
    if (!s) {
        t->shadows = (uint8_t *)mem_alloc(count);
        memset(t->shadows, 0, count);
        return 1;
    }
    unsigned char *grey = nullptr;
    int w = 0, h = 0;
    int ok = image_read_pgm(s, &grey, &w, &h);
    vfs_close(s);
    if (!ok || !grey) {
        free(grey);
        msg_print("Error reading shadows");
        return 0;
    }
    if (w != t->dim || h != t->dim) {
        free(grey);
        vekl_log("Bad shadow dimensions (%dx%d)\n", w, h);
        return 0;
    }
    // The picture is exactly the grid's: turned in its own block, not copied.
    t->shadows = grey;
    for (size_t i = 0; i < count; i++)
        t->shadows[i] = (uint8_t)(255 - t->shadows[i]);
    return 1;
}

// ---- render textures and decals ----

static void make_render_textures(Terrain *t)
{
    if (terrain_gl_fbo_available()) {
        t->framebuffer = terrain_gl_create_framebuffer();
        t->render_texture_size = ground_texture_size;
        msg_print("Using frame buffer objects");
    } else {
        t->render_texture_size = ground_texture_size < 256 ? ground_texture_size : 256;
    }
    if (t->render_texture_size < 1)
        t->render_texture_size = 128;   // no detail setting yet (tools, tests)
    // Without a context every texture is 0: asked once, not once a texture.
    int live = terrain_gl_live();
    for (int l = 0; l < TERRAIN_NEAR_LEVELS; l++)
        for (int m = 0; m < 4; m++)
            for (int j = 0; j < 4; j++)
                t->near_textures[l][m][j] = live ? terrain_make_render_texture(t, 64 >> l, (1530 - 255 * l) / 6) : 0;
    t->block_count = 1 << (t->grid_shift - 6);
    int blocks = t->block_count * t->block_count;
    t->block_textures = (TextureId *)mem_alloc(sizeof(TextureId) * (size_t)blocks);
    for (int b = 0; b < blocks; b++)
        t->block_textures[b] = live ? terrain_make_render_texture(t, 16, 0) : 0;
    size_t dirty = (size_t)(blocks + 7) / 8;
    t->block_dirty = (uint8_t *)mem_alloc(dirty);
    memset(t->block_dirty, 0xff, dirty);
}

TextureId terrain_make_render_texture(Terrain *t, int period, int brightness)
{
    if (!terrain_gl_live())
        return 0;
    int size = t->render_texture_size;
    if (period < 1)
        period = 1;
    size_t bytes = image_chain_bytes(size, size, 3);
    uint8_t *mip = (uint8_t *)mem_alloc(bytes);
    uint8_t on = (uint8_t)(255 * brightness / 255);
    if (on == 0) {
        // all black, every level too, which the driver's rebuild would only
        // make again: a 2049 x 2049 track makes 256 of these
        memset(mip, 0, bytes);
    } else {
        for (int z = 0; z < size; z++)
            for (int x = 0; x < size; x++) {
                uint8_t v = ((x / period) ^ (z / period)) & 1 ? on : 0;
                uint8_t *p = &mip[(x + z * size) * 3];
                p[0] = p[1] = p[2] = v;
            }
        // the driver's rebuild replaces the lower levels; they are uploaded
        // all the same, so they are only zeroed then
        size_t first = (size_t)size * size * 3;
        if (terrain_gl_render_mips_rebuilt(t))
            memset(mip + first, 0, bytes - first);
        else
            image_build_mips_rgb(mip, size, size);
    }
    TextureId id = terrain_gl_render_texture(t, mip, size, on == 0);
    free(mip);
    return id;
}

static void load_decals(Terrain *t, const char *folder)
{
    Stream *s = terrain_open_file(folder, "decals", "rb", 0);
    if (!s)
        return;
    groundtex_decals_init(t);
    char name[1024];
    float v[5];
    while (vfs_scanf(s, "[ %f %f ] %f %f %f %1023s ", &v[0], &v[1], &v[2], &v[3], &v[4], name) == 6) {
        if (!terrain_all_finite(v, 5)) {
            vekl_log("Bad decal in '%.900s/decals'\n", folder);
            break;
        }
        Decal d;
        d.texture = track_texture_data_once(name, folder);
        d.x = v[0];
        d.z = v[1];
        d.angle = v[2];
        d.size_a = v[3];
        d.size_b = v[4];
        d.sin_angle = sinf(d.angle);
        d.cos_angle = cosf(d.angle);
        d.name = util_intern(name);
        grow_array_append(&t->decals, &d);
    }
    vfs_close(s);
    for (int i = 0; i < t->decals.count; i++)
        groundtex_decal_grid_add(t, i);
}

int terrain_load(Terrain *t, const char *folder)
{
    terrain_reset(t);
    if (!load_height_field(t, folder)) {
        terrain_free(t);
        return 0;
    }
    if (!load_shading(t, folder) || !load_tiles(t, folder) || !load_tilemap(t, folder)) {
        terrain_free(t);
        return 0;
    }
    terrain_lowdetail_create(t);
    if (!load_shadows(t, folder)) {
        terrain_free(t);
        return 0;
    }
    make_render_textures(t);
    load_decals(t, folder);
    join_metric();
    return 1;
}

// ---- saving ----

static Stream *open_output(const char *name)
{
    char *path = track_path(name);
    Stream *s = vfs_open(path, "=wb");
    free(path);
    if (!s)
        terrain_show("Can't open '%s'", name);
    return s;
}

static int close_output(Stream *s, const char *name)
{
    if (vfs_close(s))
        return 1;
    terrain_show("Error writing '%s'", name);
    return 0;
}

static void update_height_range(Terrain *t)
{
    int count = t->dim * t->dim;
    float lo = t->heights[0], hi = t->heights[0];
    for (int v = 1; v < count; v++) {
        lo = fminf(lo, t->heights[v]);
        hi = fmaxf(hi, t->heights[v]);
    }
    t->height_min = lo;
    t->height_max = hi;
}

static int save_heights_png(const Terrain *t)
{
    int count = t->dim * t->dim;
    uint16_t *samples = (uint16_t *)mem_alloc(sizeof(uint16_t) * (size_t)count);
    float range = t->height_max - t->height_min;
    for (int v = 0; v < count; v++) {
        double s = range > 0 ? (t->heights[v] - t->height_min) / range * 65535.0 + 0.5 : 0;
        samples[v] = (uint16_t)(s < 0 ? 0 : (s > 65535 ? 65535 : s));
    }
    char *path = track_path("terrain.png");
    int ok = image_write_png_grey16(path, samples, t->dim, t->dim);
    free(path);
    free(samples);
    if (!ok)
        msg_print("Error writing 'terrain.png'");
    return ok;
}

static int save_header(const Terrain *t)
{
    Stream *s = open_output("terrain.hf");
    if (!s)
        return 0;
    vfs_printf(s, "%d %f %f %f\n", t->grid_shift, t->cell_size, t->height_min, t->height_max);
    return close_output(s, "terrain.hf");
}

static int save_shading(const Terrain *t, const char *name, int doubled)
{
    Stream *s = open_output(name);
    if (!s)
        return 0;
    vfs_printf(s, "P6\n%d %d\n255\n", t->dim, t->dim);
    size_t bytes = (size_t)t->dim * t->dim * 3;
    if (doubled) {
        uint8_t *row = (uint8_t *)mem_alloc(bytes);
        for (size_t i = 0; i < bytes; i++)
            row[i] = (uint8_t)(t->shading[i] >= 128 ? 255 : t->shading[i] * 2);
        vfs_write(s, row, (int)bytes);
        free(row);
    } else {
        vfs_write(s, t->shading, (int)bytes);
    }
    return close_output(s, name);
}

static int save_tilemap(const Terrain *t)
{
    Stream *s = open_output("tilemap");
    if (!s)
        return 0;
    int tiles = 1 << t->grid_shift;
    vfs_write(s, t->tilemap, tiles * tiles);
    return close_output(s, "tilemap");
}

static int save_decals(const Terrain *t)
{
    Stream *s = open_output("decals");
    if (!s)
        return 0;
    for (int i = 0; i < t->decals.count; i++) {
        const Decal *d = (const Decal *)grow_array_at(&t->decals, i);
        const char *name = d->texture ? texture_name(d->texture) : nullptr;
        if (!name)
            name = d->name;
        if (!name)
            continue;
        vfs_printf(s, "[%f %f] %f %f %f %s\n", d->x, d->z, d->angle, d->size_a, d->size_b, name);
    }
    return close_output(s, "decals");
}

int terrain_save(Terrain *t)
{
    if (!t->heights || !track_name)
        return 0;
    update_height_range(t);
    if (!save_heights_png(t) || !save_header(t))
        return 0;
    if (!save_shading(t, "shading.ppm", 1) || !save_shading(t, "shadingx2.ppm", 0))
        return 0;
    if (!save_tilemap(t))
        return 0;
    return t->has_decals ? save_decals(t) : 1;
}

// ---- freeing ----

void terrain_free(Terrain *t)
{
    join_metric();
    terrain_gl_delete_framebuffer(t->framebuffer);
    if (t->has_decals)
        groundtex_decals_free(t);
    terrain_gl_delete_textures(&t->near_textures[0][0][0], TERRAIN_NEAR_LEVELS * 16);
    if (t->block_textures)
        terrain_gl_delete_textures(t->block_textures, t->block_count * t->block_count);
    free(t->block_textures);
    free(t->shadows);
    free(t->lowdetail_dirty);
    free(t->block_dirty);
    if (t->lowdetail_textures)
        terrain_gl_delete_textures(t->lowdetail_textures, t->lowdetail_count * t->lowdetail_count);
    free(t->lowdetail_textures);
    free(t->tilemap);
    free(t->shading);
    free(t->heights);
    free(t->lod_subdivided);
    free(t->scratch_pixels);
    free(t->error_metric[0]);
    free(t->error_metric[1]);
    terrain_reset(t);
}

// lowdetail.cpp — low-detail ground textures and the per-frame upkeep.
//
// From afar the ground shows its shading through textures of 448 x 448
// vertices each, plus a border of 32 vertices before them, so that filtering
// never reaches past a texture's edge. Shading edits mark textures dirty;
// the frame's upkeep rebuilds one dirty texture at a time and marks the
// composed ground textures that show it stale. Without an OpenGL context the
// bookkeeping runs the same and only the uploads are skipped.

#include "terrain/lowdetail.h"

#include <string.h>

#include <system_error>
#include <thread>
#include <vector>

#include "resources/image.h"
#include "resources/switches.h"
#include "terrain/ground.h"
#include "terrain/groundtex_grid.h"
#include "terrain/terrain_gl.h"

enum {
    LOWDETAIL_MAX_SIDE = 512,
    LOWDETAIL_BORDER = 32,
    METRIC_FRAME_BUDGET = 1000,
};

static int power_of_two_at_least(int v)
{
    int p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

static int lowdetail_side(const Terrain *t, int column)
{
    int need = power_of_two_at_least((2 << t->grid_shift) - TERRAIN_LOWDETAIL_SPAN * column + 64);
    return need < LOWDETAIL_MAX_SIDE ? need : LOWDETAIL_MAX_SIDE;
}

void terrain_lowdetail_size(const Terrain *t, int index, int *width, int *height)
{
    int l = t->lowdetail_count;
    *width = lowdetail_side(t, index % l);
    *height = lowdetail_side(t, index / l);
}

static inline int clamp_int(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

void terrain_lowdetail_pixels(const Terrain *t, int index, uint8_t *pixels)
{
    int l = t->lowdetail_count, w, h;
    terrain_lowdetail_size(t, index, &w, &h);
    int x0 = TERRAIN_LOWDETAIL_SPAN * (index % l) - LOWDETAIL_BORDER;
    int z0 = TERRAIN_LOWDETAIL_SPAN * (index / l) - LOWDETAIL_BORDER;
    int last = 2 << t->grid_shift;
    for (int v = 0; v < h; v++) {
        int z = clamp_int(z0 + v, 0, last);
        for (int u = 0; u < w; u++) {
            int x = clamp_int(x0 + u, 0, last);
            memcpy(&pixels[(v * w + u) * 3], &t->shading[(x + z * t->dim) * 3], 3);
        }
    }
}

// Builds texture index into the scratch buffer with all its mip levels.
static uint8_t *lowdetail_image(Terrain *t, int index, int *w, int *h)
{
    terrain_lowdetail_size(t, index, w, h);
    if (image_chain_bytes(*w, *h, 3) > TERRAIN_SCRATCH_BYTES)
        return nullptr;
    // Made on first use: a terrain without a window never needs it.
    if (!t->scratch_pixels)
        t->scratch_pixels = (uint8_t *)mem_alloc(TERRAIN_SCRATCH_BYTES);
    uint8_t *pixels = t->scratch_pixels;
    terrain_lowdetail_pixels(t, index, pixels);
    image_build_mips_rgb(pixels, *w, *h);
    return pixels;
}

// Texture index's image with all its mip levels into its own buffer; empty
// when it would not fit the scratch buffer the upkeep rebuilds it in.
static void lowdetail_image_into(const Terrain *t, int index, std::vector<uint8_t> *out)
{
    int w, h;
    terrain_lowdetail_size(t, index, &w, &h);
    size_t bytes = image_chain_bytes(w, h, 3);
    if (bytes > TERRAIN_SCRATCH_BYTES)
        return;
    out->resize(bytes);
    terrain_lowdetail_pixels(t, index, out->data());
    image_build_mips_rgb(out->data(), w, h);
}

static void lowdetail_images_every(const Terrain *t, int first, int step, std::vector<std::vector<uint8_t>> *images)
{
    for (size_t i = (size_t)first; i < images->size(); i += (size_t)step)
        lowdetail_image_into(t, (int)i, &(*images)[i]);
}

// The images depend on the shading alone: they are made on a few threads,
// then uploaded in order here, where the context is current.
static void lowdetail_make_all(Terrain *t)
{
    int count = t->lowdetail_count * t->lowdetail_count;
    std::vector<std::vector<uint8_t>> images((size_t)count);
    unsigned cores = std::thread::hardware_concurrency();
    int threads = cores < 2 ? 1 : cores > 4 ? 4 : (int)cores;
    threads = threads < count ? threads : count;
    std::vector<std::thread> workers;
    for (int k = 1; k < threads; k++) {
        try {
            workers.emplace_back(lowdetail_images_every, t, k, threads, &images);
        } catch (const std::system_error &) {
            lowdetail_images_every(t, k, threads, &images);   // no thread to be had: made here
        }
    }
    lowdetail_images_every(t, 0, threads, &images);
    for (std::thread &w : workers)
        w.join();
    for (int i = 0; i < count; i++) {
        if (images[(size_t)i].empty())
            continue;
        int w, h;
        terrain_lowdetail_size(t, i, &w, &h);
        t->lowdetail_textures[i] = terrain_gl_lowdetail_texture(images[(size_t)i].data(), w, h);
        std::vector<uint8_t>().swap(images[(size_t)i]);
    }
}

void terrain_lowdetail_create(Terrain *t)
{
    int l = ((2 << t->grid_shift) / 64 + 6) / 7;
    t->lowdetail_count = l;
    int span = power_of_two_at_least((2 << t->grid_shift) - TERRAIN_LOWDETAIL_SPAN * l + 512);
    t->lowdetail_texel_scale = 1.0f / (float)(span < LOWDETAIL_MAX_SIDE ? span : LOWDETAIL_MAX_SIDE);
    if (verbosity >= 1)
        vekl_log("%dx%d low detail textures needed for %dx%d field\n", l, l, t->dim, t->dim);
    t->lowdetail_textures = (TextureId *)mem_alloc(sizeof(TextureId) * (size_t)(l * l));
    memset(t->lowdetail_textures, 0, sizeof(TextureId) * (size_t)(l * l));
    size_t dirty = (size_t)(l * l + 7) / 8;
    t->lowdetail_dirty = (uint8_t *)mem_alloc(dirty);
    memset(t->lowdetail_dirty, 0, dirty);
    t->lowdetail_cursor = 0;
    if (terrain_gl_live())
        lowdetail_make_all(t);
    if (verbosity >= 1)
        vekl_log("%lu bytes texture memory used after low detail ground textures\n",
                 (unsigned long)texture_memory);
}

static void mark_blocks(Terrain *t, int x, int z)
{
    int last = t->block_count - 1;
    if (!t->block_dirty || last < 0)
        return;
    for (int r = clamp_int(z / 128, 0, last); r <= clamp_int((z + TERRAIN_LOWDETAIL_SPAN) / 128, 0, last); r++)
        for (int c = clamp_int(x / 128, 0, last); c <= clamp_int((x + TERRAIN_LOWDETAIL_SPAN) / 128, 0, last); c++) {
            int index = r * t->block_count + c;
            t->block_dirty[index >> 3] |= (uint8_t)(1 << (index & 7));
        }
}

static void upload_one(Terrain *t, int index)
{
    int l = t->lowdetail_count;
    int x = TERRAIN_LOWDETAIL_SPAN * (index % l), z = TERRAIN_LOWDETAIL_SPAN * (index / l);
    mark_blocks(t, x, z);
    groundtex_mark_near_cells(t, x, z, x + TERRAIN_LOWDETAIL_SPAN, z + TERRAIN_LOWDETAIL_SPAN);
    if (!terrain_gl_live() || !t->lowdetail_textures[index])
        return;
    int w, h;
    uint8_t *image = lowdetail_image(t, index, &w, &h);
    if (image)
        terrain_gl_replace_texture(t->lowdetail_textures[index], image, w, h);
}

void terrain_upload_lowdetail(Terrain *t, int count)
{
    int total = t->lowdetail_count * t->lowdetail_count;
    if (total <= 0 || !t->lowdetail_dirty)
        return;
    if (count <= 0)
        count = total;
    int uploads = 0;
    for (int visit = 0; visit < total && uploads < count; visit++) {
        int index = t->lowdetail_cursor;
        t->lowdetail_cursor = (index + 1) % total;
        uint8_t bit = (uint8_t)(1 << (index & 7));
        if (!(t->lowdetail_dirty[index >> 3] & bit))
            continue;
        t->lowdetail_dirty[index >> 3] &= (uint8_t)~bit;
        uploads++;
        upload_one(t, index);
    }
}

void terrain_tick(Terrain *t)
{
    terrain_update_error(t, METRIC_FRAME_BUDGET);
    terrain_upload_lowdetail(t, 1);
}

void terrain_refresh(Terrain *t)
{
    terrain_update_error(t, TERRAIN_UNLIMITED_BUDGET);
    terrain_upload_lowdetail(t, 1);
    t->camera_cell[0] = TERRAIN_NO_CAMERA;
}

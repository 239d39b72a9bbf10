// track_objects.cpp — billboards and statues on the ground, and their files.
//
// A billboard is a camera-facing sprite standing on the ground; its texture
// name may carry a tint prefix "#RRGGBB#". A statue is a placed model that
// leans with the ground, optionally solid through its own copy of a collision
// shape, with normal and specular maps found beside its texture or its model.
// The editor writes both lists back from the first object the track files
// added; every object keeps the names it was given, so one whose texture,
// model or shape failed to load is still written back as it was read.

#include "terrain/track_objects.h"

#include <ctype.h>
#include <limits.h>
#include <stdint.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "resources/gl_seam.h"
#include "resources/vfs.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"

static const char *keep_name(const char *name)
{
    return name ? util_intern(name) : nullptr;
}

// Reads a "#RRGGBB#" prefix; returns the name after it, or name itself.
static const char *billboard_tint(const char *name, Billboard *b)
{
    if (strlen(name) <= 7 || name[0] != '#' || name[7] != '#')
        return name;
    for (int i = 1; i < 7; i++)
        if (!isxdigit((unsigned char)name[i]))
            return name;
    unsigned int rgb = 0;
    sscanf(name + 1, "%6x", &rgb);
    b->r = (uint8_t)(rgb >> 16);
    b->g = (uint8_t)(rgb >> 8);
    b->b = (uint8_t)rgb;
    return name + 8;
}

int track_add_billboard(float x, float y_offset, float z, float height, float aspect,
                        const char *name)
{
    Billboard b;
    memset(&b, 0, sizeof b);
    b.r = b.g = b.b = b.a = 255;
    if (name) {
        name = billboard_tint(name, &b);
        b.texture = track_texture(name);
        b.name = keep_name(name);
    }
    b.x = x;
    b.z = z;
    b.y_offset = y_offset;
    b.y = ground_height(terrain, x, z) + y_offset;
    b.height = height;
    b.aspect = aspect;
    int zero[2] = {0, 0};
    int ordered = grow_array_append(&billboard_order, &zero[0]) &&
                  grow_array_append(&billboard_order, &zero[1]);
    if (!ordered || !grow_array_append(&track_billboards, &b)) {
        billboard_order.count = track_billboards.count * 2;
        return track_billboards.count - 1;
    }
    return track_billboards.count - 1;
}

// Room for more elements at the end of a, the capacity still a doubling of
// the first; 0 (a unchanged) when it cannot grow.
static int reserve_more(GrowArray *a, int more)
{
    if (a->element_size <= 0 || a->count < 0 || more > INT_MAX - a->count)
        return 0;
    int need = a->count + more;
    if (need <= a->capacity)
        return 1;
    int capacity = a->capacity > 0 ? a->capacity : 16;
    while (capacity < need) {
        if (capacity > INT_MAX / 2)
            return 0;
        capacity *= 2;
    }
    if ((size_t)capacity > SIZE_MAX / (size_t)a->element_size)
        return 0;
    void *data = realloc(a->data, (size_t)capacity * (size_t)a->element_size);
    if (!data)
        return 0;
    a->data = data;
    a->capacity = capacity;
    return 1;
}

void track_add_hidden_billboards(int count, int *indices)
{
    // One record for all: every such billboard stands at the origin with no
    // texture until a clod moves it, so the ground is asked only once.
    Billboard b;
    memset(&b, 0, sizeof b);
    b.r = b.g = b.b = b.a = 255;
    b.y = ground_height(terrain, 0, 0);
    b.height = 1;
    b.aspect = 1;
    // Room for all of them at once: growing by doubling, one append at a
    // time, cost a track load more than everything else it makes.
    if (count > 0 && billboard_order.count == 2 * track_billboards.count &&
        count <= INT_MAX / 2 && reserve_more(&billboard_order, 2 * count) &&
        reserve_more(&track_billboards, count)) {
        // Copied in doubling runs: one checked copy a run, not one a record.
        Billboard *placed = (Billboard *)track_billboards.data + track_billboards.count;
        placed[0] = b;
        for (int done = 1; done < count;) {
            int run = done < count - done ? done : count - done;
            memcpy(placed + done, placed, sizeof(Billboard) * (size_t)run);
            done += run;
        }
        memset((int *)billboard_order.data + billboard_order.count, 0, sizeof(int) * 2 * (size_t)count);
        for (int i = 0; i < count; i++)
            indices[i] = track_billboards.count + i;
        track_billboards.count += count;
        billboard_order.count += 2 * count;
        return;
    }
    int zero = 0;
    for (int i = 0; i < count; i++) {
        int ordered = grow_array_append(&billboard_order, &zero) &&
                      grow_array_append(&billboard_order, &zero);
        if (!ordered || !grow_array_append(&track_billboards, &b))
            billboard_order.count = track_billboards.count * 2;
        indices[i] = track_billboards.count - 1;
    }
}

TextureId track_load_variant_texture(const char *name, const char *suffix, const char *replacement)
{
    size_t len = strlen(name), suffix_len = strlen(suffix);
    if (len < suffix_len || strcmp(name + len - suffix_len, suffix) != 0)
        return 0;
    size_t stem = len - suffix_len, rep = strlen(replacement);
    char *variant = (char *)mem_alloc(stem + rep + 1);
    memcpy(variant, name, stem);
    memcpy(variant + stem, replacement, rep + 1);
    TextureId id = texture_load(variant);
    free(variant);
    return id;
}

// During a track load: the texture, map and model names that did not load,
// so that the next statue of the same kind does not look for them (and their
// ".gz" twins) in every folder again.
static NameBlock missing_names;
static int remember_missing;

void track_remember_missing(int on)
{
    name_block_free(&missing_names);
    remember_missing = on;
}

static int known_missing(const char *name)
{
    return remember_missing && name_block_has(&missing_names, name, strlen(name));
}

static void note_missing(const char *name)
{
    if (remember_missing)
        name_block_add(&missing_names, name, strlen(name));
}

TextureId track_texture_once(const char *open)
{
    if (known_missing(open))
        return 0;
    const TextureEntry *entry = texture_load_entry(open);
    if (!entry)
        note_missing(open);
    return entry ? entry->id : 0;
}

TextureId track_texture_data_once(const char *name, const char *folder)
{
    char *open = vfs_data_name(name, folder);
    TextureId id = open ? track_texture_once(open) : 0;
    free(open);
    return id;
}

// Tries stem (the first stem_len characters of name) + kind + tail + each
// extension; 1 with *id when one loaded (headless its id is 0, yet it counts).
static int try_map_names(const char *name, size_t stem_len, const char *kind, const char *tail, TextureId *id)
{
    static const char *const EXTENSIONS[] = {".seq", ".png", ".ppm"};
    size_t total = stem_len + strlen(kind) + strlen(tail) + 8;
    char *candidate = (char *)mem_alloc(total);
    const TextureEntry *entry = nullptr;
    for (const char *ext : EXTENSIONS) {
        snprintf(candidate, total, "%.*s%s%s%s", (int)stem_len, name, kind, tail, ext);
        if (known_missing(candidate))
            continue;
        entry = texture_load_entry(candidate);
        if (entry)
            break;
        note_missing(candidate);
    }
    free(candidate);
    *id = entry ? entry->id : 0;
    return entry != nullptr;
}

static int ends_with(const char *text, const char *end)
{
    size_t len = strlen(text), n = strlen(end);
    return len >= n && strcmp(text + len - n, end) == 0;
}

// A normal ("_norm") or specular ("_spec") map beside the texture, else beside the model.
static TextureId statue_find_map(const char *texture_name, const char *model_name, const char *kind)
{
    if (!texture_name)
        return 0;
    TextureId id = 0;
    int found;
    if (ends_with(texture_name, "-repeat.png") || ends_with(texture_name, "-repeat.ppm") ||
        ends_with(texture_name, "-repeat.seq")) {
        found = try_map_names(texture_name, (size_t)(strrchr(texture_name, '-') - texture_name), kind,
                              "-repeat", &id);
    } else {
        const char *dot = strrchr(texture_name, '.');
        if (!dot)
            return 0;
        found = try_map_names(texture_name, (size_t)(dot - texture_name), kind, "", &id);
    }
    if (found || !model_name)
        return id;
    const char *dot = strrchr(model_name, '.');
    if (dot)
        try_map_names(model_name, (size_t)(dot - model_name), kind, "", &id);
    return id;
}

int track_add_statue(float x, float y_offset, float z, float angle, const char *model_name,
                     const char *texture_name, const char *shape_name)
{
    Statue s;
    memset(&s, 0, sizeof s);
    // the names as a track file gave them are kept for saving; these are opened
    char *texture_open = texture_name ? track_data_name(texture_name) : nullptr;
    char *model_open = model_name ? track_data_name(model_name) : nullptr;
    char *shape_open = shape_name ? track_data_name(shape_name) : nullptr;
    if (texture_open && !known_missing(texture_open)) {
        const TextureEntry *entry = texture_load_entry(texture_open);
        s.texture = entry ? entry->id : 0;
        if (!entry)
            note_missing(texture_open);
    }
    // with shaders on, a map needs a texture unit of its own
    if (!(gl_fragment_shader && texture_unit_count < 2))
        s.normal_map = statue_find_map(texture_open, model_open, "_norm");
    if (!(gl_fragment_shader && texture_unit_count < 3))
        s.spec_map = statue_find_map(texture_open, model_open, "_spec");
    if (model_open && !known_missing(model_open)) {
        s.model = model_load(model_open);
        if (!s.model)
            note_missing(model_open);
    }
    if (shape_name) {
        s.shape = shape_open ? shape_load(shape_open) : nullptr;
        if (!s.shape) {
            char text[1000];
            snprintf(text, sizeof text, "Warning: missing shape file %.900s", shape_name);
            msg_print(text);
        }
    }
    s.x = x;
    s.z = z;
    s.y_offset = y_offset;
    s.angle = angle;
    s.model_name = keep_name(model_name);
    s.texture_name = keep_name(texture_name);
    s.shape_name = keep_name(shape_name);
    free(texture_open);
    free(model_open);
    free(shape_open);
    track_reground_statue(&s);
    if (!grow_array_append(&track_statues, &s)) {
        shape_free(s.shape);
        return track_statues.count - 1;
    }
    return track_statues.count - 1;
}

void track_reground_statue(Statue *statue)
{
    statue->y = ground_height(terrain, statue->x, statue->z) + statue->y_offset;
    ground_frame(statue->rotation, statue->x, statue->z, statue->angle);
}

void track_load_billboards(const char *path)
{
    Stream *s = track_open_file(path);
    if (!s)
        return;
    char name[1024];
    float v[5];
    while (vfs_scanf(s, "[ %f %f %f ] %f %f %1023s ", &v[0], &v[1], &v[2], &v[3], &v[4], name) == 6) {
        if (!terrain_all_finite(v, 5)) {
            vekl_log("Bad billboard in '%.900s'\n", path);
            break;
        }
        track_add_billboard(v[0], v[1], v[2], v[3], v[4], name);
    }
    vfs_close(s);
}

void track_load_statues(const char *path)
{
    Stream *s = track_open_file(path);
    if (!s)
        return;
    char model[1024], texture[1024], shape[1024];
    float v[4];
    while (vfs_scanf(s, "[ %f %f %f ] %f %1023s %1023s %1023s ", &v[0], &v[1], &v[2], &v[3], model,
                     texture, shape) == 7) {
        if (!terrain_all_finite(v, 4)) {
            vekl_log("Bad statue in '%.900s'\n", path);
            break;
        }
        track_add_statue(v[0], v[1], v[2], v[3], model, texture,
                         strcmp(shape, "null") == 0 ? nullptr : shape);
    }
    vfs_close(s);
}

// Opens "@" + track_name + "/" + file for an atomic replace, or shows "Can't open".
static Stream *open_track_output(const char *file)
{
    char *path = track_path(file);
    Stream *s = vfs_open(path, "=wb");
    free(path);
    if (!s) {
        char text[200];
        snprintf(text, sizeof text, "Can't open '%s'\n", file);
        msg_print(text);
    }
    return s;
}

// Closes a written file; a failed write shows a message and gives 0.
static int close_track_output(Stream *s, const char *file)
{
    if (vfs_close(s))
        return 1;
    char text[200];
    snprintf(text, sizeof text, "Error writing '%s'\n", file);
    msg_print(text);
    return 0;
}

static const char *billboard_save_name(const Billboard *b)
{
    const char *name = b->texture ? texture_name(b->texture) : nullptr;
    return name ? name : b->name;
}

int track_save_billboards(void)
{
    Stream *s = open_track_output("billboards");
    if (!s)
        return 0;
    for (int i = first_track_billboard; i < track_billboards.count; i++) {
        const Billboard *b = track_billboard(i);
        const char *name = billboard_save_name(b);
        if (!name)
            continue;
        vfs_printf(s, "[%f %f %f] %f %f ", b->x, b->y_offset, b->z, b->height, b->aspect);
        if (b->r == 255 && b->g == 255 && b->b == 255)
            vfs_printf(s, "%s\n", name);
        else
            vfs_printf(s, "#%02x%02x%02x#%s\n", b->r, b->g, b->b, name);
    }
    return close_track_output(s, "billboards");
}

int track_save_statues(void)
{
    Stream *s = open_track_output("statues");
    if (!s)
        return 0;
    for (int i = first_track_statue; i < track_statues.count; i++) {
        const Statue *st = track_statue(i);
        const char *texture = st->texture ? texture_name(st->texture) : nullptr;
        if (!texture)
            texture = st->texture_name;
        if (!texture)
            continue;
        const char *model = st->model ? model_name(st->model) : st->model_name;
        const char *shape = st->shape ? shape_get_name(st->shape) : st->shape_name;
        vfs_printf(s, "[%f %f %f] %f %s %s %s\n", st->x, st->y_offset, st->z, st->angle,
                   model ? model : "NULL", texture, shape ? shape : "null");
    }
    return close_track_output(s, "statues");
}

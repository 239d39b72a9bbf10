// model.cpp — the ".vm" reader and the model cache.
//
// A ".vm" file is "VM1", or "VM2" with a weights count and one unused word,
// followed by parts until the end of the file; or, with no header, exactly
// one part given by its two counts. Each part is one block: the record, its
// float arrays, its faces, then the name. Counts are bounded, values must be
// finite and every face index must name a vertex of its part, else the part
// is malformed: a first part fails the model, a later one ends it there.
//
// Cached models take the current generation on every request; a purge frees
// those whose generation is neither 0 nor current, with their variants.

#include "resources/model.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "platform/vekl.h"
#include "resources/gl_seam.h"
#include "resources/switches.h"
#include "resources/util.h"

// Reading runs from the public load call down to one routine per part: a block is allocated from
// the part's counts, filled with vertices and then faces, given tangents, and at last compiled
// into a display list where it may have one. The order matters, since tangents follow the checked
// face indices and the list captures the finished arrays. Parts hang together through next_part
// and detail variants through next_lod, so freeing a model walks both chains. The cache array owns
// its models, and each request stamps them with the shared generation that the purge compares
// against.
enum {
    MODEL_WORD_MAX = 1023,
    HEADERLESS_SHININESS = 32,
};

int model_generation;
static GrowArray model_cache;   // Model *, in load order
static int model_cache_ready;

// ---- part blocks ----

static ModelPart *part_alloc(const char *name, int vertices, int faces, int weights)
{
    size_t n = (size_t)vertices;
    size_t copies = weights ? 2 : 1;
    // The three vector arrays take 3 floats per vertex, doubled for weighted parts, while texture
    // coordinates and weights are stored once. Four vertices with 2 weights need 4*3*2*3 + 4*2 +
    // 4*2 = 88 floats; the same vertices without weights need 44.
    size_t floats = n * 3 * copies * 3 + n * 2 + n * (size_t)weights;
    size_t bytes = sizeof(ModelPart) + floats * sizeof(float) +
                   (size_t)faces * 3 * sizeof(int32_t) + strlen(name) + 1;
    ModelPart *part = (ModelPart *)mem_alloc(bytes);
    // Just the record is cleared, which zeroes the links, generation and display list. The arrays
    // stay uninitialised until the readers and the tangent pass fill them.
    memset(part, 0, sizeof(ModelPart));
    float *f = (float *)(part + 1);
    part->positions = f;
    f += n * 3 * copies;
    part->normals = f;
    f += n * 3 * copies;
    part->tangents = f;
    f += n * 3 * copies;
    part->uvs = f;
    f += n * 2;
    part->weights = weights ? f : nullptr;
    f += n * (size_t)weights;
    // The faces can follow the floats without padding because both element types are four bytes
    // wide. The name goes last, as characters need no alignment.
    part->faces = (int32_t *)f;
    char *text = (char *)(part->faces + (size_t)faces * 3);
    // The name is copied into the block, so the caller may free its own string afterwards, as the
    // variant loader does.
    strcpy(text, name);
    part->name = text;
    part->vertex_count = vertices;
    part->face_count = faces;
    part->weights_per_vertex = weights;
    return part;
}

static void part_draw_for_list(const void *part)
{
    model_draw_arrays((const ModelPart *)part);
}

// Rigid parts get a display list; without shaders an environment-mapped part
// has its texture coordinates rebuilt every frame, so it has none.
static void part_compile(ModelPart *part)
{
    // Skinning rewrites a weighted part's arrays, which a recorded list would not show. The test
    // is on the sign rather than on -1, so without shaders a part with shininess -2 counts as lit
    // yet gets no list and is drawn from its arrays.
    if (part->weights_per_vertex == 0 && (gl_fragment_shader || part->shininess >= 0))
        part->display_list = gl_list_compile(part_draw_for_list, part);
}

static int finite_all(const float *v, int count)
{
    for (int i = 0; i < count; i++)
        if (!isfinite(v[i]))
            return 0;
    return 1;
}

// Position, normal and u v of every vertex; the weights of a weighted part.
static int part_read_vertices(Stream *stream, ModelPart *part)
{
    int n = part->vertex_count, w = part->weights_per_vertex;
    for (int i = 0; i < n; i++) {
        float v[8];
        if (vfs_scanf(stream, "%f %f %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                      &v[6], &v[7]) != 8 ||
            !finite_all(v, 8))
            return 0;
        memcpy(part->positions + i * 3, v, sizeof(float) * 3);
        memcpy(part->normals + i * 3, v + 3, sizeof(float) * 3);
        part->uvs[i * 2] = v[6];
        part->uvs[i * 2 + 1] = 1 - v[7];
        if (!w)
            continue;
        // The rest copy starts n vertices behind the live one. Skinning reads the rest copy and
        // overwrites the live one.
        memcpy(part->positions + (n + i) * 3, v, sizeof(float) * 3);
        memcpy(part->normals + (n + i) * 3, v + 3, sizeof(float) * 3);
        float *weights = part->weights + (size_t)i * w;
        float sum = 0;
        for (int k = 0; k < w; k++) {
            if (vfs_scanf(stream, "%f", &weights[k]) != 1 || !isfinite(weights[k]))
                return 0;
            sum += weights[k];
        }
        // A sum of zero, or one so small that its reciprocal overflows, is not used as a divisor;
        // the bones then share the vertex evenly. Otherwise weights 2 and 6 become 0.25 and 0.75.
        int even = sum == 0 || !isfinite(1 / sum);
        for (int k = 0; k < w; k++)
            weights[k] = even ? 1.0f / (float)w : weights[k] / sum;
    }
    return 1;
}

static int part_read_faces(Stream *stream, ModelPart *part)
{
    for (int i = 0; i < part->face_count; i++) {
        int32_t *face = part->faces + i * 3;
        if (vfs_scanf(stream, "%d %d %d", &face[0], &face[1], &face[2]) != 3)
            return 0;
        // The tangent pass and the drawing code index the vertex arrays with these values
        // unchecked, so a bad index has to be stopped here.
        for (int k = 0; k < 3; k++)
            if (face[k] < 0 || face[k] >= part->vertex_count)
                return 0;
    }
    return 1;
}

// Zero counts pass and give an empty part. The upper bounds also keep the int products used as
// array indices, such as (n + i) * 3, far from overflow.
static int counts_ok(int vertices, int faces)
{
    return vertices >= 0 && vertices <= MODEL_MAX_VERTICES && faces >= 0 &&
           faces <= MODEL_MAX_FACES;
}

// The arrays of an allocated part; frees it and returns null when malformed.
static ModelPart *part_finish(Stream *stream, ModelPart *part, int index)
{
    if (!part_read_vertices(stream, part) || !part_read_faces(stream, part)) {
        // The message reads the name out of the part's own block, so it must come before the free.
        vekl_log("Part %d of %.900s is malformed\n", index, part->name);
        free(part);
        return nullptr;
    }
    model_compute_tangents(part);
    return part;
}

// One part of a versioned file, or null at the end of the file or when the
// part is malformed (logged).
static ModelPart *part_read(Stream *stream, const char *name, int weights, int index)
{
    float shininess, brightness, r, g, b;
    int vertices, faces;
    // Failing to read the first number is the normal end of the chain and is not logged; once it
    // has been read, the rest of the line must follow.
    if (vfs_scanf(stream, "%f", &shininess) != 1)
        return nullptr;   // the end of the parts
    if (vfs_scanf(stream, "%f %f %f %f %d %d", &brightness, &r, &g, &b, &vertices, &faces) != 6 ||
        !counts_ok(vertices, faces) || !isfinite(shininess) || !isfinite(brightness) ||
        !isfinite(r) || !isfinite(g) || !isfinite(b)) {
        vekl_log("Bad part line %d in %.900s\n", index, name);
        return nullptr;
    }
    ModelPart *part = part_alloc(name, vertices, faces, weights);
    part->shininess = shininess;
    part->colour[0] = r;
    part->colour[1] = g;
    part->colour[2] = b;
    // Brightness scales the colour of environment-mapped parts when they are drawn. On a lit part
    // this slot is the alpha of the specular colour, so the file's brightness is dropped.
    part->colour[3] = model_part_is_env(part) ? brightness : 1.0f;
    part->has_env_parts = model_part_is_env(part);
    part = part_finish(stream, part, index);
    if (part)
        part_compile(part);
    return part;
}

static Model *model_read_parts(Stream *stream, const char *name, int weights)
{
    Model *model = part_read(stream, name, weights, 0);
    if (!model) {
        vekl_log("No part in %.900s\n", name);
        return nullptr;
    }
    ModelPart *last = model;
    int any_env = model->has_env_parts;
    for (int index = 1;; index++) {
        ModelPart *part = part_read(stream, name, weights, index);
        if (!part)
            break;
        any_env |= part->has_env_parts;
        last->next_part = part;
        last = part;
    }
    // The first part's own flag is widened to cover the chain only after the loop, while later
    // parts keep their individual flags.
    model->has_env_parts = any_env;
    return model;
}

static Model *model_read_headerless(Stream *stream, const char *name)
{
    int vertices, faces;
    if (vfs_scanf(stream, "%d %d", &vertices, &faces) != 2 || !counts_ok(vertices, faces)) {
        vekl_log("Bad counts in %.900s\n", name);
        return nullptr;
    }
    ModelPart *part = part_alloc(name, vertices, faces, 0);
    part->colour[0] = part->colour[1] = part->colour[2] = part->colour[3] = 1;
    part->shininess = HEADERLESS_SHININESS;
    part = part_finish(stream, part, 0);
    // A headerless part is rigid and has a positive shininess, so it meets the conditions of
    // part_compile with or without shaders and is compiled directly.
    if (part)
        part->display_list = gl_list_compile(part_draw_for_list, part);
    return part;
}

static Model *model_read_stream(Stream *stream, const char *name)
{
    int version;
    // Falling back to the headerless reader relies on the failed match leaving the first vertex
    // count unread in the stream.
    if (vfs_scanf(stream, "VM%d", &version) != 1)
        return model_read_headerless(stream, name);
    if (version == 1)
        return model_read_parts(stream, name, 0);
    if (version == 2) {
        int weights;
        char word[MODEL_WORD_MAX + 1];
        // The limit on weights also protects skinning, which keeps its per-bone offsets in an
        // array of MODEL_MAX_WEIGHTS entries. The width 1023 must stay one below the size of word.
        if (vfs_scanf(stream, "%d %1023s", &weights, word) != 2 || weights < 0 ||
            weights > MODEL_MAX_WEIGHTS) {
            vekl_log("Bad VM2 header in %.900s\n", name);
            return nullptr;
        }
        return model_read_parts(stream, name, weights);
    }
    vekl_log("Unknown model version %d in %.900s\n", version, name);
    return nullptr;
}

Model *model_read(const char *name)
{
    Stream *stream = vfs_open(name, "rb");
    if (!stream)
        return nullptr;
    Model *model = model_read_stream(stream, name);
    vfs_close(stream);
    return model;
}

static void model_free_parts(ModelPart *part)
{
    while (part) {
        ModelPart *next = part->next_part;
        gl_list_delete(part->display_list);
        free(part);
        part = next;
    }
}

// Each next_lod is fetched first because the link lies inside the block about to be freed. A
// cached model must leave the cache array before it comes here, or the array would keep a dangling
// pointer.
void model_free(Model *model)
{
    while (model) {
        Model *next = model->next_lod;
        model_free_parts(model);
        model = next;
    }
}

const char *model_name(const Model *model)
{
    return model->name;
}

// ---- variants and the cache ----

int model_lod_name(const char *name, int digit, char *out, int size)
{
    const char *dot = strrchr(name, '.');
    if (!dot || digit < 0 || digit > 9)
        return 0;
    size_t stem = (size_t)(dot - name);
    // The suffix adds 5 characters and the terminator one more: "car.vm" becomes "car_lod0.vm",
    // which needs 12 bytes, exactly strlen + 6.
    if (strlen(name) + 5 >= (size_t)size)
        return 0;
    memcpy(out, name, stem);
    snprintf(out + stem, (size_t)size - stem, "_lod%d%s", digit, dot);
    return 1;
}

static void model_attach_variants(Model *model, const char *name)
{
    size_t size = strlen(name) + 6;
    char *variant_name = (char *)mem_alloc(size);
    Model *last = model;
    for (int digit = 0; digit < MODEL_LOD_VARIANTS; digit++) {
        if (!model_lod_name(name, digit, variant_name, (int)size))
            break;
        Model *variant = model_read(variant_name);
        // Missing digits are skipped, so the chain may have gaps, but it stays in ascending digit
        // order, on which model_choose_lod depends.
        if (!variant)
            continue;
        variant->lod_index = digit;
        last->next_lod = variant;
        last = variant;
    }
    free(variant_name);
}

static void model_cache_ensure(void)
{
    if (!model_cache_ready) {
        grow_array_init(&model_cache, sizeof(Model *));
        model_cache_ready = 1;
    }
}

int model_cache_count(void)
{
    model_cache_ensure();
    return model_cache.count;
}

Model *model_cache_at(int i)
{
    return *(Model **)grow_array_at(&model_cache, i);
}

static Model *model_cache_find(const char *name)
{
    for (int i = 0; i < model_cache.count; i++) {
        Model *model = model_cache_at(i);
        if (strcasecmp(model->name, name) != 0)
            continue;
        if (strcmp(model->name, name) != 0) {
            char text[1000];
            snprintf(text, sizeof text, "Warning: case mismatch on '%.900s'", name);
            msg_print(text);
        }
        return model;
    }
    return nullptr;
}

Model *model_load(const char *name)
{
    model_cache_ensure();
    Model *model = model_cache_find(name);
    if (model) {
        // A hit replaces even generation 0, so a model loaded in generation 0 and requested again
        // in generation 3 can be purged from generation 4 on.
        model->generation = model_generation;
        return model;
    }
    model = model_read(name);
    // Failures are not remembered, so the next request for this name tries the file again.
    if (!model)
        return nullptr;
    model->lod_index = 0;
    model->next_lod = nullptr;
    model->generation = model_generation;
    grow_array_append(&model_cache, &model);
    model_attach_variants(model, name);
    return model;
}

// Closes the gap while keeping load order, and does not free the model itself. Removing entry 1 of
// 5 moves three pointers down.
static void model_cache_remove(int i)
{
    char *data = (char *)model_cache.data;
    size_t size = (size_t)model_cache.element_size;
    memmove(data + (size_t)i * size, data + (size_t)(i + 1) * size,
            (size_t)(model_cache.count - i - 1) * size);
    model_cache.count--;
}

void model_purge(void)
{
    model_cache_ensure();
    // Walking backwards means a removal shifts only entries already examined, so none is skipped.
    for (int i = model_cache.count - 1; i >= 0; i--) {
        Model *model = model_cache_at(i);
        if (model->generation == 0 || model->generation == model_generation)
            continue;
        if (verbosity) {
            char text[1000];
            snprintf(text, sizeof text, "deleting model %.900s", model->name);
            msg_print(text);
        }
        model_cache_remove(i);
        model_free(model);
    }
}

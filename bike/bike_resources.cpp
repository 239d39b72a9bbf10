// bike_resources.cpp — the resources half of a bike: its private collision
// shapes, its textures, models, normal and specular maps, and its number plate.
//
// The four looks (bike, wheels, rider body, helmet) are chosen by texture
// name. A bike texture such as "@ta250-blue-1.png" asks for the "-blue"
// variant of every bike model ("@ta250_frame-blue.vm"); a look whose texture
// or main model is missing falls back, texture and models together, to the
// model's own. Names that arrive from demos or the network are taken only
// when they are '@' names of installed appearance textures of their kind.
// Shapes never touch OpenGL, and headless every texture id is 0, so a texture
// counts as loaded when the cache holds it, not by its id.

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "bike/bike_controls.h"
#include "bike/bike_internal.h"
#include "platform/vekl.h"
#include "resources/gl_seam.h"
#include "resources/vfs.h"

// Builds file names for a bike's looks, loads what they name and stores the results in the bike.
// bike_create makes the physics first, because bike_load_resources reads every default name from
// bike->info; shapes, the four looks and the plate follow. Each look passes through
// bike_load_look, which checks the wanted name, loads texture and models, falls back if needed and
// then finds the maps. The name builders return new strings that their caller frees.
// bike_release_resources gives back only the shapes and the plate, and leaves the looks' textures
// and models alone.
char *util_replace_suffix(const char *text, const char *suffix, const char *replacement)
{
    if (!text || !suffix || !replacement)
        return nullptr;
    size_t length = strlen(text), cut = strlen(suffix);
    if (cut > length || strcmp(text + length - cut, suffix))
        return nullptr;
    size_t keep = length - cut, extra = strlen(replacement);
    char *out = (char *)mem_alloc(keep + extra + 1);
    memcpy(out, text, keep);
    memcpy(out + keep, replacement, extra + 1);
    return out;
}

char *bike_variant_file_name(const char *model_file, const char *texture_file, const char *extension)
{
    if (!model_file || !texture_file || !extension)
        return nullptr;
    const char *dot = strrchr(model_file, '.');
    // A last dot that comes before a '/' belongs to a folder name, so the file itself has no
    // extension to replace.
    if (!dot || strchr(dot, '/'))
        return nullptr;
    // The folders are cut off first, since a '-' in a folder name would otherwise be taken for the
    // start of the variant.
    const char *base = strrchr(texture_file, '/');
    base = base ? base + 1 : texture_file;
    const char *first = strchr(base, '-');
    const char *second = first ? strchr(first + 1, '-') : nullptr;
    // Both dashes are required: "@ta250-1.png" names no variant, and the null makes
    // bike_load_model take the plain model.
    if (!second)
        return nullptr;
    // For "@ta250_frame.vm" with "@ta250-blue-1.png" the three parts are 12, 5 and 3 characters,
    // so 21 bytes are allocated.
    size_t stem = dot - model_file, middle = second - first, tail = strlen(extension);
    char *out = (char *)mem_alloc(stem + middle + tail + 1);
    memcpy(out, model_file, stem);
    memcpy(out + stem, first, middle);
    memcpy(out + stem + middle, extension, tail + 1);
    return out;
}

// text + what, a new string.
static char *bike_join(const char *text, size_t length, const char *what)
{
    size_t extra = strlen(what);
    char *out = (char *)mem_alloc(length + extra + 1);
    memcpy(out, text, length);
    memcpy(out + length, what, extra + 1);
    return out;
}

// The texture's folder (through its last '/') and the variant's base name.
static char *bike_variant_beside_texture(const char *texture_file, const char *variant)
{
    // texture_file must contain a '/', which bike_load_model checks before calling. The variant
    // loses its own folder or '@' because the texture's folder part brings its own:
    // "@skins/ta250-blue-1.png" and "@ta250_frame-blue.vm" give "@skins/ta250_frame-blue.vm".
    const char *slash = strrchr(variant, '/');
    const char *base = slash ? slash + 1 : variant[0] == '@' ? variant + 1 : variant;
    return bike_join(texture_file, strrchr(texture_file, '/') - texture_file + 1, base);
}

static void bike_warn(const char *format, const char *a, const char *b)
{
    // The precisions in the callers' formats keep the names within this buffer; a format with a
    // single %s leaves b unused.
    char text[1024];
    snprintf(text, sizeof text, format, a, b);
    msg_print(text);
}

Model *bike_load_model(const char *model_file, const char *texture_file, int warn)
{
    if (!model_file)
        return nullptr;
    char *variant = bike_variant_file_name(model_file, texture_file, ".vm");
    if (!variant) {
        Model *model = model_load(model_file);
        if (!model && warn)
            bike_warn("Warning: Can't load %.900s", model_file, "");
        return model;
    }
    Model *model = model_load(variant);
    // A variant missing at the model's own place is looked for beside the texture. The plain model
    // is not tried after that: the null lets bike_load_look replace the texture and the models
    // together.
    if (!model && strchr(texture_file, '/')) {
        char *beside = bike_variant_beside_texture(texture_file, variant);
        model = model_load(beside);
        if (!model && warn)
            bike_warn("Warning: Can't load %.450s or %.450s", variant, beside);
        free(beside);
    } else if (!model && warn) {
        bike_warn("Warning: Can't load %.900s", variant, "");
    }
    free(variant);
    return model;
}

// The first of name's and second's "<stem><suffix>" files that loads, for the
// three suffixes each.
static TextureId bike_load_map(const char *name, const char *second, const char *const suffixes[3])
{
    // All three suffixes of name are tried before second, so a map made for the exact texture wins
    // over one shared by the variant. For "@ta250-blue-1.png" the first file tried is
    // "@ta250-blue-1_norm.seq".
    const char *names[2] = {name, second};
    for (const char *candidate : names) {
        if (!candidate)
            continue;
        const char *dot = strrchr(candidate, '.');
        size_t stem = dot ? (size_t)(dot - candidate) : strlen(candidate);
        for (int i = 0; i < 3; i++) {
            char *file = bike_join(candidate, stem, suffixes[i]);
            const TextureEntry *entry = texture_load_entry(file);
            free(file);
            if (entry)
                return entry->id;
        }
    }
    return 0;
}

TextureId bike_load_normal_map(const char *name, const char *second)
{
    static const char *const SUFFIXES[3] = {"_norm.seq", "_norm.png", "_norm.ppm"};
    // With gl_fragment_shader set, a normal map needs a second texture unit and is not loaded
    // without one. When it is not set, the unit count is ignored and the map is still loaded.
    if (gl_fragment_shader && texture_unit_count < 2)
        return 0;
    return bike_load_map(name, second, SUFFIXES);
}

TextureId bike_load_specular_map(const char *name, const char *second)
{
    static const char *const SUFFIXES[3] = {"_spec.seq", "_spec.png", "_spec.ppm"};
    if (gl_fragment_shader && texture_unit_count < 3)
        return 0;
    return bike_load_map(name, second, SUFFIXES);
}

// The prefix of a look's appearance textures: "rider_body-", "rider_head-",
// "wheels-", or the bike's own default texture name with '-' ("ta250-").
static void bike_look_prefix(const BikeInfo *info, int look, char *out, size_t size)
{
    // Indexed by look, like the defaults table in bike_texture_name_allowed, so both must keep the
    // order of the LOOK_ values. The null entry belongs to the bike, whose prefix is built below.
    static const char *const FIXED[LOOKS] = {nullptr, "wheels-", "rider_body-", "rider_head-"};
    if (look != LOOK_BIKE) {
        snprintf(out, size, "%s", FIXED[look]);
        return;
    }
    const char *name = info->bike_texture_file + (info->bike_texture_file[0] == '@');
    const char *dot = strrchr(name, '.');
    int stem = dot ? (int)(dot - name) : (int)strlen(name);
    snprintf(out, size, "%.*s-", stem, name);
}

static bool ends_with(const char *text, const char *end)
{
    size_t length = strlen(text), n = strlen(end);
    return length >= n && !strcasecmp(text + length - n, end);
}

// 1 when name is an installed appearance texture of the look, or its default.
int bike_texture_name_allowed(const BikeInfo *info, int look, const char *name)
{
    const char *defaults[LOOKS] = {info->bike_texture_file, info->wheels_texture_file,
                                   info->body_texture_file, info->head_texture_file};
    if (look < 0 || look >= LOOKS || !name)
        return 0;
    // The default passes before the '@' and list tests, so it is accepted even when the list does
    // not hold it.
    if (!strcmp(name, defaults[look]))
        return 1;
    // Normal and specular maps end in ".png" too, so they have to be ruled out by their longer
    // endings.
    if (name[0] != '@' || !vfs_name_is_safe(name) || !ends_with(name, ".png") ||
        ends_with(name, "_norm.png") || ends_with(name, "_spec.png"))
        return 0;
    char prefix[64];
    bike_look_prefix(info, look, prefix, sizeof prefix);
    // The prefix is compared with the base name alone, so "@skins/wheels-red-1.png" counts as a
    // wheels texture whatever its folder is called.
    const char *slash = strrchr(name, '/');
    const char *base = slash ? slash + 1 : name + 1;
    if (strncasecmp(base, prefix, strlen(prefix)))
        return 0;
    // Listed names are compared without the '@', ignoring case. A null list refuses every name but
    // the default.
    for (const char *const *listed = vfs_list_names(); listed && *listed; listed++)
        if (!strcasecmp(*listed, name + 1))
            return 1;
    return 0;
}

static void bike_load_shapes(Bike *bike)
{
    // bike_release_resources frees these seven one by one, so a shape added here must be added to
    // its table as well.
    const BikeInfo *info = &bike->info;
    bike->frame_shape = shape_load(info->frame_shape_file);
    bike->fork_shape = shape_load(info->upper_fork_shape_file);
    bike->lower_fork_shape = shape_load(info->lower_fork_shape_file);
    bike->swingarm_shape = shape_load(info->swingarm_shape_file);
    bike->rider_shape = shape_load(info->rider_shape_file);
    bike->front_wheel_shape = shape_load(info->front_wheel_shape_file);
    bike->rear_wheel_shape = shape_load(info->rear_wheel_shape_file);
}

// Where one look keeps its texture and models in the bike.
struct LookSlots {
    TextureId *texture, *normal_map, *spec_map;
    const char **texture_name;
    const char *default_texture;
};

static LookSlots bike_look_slots(Bike *bike, int look)
{
    const BikeInfo *info = &bike->info;
    switch (look) {
    case LOOK_BIKE:
        return {&bike->bike_texture, &bike->bike_normal_map, &bike->bike_spec_map,
                &bike->bike_texture_name, info->bike_texture_file};
    case LOOK_WHEELS:
        return {&bike->wheels_texture, &bike->wheels_normal_map, &bike->wheels_spec_map,
                &bike->wheels_texture_name, info->wheels_texture_file};
    case LOOK_BODY:
        return {&bike->body_texture, &bike->body_normal_map, &bike->body_spec_map,
                &bike->body_texture_name, info->body_texture_file};
    // Takes LOOK_HEAD and any other value. A new look needs its own case here, in
    // bike_load_look_models and in bike_look_models_present.
    default:
        return {&bike->head_texture, &bike->head_normal_map, &bike->head_spec_map,
                &bike->head_texture_name, info->head_texture_file};
    }
}

// Loads the look's models with texture name (null: the plain models).
static void bike_load_look_models(Bike *bike, int look, const char *name)
{
    const BikeInfo *info = &bike->info;
    switch (look) {
    case LOOK_BIKE:
        // On a fallback this runs a second time and overwrites every pointer of the look, so no
        // variant model stays mixed with the default ones.
        bike->frame_model = bike_load_model(info->frame_model_file, name, 1);
        bike->side_plates_model = bike_load_model(info->side_plates_model_file, name, 1);
        bike->upper_fork_model = bike_load_model(info->upper_fork_model_file, name, 1);
        bike->front_plate_model = bike_load_model(info->front_plate_model_file, name, 1);
        bike->lower_fork_model = bike_load_model(info->lower_fork_model_file, name, 1);
        bike->swingarm_model = bike_load_model(info->swingarm_model_file, name, 1);
        break;
    case LOOK_WHEELS:
        bike->front_wheel_model = bike_load_model(info->front_wheel_model_file, name, 1);
        bike->rear_wheel_model = bike_load_model(info->rear_wheel_model_file, name, 1);
        break;
    case LOOK_BODY:
        // This model and the fp one load without a warning and are not tested by
        // bike_look_models_present, so a look that lacks them is kept and their pointers stay
        // null.
        bike->rider_plate_model = bike_load_model(info->rider_plate_model_file, name, 0);
        bike->rider_body_model = bike_load_model(info->body_model_file, name, 1);
        bike->rider_body_fp_model = bike_load_model(info->body_fp_model_file, name, 0);
        break;
    default:
        bike->rider_head_model = bike_load_model(info->head_model_file, name, 1);
        break;
    }
}

// The look's model whose absence makes the whole look fall back.
static bool bike_look_models_present(const Bike *bike, int look)
{
    switch (look) {
    case LOOK_BIKE: return bike->frame_model != nullptr;
    case LOOK_WHEELS: return bike->front_wheel_model && bike->rear_wheel_model;
    case LOOK_BODY: return bike->rider_body_model != nullptr;
    default: return bike->rider_head_model != nullptr;
    }
}

// Texture, models and, failing either, the model's own look; then its maps.
static void bike_load_look(Bike *bike, int look, const char *wanted)
{
    LookSlots slots = bike_look_slots(bike, look);
    // A refused name is treated as if none had been given: wanted becomes null, no texture entry
    // is loaded, and the fallback below takes the default.
    if (wanted && !bike_texture_name_allowed(&bike->info, look, wanted)) {
        vekl_log("Texture name '%.200s' is not an installed look; using '%.200s'\n", wanted,
                 slots.default_texture);
        wanted = nullptr;
    }
    const TextureEntry *entry = wanted ? texture_load_entry(wanted) : nullptr;
    const char *name = wanted;
    bike_load_look_models(bike, look, name);
    // Texture and models must both succeed. A variant texture whose frame model is missing is
    // dropped here, since it would otherwise end up on a model it was not named for. The models
    // are loaded again under the default texture's name, which may itself ask for a variant.
    if (!entry || !bike_look_models_present(bike, look)) {
        name = slots.default_texture;
        entry = texture_load_entry(name);
        bike_load_look_models(bike, look, name);
    }
    *slots.texture = entry ? entry->id : 0;
    *slots.texture_name = entry ? util_intern(name) : nullptr;

    // The default "@ta250.png" and the name "@ta250-blue-1.png" give "@ta250-blue.foo". The
    // extension never reaches a file, because bike_load_map cuts it off before adding its
    // suffixes; the maps of "@ta250-blue" are thus tried after those of the exact texture.
    char *variant = bike_variant_file_name(slots.default_texture, name, ".foo");
    const char *second = variant ? variant : slots.default_texture;
    *slots.normal_map = bike_load_normal_map(name, second);
    *slots.spec_map = bike_load_specular_map(name, second);
    free(variant);
}

static void bike_set_plate(Bike *bike, const char *text)
{
    // Clearing the whole buffer first removes the rest of a longer earlier text; a null text
    // leaves the plate empty.
    memset(bike->plate_text, 0, sizeof bike->plate_text);
    if (text)
        strncpy(bike->plate_text, text, BIKE_PLATE_CHARS);
    // The plate's size is measured as the growth of texture_memory across the call, so nothing
    // else may load between the two readings. The release subtracts the same amount again.
    size_t before = texture_memory;
    bike->plate_texture =
        texture_from_text(bike->plate_text, BIKE_PLATE_TEXTURE_SIDE, BIKE_PLATE_TEXTURE_SIDE);
    bike->plate_memory = texture_memory > before ? texture_memory - before : 0;
}

void bike_load_resources(Bike *bike, const char *plate_text, const char *body_texture,
                         const char *head_texture, const char *bike_texture,
                         const char *wheels_texture)
{
    bike_load_shapes(bike);
    bike_load_look(bike, LOOK_BODY, body_texture);
    bike_load_look(bike, LOOK_HEAD, head_texture);
    bike_load_look(bike, LOOK_BIKE, bike_texture);
    bike_load_look(bike, LOOK_WHEELS, wheels_texture);
    bike_set_plate(bike, plate_text);
}

void bike_release_resources(Bike *bike)
{
    Shape **shapes[] = {&bike->frame_shape,    &bike->fork_shape,  &bike->lower_fork_shape,
                        &bike->swingarm_shape, &bike->rider_shape, &bike->front_wheel_shape,
                        &bike->rear_wheel_shape};
    for (Shape **shape : shapes) {
        shape_free(*shape);
        *shape = nullptr;
    }
    // the plate counts in texture_memory also without a window, where its id is 0
    if (bike->plate_texture)
        texture_delete(bike->plate_texture);
    // The subtraction stops at 0 because an unsigned size would wrap to a huge value. Clearing
    // plate_memory afterwards makes a second release subtract nothing.
    texture_memory = texture_memory > bike->plate_memory ? texture_memory - bike->plate_memory : 0;
    bike->plate_texture = 0;
    bike->plate_memory = 0;
}

Bike *bike_create(const char *model_name, int slot, const char *plate_text,
                  const char *body_texture, const char *head_texture,
                  const char *bike_texture, const char *wheels_texture)
{
    const BikeInfo *info = bike_info_choose(model_name);
    Bike *bike = bike_create_physics(info, slot);
    // Loading reports no failure to this caller: a bike with missing textures or models is still
    // returned, with null or 0 in those fields.
    bike_load_resources(bike, plate_text, body_texture, head_texture, bike_texture,
                        wheels_texture);
    return bike;
}

// These names are what was really loaded, so after a fallback they give the default, and null when
// that failed to load too.
const char *bike_get_body_texture_name(const Bike *bike) { return bike->body_texture_name; }
const char *bike_get_head_texture_name(const Bike *bike) { return bike->head_texture_name; }
const char *bike_get_bike_texture_name(const Bike *bike) { return bike->bike_texture_name; }
const char *bike_get_wheels_texture_name(const Bike *bike) { return bike->wheels_texture_name; }

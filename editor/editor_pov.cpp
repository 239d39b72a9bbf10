// editor_pov.cpp — the track as a POV-Ray scene, "track.pov" in the track folder.
//
// The file declares four things and places none: one mesh per distinct statue
// model, the statues, the billboards (as calls of macros named after their
// textures, which the including scene defines) and the ground, a height field
// over the "terrain.png" that the last save wrote. Identifiers are made from
// file names and kept to letters, digits and '_'; texture names go inside
// quotes, so a name that could end the string or escape it is left out.

#include "editor/editor.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "platform/vekl.h"
#include "resources/model.h"
#include "resources/stream.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"

// Writes the loaded track's objects and terrain as POV-Ray declarations into a stream.
// editor_export_pov checks that there is a track, opens the file and hands the stream to
// editor_write_pov, which calls one writer per kind of object. The writers share no state but the
// track's lists, and agree on identifiers only because each derives them through pov_identifier.
// Meshes have to come before the statues that refer to them, since POV-Ray reads a scene from top
// to bottom.
enum { POV_NAME_MAX = 256 };

// POV-Ray's reserved words, sorted: an identifier equal to one is a parse error.
static const char *const pov_reserved[] = {
    "aa_level", "aa_threshold", "abs", "absorption", "accuracy", "acos", "acosh", "adaptive",
    "adc_bailout", "agate", "agate_turb", "all", "all_intersections", "alpha", "altitude",
    "always_sample", "ambient", "ambient_light", "angle", "aperture", "append", "arc_angle",
    "area_light", "array", "asc", "ascii", "asin", "asinh", "assumed_gamma", "atan", "atan2",
    "atanh", "autostop", "average", "background", "bezier_spline", "bicubic_patch", "black_hole",
    "blob", "blue", "blur_samples", "bounded_by", "box", "boxed", "bozo", "break", "brick",
    "brick_size", "brightness", "brilliance", "bump_map", "bump_size", "bumps", "camera", "case",
    "caustics", "ceil", "cells", "charset", "checker", "chr", "circular", "clipped_by", "clock",
    "clock_delta", "clock_on", "collect", "color", "color_map", "colour", "colour_map",
    "component", "composite", "concat", "cone", "confidence", "conic_sweep", "conserve_energy",
    "contained_by", "control0", "control1", "coords", "cos", "cosh", "count", "crackle", "crand",
    "cube", "cubic", "cubic_spline", "cubic_wave", "cutaway_textures", "cylinder", "cylindrical",
    "debug", "declare", "default", "defined", "degrees", "density", "density_file", "density_map",
    "dents", "df3", "difference", "diffuse", "dimension_size", "dimensions", "direction", "disc",
    "dispersion", "dispersion_samples", "dist_exp", "distance", "div", "double_illuminate",
    "eccentricity", "else", "emission", "end", "error", "error_bound", "evaluate", "exp", "expand",
    "exponent", "exterior", "extinction", "face_indices", "facets", "fade_color", "fade_colour",
    "fade_distance", "fade_power", "falloff", "falloff_angle", "false", "fclose", "file_exists",
    "filter", "finish", "fisheye", "flatness", "flip", "floor", "focal_point", "fog", "fog_alt",
    "fog_offset", "fog_type", "fopen", "form", "frequency", "fresnel", "function", "gather", "gif",
    "global_lights", "global_settings", "gradient", "granite", "gray", "gray_threshold", "green",
    "grey", "height_field", "hexagon", "hf_gray_16", "hierarchy", "hollow", "hypercomplex", "if",
    "ifdef", "iff", "ifndef", "image_height", "image_map", "image_pattern", "image_width",
    "include", "initial_clock", "initial_frame", "inside", "inside_vector", "int", "interior",
    "interior_texture", "internal", "interpolate", "intersection", "intervals", "inverse", "ior",
    "irid", "irid_wavelength", "isosurface", "jitter", "jpeg", "julia", "julia_fractal", "lambda",
    "lathe", "leopard", "light_group", "light_source", "linear_spline", "linear_sweep", "ln",
    "load_file", "local", "location", "log", "look_at", "looks_like", "low_error_factor", "macro",
    "magnet", "major_radius", "mandel", "map_type", "marble", "material", "material_map", "matrix",
    "max", "max_extent", "max_gradient", "max_intersections", "max_iteration", "max_sample",
    "max_trace", "max_trace_level", "media", "media_attenuation", "media_interaction", "merge",
    "mesh", "mesh2", "metallic", "method", "metric", "min", "min_extent", "minimum_reuse", "mod",
    "mortar", "natural_spline", "nearest_count", "no", "no_bump_scale", "no_image",
    "no_reflection", "no_shadow", "noise_generator", "normal", "normal_indices", "normal_map",
    "normal_vectors", "number_of_photons", "object", "octaves", "off", "offset", "omega",
    "omnimax", "on", "once", "onion", "open", "orient", "orientation", "orthographic", "panoramic",
    "parallel", "parametric", "pass_through", "pattern", "perspective", "pgm", "phase", "phong",
    "phong_size", "photons", "pi", "pigment", "pigment_map", "pigment_pattern", "planar", "plane",
    "png", "point_at", "poly", "poly_wave", "polygon", "pot", "pow", "ppm", "precision",
    "precompute", "pretrace_end", "pretrace_start", "prism", "prod", "projected_through", "pwr",
    "quadratic_spline", "quadric", "quartic", "quaternion", "quick_color", "quick_colour",
    "quilted", "radial", "radians", "radiosity", "radius", "rainbow", "ramp_wave", "rand", "range",
    "ratio", "read", "reciprocal", "recursion_limit", "red", "reflection", "reflection_exponent",
    "refraction", "render", "repeat", "rgb", "rgbf", "rgbft", "rgbt", "right", "ripples", "rotate",
    "roughness", "samples", "save_file", "scale", "scallop_wave", "scattering", "seed", "select",
    "shadowless", "sin", "sine_wave", "sinh", "size", "sky", "sky_sphere", "slice", "slope",
    "slope_map", "smooth", "smooth_triangle", "solid", "sor", "spacing", "specular", "sphere",
    "sphere_sweep", "spherical", "spiral1", "spiral2", "spline", "split_union", "spotlight",
    "spotted", "sqr", "sqrt", "statistics", "str", "strcmp", "strength", "strlen", "strlwr",
    "strupr", "sturm", "substr", "sum", "superellipsoid", "switch", "sys", "t", "tan", "tanh",
    "target", "text", "texture", "texture_list", "texture_map", "tga", "thickness", "threshold",
    "tiff", "tightness", "tile2", "tiles", "tolerance", "toroidal", "torus", "trace", "transform",
    "translate", "transmit", "triangle", "triangular", "true", "ttf", "turb_depth", "turbulence",
    "type", "u", "u_steps", "ultra_wide_angle", "undef", "union", "up", "use_alpha", "use_color",
    "use_colour", "use_index", "utf8", "uv_indices", "uv_mapping", "uv_vectors", "v", "v_steps",
    "val", "variance", "vaxis_rotate", "vcross", "vdot", "version", "vertex_vectors", "vlength",
    "vnormalize", "vrotate", "vstr", "vturbulence", "warning", "warp", "water_level", "waves",
    "while", "width", "wood", "wrinkles", "write", "x", "y", "yes", "z",
};

// bsearch passes pointers to elements, and the elements are themselves char pointers, hence the
// double indirection.
static int compare_words(const void *a, const void *b)
{
    return strcmp(*(const char *const *)a, *(const char *const *)b);
}

static int pov_is_reserved(const char *word)
{
    // The key is passed as &word so that it has the same shape as a table element. The search
    // needs the table in strcmp order, where digits come before '_' and '_' before lower-case
    // letters: "bump_size" stands before "bumps". A word added out of order could be missed, or
    // hide others.
    return bsearch(&word, pov_reserved, sizeof pov_reserved / sizeof pov_reserved[0], sizeof pov_reserved[0],
                   compare_words) != nullptr;
}

// The identifier of a file name into out (at most size - 1 characters).
static void pov_identifier(const char *name, char *out, size_t size)
{
    size_t n = 0;
    auto put = [&](char c) {
        // Keeps one byte back for the terminator; a longer name is cut off without notice.
        if (n + 1 < size)
            out[n++] = c;
    };
    if (name[0] == '@')
        name++;
    const char *slash = strrchr(name, '/');
    // With a path, start is the slash itself, which becomes a leading '_': "trees/oak.vm" gives
    // "_oak" and "oak.vm" gives "oak". The dot is searched for from here on, so one in a folder
    // name does not count as the extension.
    const char *start = slash ? slash : name;
    const char *dot = strrchr(start, '.');
    const char *end = dot ? dot : start + strlen(start);
    // An identifier can't begin with a digit: "3tree.vm" becomes "_3tree".
    if (start < end && isdigit((unsigned char)*start))
        put('_');
    // Works byte by byte, so a multi-byte character turns into several characters. The cast is
    // needed because isalnum is undefined for negative char values.
    for (const char *c = start; c < end; c++)
        put(isalnum((unsigned char)*c) ? *c : '_');
    if (n == 0)
        put('_');   // an empty name would leave "#declare  =", a parse error
    // Terminated here for the lookup and once more below, because the added '_' overwrites this
    // terminator.
    out[n] = 0;
    if (pov_is_reserved(out))
        put('_');   // "box.vm" would otherwise redeclare the box keyword
    out[n] = 0;
}

// Statues and billboards write their references through this, while write_meshes calls
// pov_identifier itself; both use the same buffer size, so a long name is cut at the same place
// and still matches its declaration. A null name is written as "_".
void editor_pov_name(Stream *s, const char *name)
{
    char id[POV_NAME_MAX];
    pov_identifier(name ? name : "", id, sizeof id);
    vfs_puts(s, id);
}

// Refuses the double quote, the backslash, control characters and DEL. Bytes from 0x80 up pass,
// since the comparison is on unsigned char, and so does an empty name. The name must not be null.
int editor_pov_name_is_safe(const char *name)
{
    for (const unsigned char *c = (const unsigned char *)name; *c; c++)
        if (*c == '"' || *c == '\\' || *c < 0x20 || *c == 0x7f)
            return 0;
    return 1;
}

// Prefers the name held by the model and falls back to the one stored with the statue. The statue
// must have a model, and the result can still be null; callers test for both.
static const char *model_file_name(const Statue *s)
{
    return s->model->name ? s->model->name : s->model_name;
}

// 1 when an earlier statue's model already gave this identifier.
static int identifier_declared(int statue, const char *id)
{
    char other[POV_NAME_MAX];
    for (int j = 0; j < statue; j++) {
        const Statue *s = track_statue(j);
        if (!s->model || !model_file_name(s))
            continue;
        // Compares identifiers and not file names, because different names can give the same one:
        // "a-b.vm" and "a_b.vm" both become "a_b". Statues that were skipped for want of a model
        // or name declared nothing and don't count.
        pov_identifier(model_file_name(s), other, sizeof other);
        if (strcmp(other, id) == 0)
            return 1;
    }
    return 0;
}

static void write_meshes(Stream *out)
{
    char id[POV_NAME_MAX];
    for (int i = 0; i < track_statues.count; i++) {
        const Statue *s = track_statue(i);
        if (!s->model || !model_file_name(s))
            continue;
        pov_identifier(model_file_name(s), id, sizeof id);
        // Only the first statue with an identifier writes the mesh. Looking back over all earlier
        // statues takes quadratic time, but needs no table of what has been written.
        if (identifier_declared(i, id))
            continue;
        vfs_puts(out, "#declare ");
        vfs_puts(out, id);
        vfs_puts(out, " = ");
        model_export_mesh2(s->model, out);
    }
}

static void write_texture(Stream *out, const Statue *s)
{
    // A statue without a texture, or with an unnamed one, gets no texture block; the object itself
    // is still written.
    const char *name = s->texture ? texture_name(s->texture) : nullptr;
    if (!name)
        return;
    if (!editor_pov_name_is_safe(name)) {
        vekl_log("Texture name left out of the scene: %.200s\n", "unsafe characters");
        return;
    }
    size_t len = strlen(name);
    // The type keyword has to precede the file name. Only a name ending in exactly ".ppm", with
    // something before it, is given as ppm; anything else is called png. The '@' is skipped only
    // after this, which doesn't affect the ending.
    const char *type = len >= 5 && strcmp(name + len - 4, ".ppm") == 0 ? "ppm" : "png";
    if (name[0] == '@')
        name++;
    vfs_puts(out, "\t\ttexture { uv_mapping pigment { image_map { ");
    vfs_puts(out, type);
    vfs_puts(out, " \"");
    vfs_puts(out, name);
    // The negative y scale turns the image upside down, so v runs the other way in the scene.
    vfs_puts(out, "\"} } scale <1,-1,1> }\n");
}

static void write_statues(Stream *out)
{
    vfs_puts(out, "#declare statues = union {\n");
    for (int i = 0; i < track_statues.count; i++) {
        const Statue *s = track_statue(i);
        // The same test as in write_meshes, so each object written here has its mesh declared
        // above.
        if (!s->model || !model_file_name(s))
            continue;
        vfs_puts(out, "\tobject {\n\t\t");
        editor_pov_name(out, model_file_name(s));
        vfs_puts(out, "\n");
        write_texture(out, s);
        const float *r = s->rotation;
        // POV-Ray multiplies a row vector by the matrix, so the rotation goes out column by
        // column: x' = r[0]*x + r[1]*y + r[2]*z needs r[0], r[1] and r[2] as the first numbers of
        // the three rows. The last three values are the matrix's own offset, left at 0.
        vfs_printf(out, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", r[0], r[3], r[6], r[1],
                   r[4], r[7], r[2], r[5], r[8]);
        // Has to follow the matrix, since POV-Ray applies transformations in the order written;
        // before it, the position would be rotated too.
        vfs_printf(out, "\t\ttranslate <%f,%f,%f>\n", s->x, s->y, s->z);
        vfs_puts(out, "\t}\n");
    }
    vfs_puts(out, "}\n");
}

// Each billboard becomes a macro call such as "oak()" for a texture "oak.png", moved into place.
// No check for unsafe characters is needed here, because the name goes out as an identifier and
// never inside quotes.
static void write_billboards(Stream *out)
{
    vfs_puts(out, "#declare billboards = union {\n");
    for (int i = 0; i < track_billboards.count; i++) {
        const Billboard *b = track_billboard(i);
        const char *name = b->texture ? texture_name(b->texture) : nullptr;
        // Without a texture name there is no macro to call.
        if (!name)
            continue;
        vfs_puts(out, "object {\n\t");
        editor_pov_name(out, name);
        vfs_printf(out, "()\n\ttranslate <%f,%f,%f>\n", b->x, b->y, b->z);
        vfs_puts(out, "}\n");
    }
    vfs_puts(out, "}\n");
}

static void write_ground(Stream *out, const Terrain *t)
{
    vfs_puts(out, "#declare ground = ");
    vfs_puts(out, "height_field {\n\tpng \"terrain.png\"\n");
    // A height field fills the unit cube. Scaling z by -1 and moving it by 1 mirrors it within
    // that cube, so z = 0.25 ends up at 0.75; only then is it stretched to the world's size and
    // height range. With the large scale first, the shift by 1 would no longer bring it back to
    // start at 0.
    vfs_printf(out, "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", t->world_size,
               t->height_max - t->height_min, t->world_size);
    // Lifts the field to its lowest height: for heights from -20 to 60 the scale is 80, so image
    // value 0 lands at -20 and full white at 60.
    vfs_printf(out, "\ttranslate <0,%f,0>\n}\n", t->height_min);
}

void editor_write_pov(Stream *out)
{
    // Without statues neither a mesh nor the identifier "statues" is declared, whereas
    // "billboards" is declared even when its list is empty.
    if (track_statues.count > 0) {
        write_meshes(out);
        write_statues(out);
    }
    write_billboards(out);
    if (editor.terrain)
        write_ground(out, editor.terrain);
}

// Returns 1 when the file was written completely and 0 when there is no track or terrain, or when
// opening or closing fails.
int editor_export_pov(void)
{
    if (!track_name || !editor.terrain)
        return 0;
    // Comes before any output, so that the scene is written after the current brush work has been
    // finished.
    editor_brush_finish();
    char *path = track_path("track.pov");
    Stream *out = vfs_open(path, "=wb");
    // The path is the caller's to free, and it is no longer needed once the open has been tried,
    // whether or not it succeeded.
    free(path);
    if (!out) {
        vekl_log("Can't open 'track.pov' for writing\n");
        return 0;
    }
    editor_write_pov(out);
    // The writers don't look at the result of each write, so the close is the one place where a
    // failure is noticed. The stream is not used again after it, even on error.
    if (!vfs_close(out)) {
        vekl_log("Error writing 'track.pov'\n");
        return 0;
    }
    return 1;
}

// track_scenery.cpp — the "flaggers" and "lighting" files of a track.
//
// Flaggers are billboards that wave at the start, the finish and beside chosen
// checkpoints. The lighting file sets the sun and ambient light that the ground
// shading is computed from, the sky textures, lens flares and fog, one keyword
// per line. Neither file is part of the track digest: they change only how the
// track looks. Both stop at their first bad record and keep what came before.

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "resources/stream.h"
#include "terrain/terrain.h"
#include "terrain/terrain_gl.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"

// Turns two text files into the globals that describe how a track looks. Flagger records are read
// by position, start then finish then any number of side ones, and each adds a billboard through
// track_add_billboard. Lighting lines are told apart by keyword and may come in any order, except
// that flare_element lines gather in one LensFlare until a flare_point or flare_vector line places
// it. Both loaders set defaults before opening their file. Side flaggers are clamped against
// checkpoint_count, so the timing gates must be loaded before the flaggers.
static const char *const SKY_DEFAULTS[SKY_TEXTURES] = {
    "@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm", "@sky-u.ppm",
};

// Any negative index becomes -1, meaning none. With 5 checkpoints an index of 9 becomes 4; with no
// checkpoints the upper limit is itself -1, so every index ends as none.
static int clamp_checkpoint(int index)
{
    if (index < -1)
        return -1;
    return index > checkpoint_count - 1 ? checkpoint_count - 1 : index;
}

// Reads count names; 1 when all were there.
static int read_names(Stream *s, char names[][1024], int count)
{
    for (int i = 0; i < count; i++)
        if (vfs_scanf(s, " %1023s ", names[i]) != 1)
            return 0;
    return 1;
}

// The walk is drawn as a fraction of its time, so a time that is not above 0
// keeps the default.
static float start_walk_time(float seconds, const char *path)
{
    if (seconds > 0)
        return seconds;
    vekl_log("Bad start flagger walk time %g in '%.900s'\n", (double)seconds, path);
    return 1.0f;
}

// The nine numbers are the walk's start point, its end point, then height, aspect and walk time.
// Numbers and names are all read before anything is stored, so a bad record leaves start_flagger
// as track_load_flaggers reset it.
static int read_start_flagger(Stream *s, const char *path)
{
    float v[9];
    char names[5][1024];
    if (vfs_scanf(s, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                  &v[6], &v[7], &v[8]) != 9 ||
        !terrain_all_finite(v, 9) || !read_names(s, names, 5))
        return 0;
    start_flagger.billboard = track_add_billboard(v[0], v[1], v[2], v[6], v[7], names[0]);
    for (int i = 0; i < 5; i++)
        start_flagger.textures[i] = track_texture(names[i]);
    memcpy(start_flagger.walk_start, v, sizeof start_flagger.walk_start);
    memcpy(start_flagger.walk_end, v + 3, sizeof start_flagger.walk_end);
    start_flagger.walk_time = start_walk_time(v[8], path);
    return 1;
}

static int read_finish_flagger(Stream *s)
{
    float v[5];
    char names[4][1024];
    if (vfs_scanf(s, " [ %f %f %f ] %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4]) != 5 ||
        !terrain_all_finite(v, 5) || !read_names(s, names, 4))
        return 0;
    finish_flagger.billboard = track_add_billboard(v[0], v[1], v[2], v[3], v[4], names[0]);
    for (int i = 0; i < 4; i++)
        finish_flagger.textures[i] = track_texture(names[i]);
    return 1;
}

// Returning 0 is how the loop in track_load_flaggers ends, at the end of the file as well as at a
// bad record; no billboard has been added by then.
static int read_side_flagger(Stream *s)
{
    float v[5];
    int gates[4];
    char names[2][1024];
    if (vfs_scanf(s, " [ %f %f %f ] %f %f %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &gates[0],
                  &gates[1], &gates[2], &gates[3]) != 9 ||
        !terrain_all_finite(v, 5) || !read_names(s, names, 2))
        return 0;
    Flagger f;
    f.billboard = track_add_billboard(v[0], v[1], v[2], v[3], v[4], names[0]);
    f.idle_texture = track_texture(names[0]);
    f.flag_texture = track_texture(names[1]);
    for (int i = 0; i < 4; i++)
        f.checkpoint[i] = clamp_checkpoint(gates[i]);
    grow_array_append(&track_flaggers, &f);
    return 1;
}

void track_load_flaggers(const char *path)
{
    memset(&start_flagger, 0, sizeof start_flagger);
    // 0 is the index of a real billboard, so the cleared record needs -1 to say that there is
    // none. This holds too when the track has no such file.
    start_flagger.billboard = -1;
    start_flagger.walk_time = 1.0f;
    memset(&finish_flagger, 0, sizeof finish_flagger);
    finish_flagger.billboard = -1;
    Stream *s = track_open_file(path);
    if (!s)
        return;
    // The records carry no keyword, so their order alone tells them apart: once one fails, the
    // ones after it cannot be placed and are not tried.
    if (read_start_flagger(s, path) && read_finish_flagger(s))
        while (read_side_flagger(s))
            ;
    vfs_close(s);
}

// ---- lighting ----

struct LightingKey {
    const char *keyword;
    // First of the three floats that read_vector fills.
    float *field;
};

// Empties the flare being gathered: no elements, each slot white with size 1. Needed before the
// first line and again after each placed flare.
static void flare_start(LensFlare *f)
{
    memset(f, 0, sizeof *f);
    f->is_vector = 1;
    for (int i = 0; i < FLARE_MAX_ELEMENTS; i++) {
        f->color[i][0] = f->color[i][1] = f->color[i][2] = 1;
        f->size[i] = 1;
    }
}

static void lighting_defaults(void)
{
    track_lighting = {{1, 1, 1}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}};
    memset(sky_textures, 0, sizeof sky_textures);
    sky_env_texture = 0;
    fog_density = 0;
    // read_fog copies only three floats, so the fourth keeps this value whatever the file says.
    fog_color[3] = 1;
    grow_array_free(&lens_flares);
    lens_flares = GrowArray{nullptr, 0, 0, (int)sizeof(LensFlare)};   // a block with the first flare
}

static void lighting_error(const char *what, const char *keyword)
{
    char text[1100];
    snprintf(text, sizeof text, "Error reading lighting: %s '%.950s'\n", what, keyword);
    msg_print(text);
}

static int read_vector(const char *value, float out[3])
{
    // Parsed into a local first, so out keeps its old value when the text is malformed or not
    // finite.
    float v[3];
    if (sscanf(value, " [ %f %f %f ] ", &v[0], &v[1], &v[2]) != 3 || !terrain_all_finite(v, 3))
        return 0;
    memcpy(out, v, sizeof v);
    return 1;
}

static int read_sun_vector(const char *value)
{
    float v[3];
    if (!read_vector(value, v))
        return 0;
    // Squared in double, where even the largest floats cannot overflow. A vector that is too short
    // still returns 1, so the lines after it are read.
    double len2 = (double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2];
    if (len2 > 1e-30)   // a zero vector cannot be normalised: keep the default
        memcpy(track_lighting.sun_vector, v, sizeof v);
    return 1;
}

static int read_flare_element(LensFlare *f, const char *value)
{
    // Elements beyond the limit are dropped without an error, and reading goes on.
    if (f->element_count >= FLARE_MAX_ELEMENTS)
        return 1;
    float v[6];
    char name[1024];
    if (sscanf(value, " [ %f %f ] [ %f %f %f ] %f %1023s", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
               name) != 7 ||
        !terrain_all_finite(v, 6))
        return 0;
    int e = f->element_count++;
    f->offset[e][0] = v[0];
    f->offset[e][1] = v[1];
    memcpy(f->color[e], v + 2, sizeof f->color[e]);
    f->size[e] = v[5];
    f->texture[e] = track_texture(name);
    return 1;
}

// Closes the flare being gathered: two flare_element lines and then a flare_point give one flare
// with two elements, and the next flare starts empty. Elements with no such line after them are
// never added.
static int read_flare_place(LensFlare *f, const char *value, int is_vector)
{
    if (!read_vector(value, f->position))
        return 0;
    f->is_vector = is_vector;
    grow_array_append(&lens_flares, f);
    flare_start(f);
    return 1;
}

static int read_fog(const char *value)
{
    float v[4];
    if (sscanf(value, " [ %f %f %f ] %f ", &v[0], &v[1], &v[2], &v[3]) != 4 || !terrain_all_finite(v, 4))
        return 0;
    memcpy(fog_color, v, 3 * sizeof(float));
    fog_density = v[3];
    return 1;
}

// Returns whether the keyword was a sky one, not whether the texture loaded; an id left at 0 is
// given its default at the end of track_load_lighting. SKY_KEYS must keep the order of
// SKY_DEFAULTS, since both index sky_textures.
static int read_sky(const char *keyword, const char *value)
{
    static const char *const SKY_KEYS[SKY_TEXTURES] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u"};
    for (int i = 0; i < SKY_TEXTURES; i++)
        if (strcmp(keyword, SKY_KEYS[i]) == 0) {
            sky_textures[i] = track_texture(value);
            return 1;
        }
    if (strcmp(keyword, "sky_env") == 0) {
        sky_env_texture = track_texture(value);
        return 1;
    }
    return 0;
}

// Applies one line; 0 stops the reading.
static int lighting_line(char *line, LensFlare *flare)
{
    char *p = line + strspn(line, " \t");
    char *keyword = p;
    p += strcspn(p, " \t\r\n");
    // The keyword's end is only remembered here and cut after the value is found; a terminator
    // written now would stop the next scan and leave the value empty. "fog [1 1 1] 0.01" splits
    // into "fog" and "[1 1 1] 0.01".
    char *end_keyword = p;
    p += strspn(p, " \t");
    char *value = p;
    value[strcspn(value, "\r\n")] = 0;
    *end_keyword = 0;
    if (!*keyword)
        return 1;
    const LightingKey vectors[] = {
        {"sun_color", track_lighting.sun_color},
        {"ambient", track_lighting.ambient},
        {"global_ambient", track_lighting.global_ambient},
    };
    int ok = 1;
    if (strcmp(keyword, "sun_vector") == 0)
        ok = read_sun_vector(value);
    else if (strcmp(keyword, "flare_element") == 0)
        ok = read_flare_element(flare, value);
    else if (strcmp(keyword, "flare_point") == 0)
        ok = read_flare_place(flare, value, 0);
    else if (strcmp(keyword, "flare_vector") == 0)
        ok = read_flare_place(flare, value, 1);
    else if (strcmp(keyword, "fog") == 0)
        ok = read_fog(value);
    else if (read_sky(keyword, value))
        ok = 1;
    else {
        for (const LightingKey &k : vectors)
            if (strcmp(keyword, k.keyword) == 0)
                return read_vector(value, k.field) ? 1 : (lighting_error("bad value for", keyword), 0);
        lighting_error("Unknown identifier", keyword);
        return 0;
    }
    if (!ok)
        lighting_error("bad value for", keyword);
    return ok;
}

// Scales v to length 1, so (0, 3, 4) becomes (0, 0.6, 0.8). A zero or non-finite length leaves v
// unchanged rather than dividing by it.
void track_normalise_sun(float v[3])
{
    double len = sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]);
    if (len > 0 && isfinite(len))
        for (int i = 0; i < 3; i++)
            v[i] = (float)(v[i] / len);
}

void track_load_lighting(const char *path)
{
    lighting_defaults();
    Stream *s = track_open_file(path);
    if (!s)
        return;
    LensFlare flare;
    flare_start(&flare);
    char line[1024];
    while (vfs_gets(s, line, sizeof line))
        if (!lighting_line(line, &flare))
            break;
    vfs_close(s);
    // Done after the loop so that the default sun vector is normalised as well when no line
    // replaced it.
    track_normalise_sun(track_lighting.sun_vector);
    // Fills the slots no line named as well as those whose texture gave id 0.
    for (int i = 0; i < SKY_TEXTURES; i++)
        if (!sky_textures[i])
            sky_textures[i] = texture_load(SKY_DEFAULTS[i]);
    if (!sky_env_texture)
        sky_env_texture = texture_load("@sky-env.ppm");
    terrain_gl_fog(fog_density, fog_color);
}

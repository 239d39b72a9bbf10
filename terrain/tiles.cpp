// tiles.cpp — the tile surface files and tile codes.
//
// A track describes its tile types either in "tileinfo" (keyword lines that can
// give every curve point and roost value, each tile ended by "addtile") or in the
// older "texturelist" (one line per tile: optional friction and rolling numbers,
// then the texture name). "tileinfo" never fails: a bad line is a warning.
// Afterwards every tile gets a tile code derived from the tile names alone:
// "grass-dirt-0110.png" joins the plain materials "grass.png" and "dirt.png",
// the four binary digits saying which corners are the second material.

#include "terrain/tiles.h"

#include <ctype.h>
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "resources/util.h"
#include "terrain/track_objects.h"

static const float MIN_CURVE_SPEED = 1.0f / 1048576.0f;   // 2^-20

// One tile of "tileinfo" while its lines are read.
struct TileDraft {
    TextureId texture;
    int named;                     // a "texture" line gave name
    float friction_value[TILE_CURVE_POINTS], friction_speed[TILE_CURVE_POINTS];
    int friction_points;
    float roll_a[TILE_CURVE_POINTS], roll_b[TILE_CURVE_POINTS], roll_speed[TILE_CURVE_POINTS];
    int roll_points;
    RoostParams roost[TILE_ROOST_TYPES];
    int roost_count;
    char name[TILE_NAME_LINE];     // last: a new draft leaves it as it is
};

// A roost line's keys, each with its '=': what the value sets.
enum RoostKeyKind { ROOST_KEY_TEXTURE, ROOST_KEY_SPLASH, ROOST_KEY_NUMBER, ROOST_KEY_COLOUR, ROOST_KEY_FADE };

struct RoostKey {
    const char *key;
    size_t length;   // of key, its '=' included
    RoostKeyKind kind;
    float RoostParams::*number;
    uint8_t RoostParams::*colour;
    int8_t RoostParams::*fade;
};

#define ROOST_NUMBER_KEY(name) {#name "=", sizeof #name, ROOST_KEY_NUMBER, &RoostParams::name, nullptr, nullptr}
#define ROOST_COLOUR_KEY(name) {#name "=", sizeof #name, ROOST_KEY_COLOUR, nullptr, &RoostParams::name, nullptr}
#define ROOST_FADE_KEY(name) {#name "=", sizeof #name, ROOST_KEY_FADE, nullptr, nullptr, &RoostParams::name}

static const RoostKey ROOST_KEYS[] = {
    {"texture=", 8, ROOST_KEY_TEXTURE, nullptr, nullptr, nullptr},
    {"splash=", 7, ROOST_KEY_SPLASH, nullptr, nullptr, nullptr},
    ROOST_NUMBER_KEY(count),      ROOST_NUMBER_KEY(dig),        ROOST_NUMBER_KEY(slip_threshold),
    ROOST_NUMBER_KEY(slow_angle), ROOST_NUMBER_KEY(fast_angle), ROOST_NUMBER_KEY(slow_speed),
    ROOST_NUMBER_KEY(fast_speed), ROOST_NUMBER_KEY(size),       ROOST_NUMBER_KEY(grow),
    ROOST_NUMBER_KEY(drag),       ROOST_NUMBER_KEY(vscale),     ROOST_NUMBER_KEY(randomize),
    ROOST_COLOUR_KEY(r),          ROOST_COLOUR_KEY(g),          ROOST_COLOUR_KEY(b),
    ROOST_COLOUR_KEY(a),          ROOST_FADE_KEY(fade_r),       ROOST_FADE_KEY(fade_g),
    ROOST_FADE_KEY(fade_b),       ROOST_FADE_KEY(fade_a),
};

#undef ROOST_NUMBER_KEY
#undef ROOST_COLOUR_KEY
#undef ROOST_FADE_KEY

void tile_roost_defaults(RoostParams *p)
{
    memset(p, 0, sizeof *p);
    p->kind = 0;
    p->texture = 0;
    p->count = 10;
    p->dig = 1;
    p->slip_threshold = 4;
    p->slow_angle = 1.57079633f;
    p->fast_angle = 0.19634954f;
    p->slow_speed = 0;
    p->fast_speed = 64;
    p->size = 0.25f;
    p->grow = 4;
    p->drag = 0.5f;
    p->vscale = 1;
    p->randomize = 15;
    p->r = p->g = p->b = p->a = 255;
    p->fade_r = p->fade_g = p->fade_b = 0;
    p->fade_a = -2;
}

void tile_surface_defaults(TileSurface *s)
{
    memset(s, 0, sizeof *s);
    for (int i = 0; i < TILE_CURVE_POINTS; i++) {
        s->friction_value[i] = 1.0f;
        s->friction_speed[i] = 0;
        s->roll_a[i] = 5.0f;
        s->roll_b[i] = 15.0f;
        s->roll_speed[i] = 0;
    }
    s->friction_speed[0] = 1.0f;
    s->roll_speed[0] = 1.0f;
    for (int i = 0; i < TILE_ROOST_TYPES; i++)
        tile_roost_defaults(&s->roost_types[i]);
}

const char *terrain_tile_base_name(const char *name)
{
    if (!name)
        return nullptr;
    if (*name == '@')
        name++;
    const char *slash = strrchr(name, '/');
    const char *back = strrchr(name, '\\');
    if (back && (!slash || back > slash))
        slash = back;
    return slash ? slash + 1 : name;
}

// The tiles' base names as their codes are worked out, with their lengths
// (-1 for a tile without a name).
struct TileBases {
    const char *const *names;
    const long *lengths;
    int count;
};

// The first tile whose name begins with p's part before its first '-' and
// has '.' there, or -1. The length and the '.' are compared before the
// bytes: every tile's name is matched against every other's.
static int tile_first_match(const char *p, const TileBases &tiles)
{
    const char *dash = strchr(p, '-');
    if (!dash)
        return -1;
    long len = dash - p;
    for (int i = 0; i < tiles.count; i++)
        if (tiles.lengths[i] > len && tiles.names[i][len] == '.' &&
            memcmp(tiles.names[i], p, (size_t)len) == 0)
            return i;
    return -1;
}

static int tile_code(const char *s, const TileBases &tiles)
{
    int a = tile_first_match(s, tiles);
    if (a < 0)
        return TILE_CODE_NONE;
    const char *rest = strchr(s, '-') + 1;
    if (strncmp(rest, "alt", 3) == 0 && isdigit((unsigned char)rest[3]))
        return (a << 16) | (a << 8);
    int b = tile_first_match(rest, tiles);
    if (b < 0)
        return TILE_CODE_BAD_SECOND;
    const char *digits = strchr(rest, '-') + 1;
    int mask = 0;
    for (int i = 0; i < 4; i++) {
        if (digits[i] != '0' && digits[i] != '1')   // the terminator stops us too
            return (a << 16) | (b << 8);
        mask = (mask << 1) | (digits[i] - '0');
    }
    return (a << 16) | (b << 8) | mask;
}

int terrain_tile_code(const char *s, const char *const *names, int count)
{
    std::vector<long> lengths((size_t)(count > 0 ? count : 0));
    for (int i = 0; i < count; i++)
        lengths[(size_t)i] = names[i] ? (long)strlen(names[i]) : -1;
    return tile_code(s, TileBases{names, lengths.data(), count});
}

// The tiles' base names while a file is read, back to back in one block,
// each ended by its 0 (a block of its own for each was most of a read's
// allocations); at[t] and length[t] are -1 for a tile without a name.
struct TileNames {
    char *bytes;
    size_t used, room;
    int at[TERRAIN_MAX_TILES];
    long length[TERRAIN_MAX_TILES];
};

static void tile_names_start(TileNames *n)
{
    n->bytes = nullptr;
    n->used = n->room = 0;
}

// Keeps the base name of tile index's name (none for a null name).
static void tile_names_set(TileNames *n, int index, const char *name)
{
    const char *base = terrain_tile_base_name(name);
    n->at[index] = -1;
    n->length[index] = -1;
    if (!base)
        return;
    size_t length = strlen(base);
    if (n->used + length + 1 > n->room) {
        size_t room = n->room ? n->room : 1024;
        while (room < n->used + length + 1)
            room *= 2;
        n->bytes = (char *)mem_realloc(n->bytes, room);
        n->room = room;
    }
    memcpy(n->bytes + n->used, base, length + 1);
    n->at[index] = (int)n->used;
    n->length[index] = (long)length;
    n->used += length + 1;
}

// Gives every tile its code from the base names, then releases the names.
static void tiles_assign_codes(Terrain *t, TileNames *n)
{
    const char *names[TERRAIN_MAX_TILES];
    for (int i = 0; i < t->tile_count; i++)
        names[i] = n->at[i] >= 0 ? n->bytes + n->at[i] : nullptr;
    TileBases bases = {names, n->length, t->tile_count};
    for (int i = 0; i < t->tile_count; i++) {
        const char *base = names[i];
        int code = TILE_CODE_NONE;
        if (base && *base)
            code = tile_code(base, bases);
        if (code == TILE_CODE_NONE)
            code = (i << 16) | (i << 8);
        t->tile_codes[i] = code;
        t->surfaces[i].code = code;
    }
    free(n->bytes);
    tile_names_start(n);
}

// ---- texturelist ----

static void tile_set_flat_curves(TileSurface *s, float friction, float roll_a, float roll_b)
{
    for (int i = 0; i < TILE_CURVE_POINTS; i++) {
        s->friction_value[i] = friction;
        s->friction_speed[i] = 0;
        s->roll_a[i] = roll_a;
        s->roll_b[i] = roll_b;
        s->roll_speed[i] = 0;
    }
    s->friction_speed[0] = 1.0f;
    s->roll_speed[0] = 1.0f;
}

static TextureId tile_load_at_name(const char *name)
{
    NearText at("@%s", name);
    return track_texture_once(at.text);
}

// Adds tile t from one texturelist line (leading white space already skipped).
// *roost is the roost picture once *roost_looked_up is set: the same for
// every tile, looked up once, after the first tile's own.
static void texturelist_add_line(Terrain *t, const char *line, TileNames *names, TextureId *roost,
                                 int *roost_looked_up)
{
    float friction = 1.0f, roll_a = 5.0f, roll_b = 15.0f;
    float f, a, b;
    int used = -1;
    const char *name = line;
    if (sscanf(line, "%f %f %f %n", &f, &a, &b, &used) == 3) {
        name = used >= 0 ? line + used : line + strlen(line);
        if (isfinite(f) && isfinite(a) && isfinite(b)) {
            friction = f;
            roll_a = a;
            roll_b = b;
        } else {
            vekl_log("Bad numbers in texturelist line '%.900s'\n", line);
        }
    }
    char buffer[TILE_NAME_LINE];
    snprintf(buffer, sizeof buffer, "%s", name);
    size_t len = strlen(buffer);
    if (len > 0 && buffer[len - 1] == '\n')
        buffer[len - 1] = 0;

    int index = t->tile_count;
    TileSurface *s = &t->surfaces[index];
    tile_surface_defaults(s);
    s->texture = tile_load_at_name(buffer);
    tile_set_flat_curves(s, friction, roll_a, roll_b);
    s->roost_types[0].kind = 1;
    if (!*roost_looked_up) {
        *roost = texture_load("@roost.png");
        *roost_looked_up = 1;
    }
    s->roost_types[0].texture = *roost;
    t->tile_textures[index] = s->texture;
    tile_names_set(names, index, buffer);
    t->tile_count++;
}

void terrain_read_texturelist(Terrain *t, Stream *stream)
{
    TileNames names;
    tile_names_start(&names);
    char line[TILE_NAME_LINE];
    TextureId roost = 0;
    int roost_looked_up = 0;
    t->tile_count = 0;
    while (vfs_gets(stream, line, sizeof line)) {
        const char *p = line;
        while (*p && isspace((unsigned char)*p))
            p++;
        if (!*p)
            continue;
        if (t->tile_count == TERRAIN_MAX_TILES)
            break;
        texturelist_add_line(t, p, &names, &roost, &roost_looked_up);
    }
    tiles_assign_codes(t, &names);
}

// ---- tileinfo ----

static void tile_draft_start(TileDraft *d, TextureId roost)
{
    memset(d, 0, offsetof(TileDraft, name));
    for (int i = 0; i < TILE_ROOST_TYPES; i++)
        tile_roost_defaults(&d->roost[i]);
    for (int i = 0; i < TILE_ROOST_TYPES; i++)
        d->roost[i].texture = roost;
}

// The bytes that part the words of a tile file's line and the parameters
// of a roost. Runs of them, and between them, are measured by the C
// library: a compare or two for every character of a line cost more than
// the rest of its reading under the fuzzers' tracing.
static const char LINE_SPACES[] = " \t\r\n";
static const char ROOST_SEPARATORS[] = " \f\n\r\t\b";
static const char ROOST_STOPS[] = " \f\n\r\t\b\"";   // and the quote

static void tileinfo_friction(TileDraft *d, const char *value)
{
    float v, speed;
    if (sscanf(value, "%f %f", &v, &speed) < 2 || !isfinite(v) || !isfinite(speed)) {
        msg_print("tileinfo warning: bad friction parameters\n");
        return;
    }
    if (d->friction_points == TILE_CURVE_POINTS) {
        msg_print("tileinfo warning: too many friction points\n");
        return;
    }
    d->friction_value[d->friction_points] = v < 0 ? 0 : v;
    d->friction_speed[d->friction_points] = speed < MIN_CURVE_SPEED ? MIN_CURVE_SPEED : speed;
    d->friction_points++;
}

static void tileinfo_roll(TileDraft *d, const char *value)
{
    float a, b, speed;
    if (sscanf(value, "%f %f %f", &a, &b, &speed) < 3 || !isfinite(a) || !isfinite(b) ||
        !isfinite(speed)) {
        msg_print("tileinfo warning: bad roll_resist parameters\n");
        return;
    }
    if (d->roll_points == TILE_CURVE_POINTS) {
        msg_print("tileinfo warning: too many roll_resist points\n");
        return;
    }
    int n = d->roll_points++;
    d->roll_a[n] = a < 0 ? 0 : a;
    d->roll_b[n] = b < 0 ? 0 : b;
    d->roll_speed[n] = speed < MIN_CURVE_SPEED ? MIN_CURVE_SPEED : speed;
}

// Appends the run of length bytes to the token of *n bytes, as far as size allows.
static void roost_token_add(char *token, int *n, int size, const char *run, size_t length)
{
    size_t room = (size_t)(size - 1 - *n);
    size_t kept = length < room ? length : room;
    memcpy(token + *n, run, kept);
    *n += (int)kept;
}

// Splits the next token off *cursor; a double quote starts a stretch copied
// without its quotes that may hold separators. 0 when no token is left.
static int roost_next_token(const char **cursor, char *token, int size)
{
    const char *p = *cursor + strspn(*cursor, ROOST_SEPARATORS);
    if (!*p) {
        *cursor = p;
        return 0;
    }
    int n = 0;
    for (;;) {
        size_t plain = strcspn(p, ROOST_STOPS);
        roost_token_add(token, &n, size, p, plain);
        p += plain;
        if (*p != '"')
            break;
        p++;
        size_t quoted = strcspn(p, "\"");
        roost_token_add(token, &n, size, p, quoted);
        p += quoted;
        if (*p == '"')
            p++;
    }
    token[n] = 0;
    *cursor = p;
    return 1;
}

// The number after a key; shows "bad <key>" and gives 0 when there is none.
static float roost_number(const char *key, const char *rest, int *ok)
{
    float v;
    if (sscanf(rest, "%f", &v) == 1 && isfinite(v)) {
        *ok = 1;
        return v;
    }
    terrain_show("tileinfo warning: bad %.*s\n", (int)(strlen(key) - 1), key);
    *ok = 0;
    return 0;
}

// The low 8 bits of the truncated number (two's complement for negatives).
static uint8_t roost_low_byte(double v)
{
    double m = fmod(trunc(v), 256.0);
    return (uint8_t)((int)m & 0xff);
}

// The length of a roost token's key, its '=' included; 0 when it has none.
// Every key ends at its one '=', so a token begins with a key exactly when
// its own key is that key.
static size_t roost_key_length(const char *token)
{
    for (size_t i = 0; token[i]; i++)
        if (token[i] == '=')
            return i + 1;
    return 0;
}

// The key a token begins with (its key_length bytes), or null. Compared
// by hand, and only with keys of that length: a string call per key and
// token was a tenth of a load under the sanitizers, and then the compares of
// the keys that could not match most of the rest.
static const RoostKey *roost_find_key(const char *token, size_t key_length)
{
    for (const RoostKey &k : ROOST_KEYS) {
        if (k.length != key_length)
            continue;
        size_t i = 0;
        while (i < key_length && token[i] == k.key[i])
            i++;
        if (i == key_length)
            return &k;
    }
    return nullptr;
}

static int words_equal(const char *a, const char *b)
{
    for (; *a == *b; a++, b++)
        if (!*a)
            return 1;
    return 0;
}

static void roost_apply_token(RoostParams *p, const char *token)
{
    size_t length = roost_key_length(token);
    const RoostKey *k = length ? roost_find_key(token, length) : nullptr;
    if (!k) {
        terrain_show("tileinfo warning: unknown roost parameter '%.40s'\n", token);
        return;
    }
    const char *value = token + length;
    int ok;
    switch (k->kind) {
    case ROOST_KEY_TEXTURE:
        p->texture = track_texture_data_once(value, nullptr);
        break;
    case ROOST_KEY_SPLASH: {
        float v;
        if (sscanf(value, "%f", &v) == 1 && v != 0)
            p->kind = 2;
        break;
    }
    case ROOST_KEY_NUMBER:
        p->*k->number = roost_number(k->key, value, &ok);
        break;
    case ROOST_KEY_COLOUR: {
        float v = roost_number(k->key, value, &ok);
        p->*k->colour = ok ? roost_low_byte(v) : 0;
        break;
    }
    case ROOST_KEY_FADE: {
        float v = roost_number(k->key, value, &ok);
        p->*k->fade = ok ? (int8_t)roost_low_byte(v * (1.0f / 128.0f)) : 0;
        break;
    }
    }
}

static void tileinfo_roost(TileDraft *d, const char *value)
{
    if (d->roost_count == TILE_ROOST_TYPES) {
        msg_print("tileinfo warning: too many roost types\n");
        return;
    }
    RoostParams *p = &d->roost[d->roost_count++];
    p->kind = 1;
    char token[TILE_NAME_LINE];
    const char *cursor = value;
    while (roost_next_token(&cursor, token, sizeof token))
        roost_apply_token(p, token);
}

// Sorts the first n points by ascending speed; each point keeps its values.
static void sort_curve(float *speed, float *v1, float *v2, int n)
{
    for (int i = 1; i < n; i++)
        for (int j = i; j > 0 && speed[j] < speed[j - 1]; j--) {
            float s = speed[j]; speed[j] = speed[j - 1]; speed[j - 1] = s;
            float a = v1[j]; v1[j] = v1[j - 1]; v1[j - 1] = a;
            if (v2) {
                float b = v2[j]; v2[j] = v2[j - 1]; v2[j - 1] = b;
            }
        }
}

static void tileinfo_add_tile(Terrain *t, TileDraft *d, TileNames *names)
{
    int index = t->tile_count;
    TileSurface *s = &t->surfaces[index];
    tile_surface_defaults(s);
    sort_curve(d->friction_speed, d->friction_value, nullptr, d->friction_points);
    sort_curve(d->roll_speed, d->roll_a, d->roll_b, d->roll_points);
    if (d->friction_points > 0)
        s->friction_speed[0] = 0;
    for (int i = 0; i < d->friction_points; i++) {
        s->friction_value[i] = d->friction_value[i];
        s->friction_speed[i] = d->friction_speed[i];
    }
    if (d->roll_points > 0)
        s->roll_speed[0] = 0;
    for (int i = 0; i < d->roll_points; i++) {
        s->roll_a[i] = d->roll_a[i];
        s->roll_b[i] = d->roll_b[i];
        s->roll_speed[i] = d->roll_speed[i];
    }
    memcpy(s->roost_types, d->roost, sizeof d->roost);
    s->texture = d->texture;
    t->tile_textures[index] = d->texture;
    tile_names_set(names, index, d->named ? d->name : nullptr);
    t->tile_count++;
}

// Splits a line into keyword and value; 0 for an empty line.
static int tileinfo_split(char *line, char **keyword, char **value)
{
    char *p = line + strspn(line, LINE_SPACES);
    if (!*p)
        return 0;
    *keyword = p;
    p += strcspn(p, LINE_SPACES);
    char *end_keyword = p;
    p += strspn(p, " \t");
    *value = p;
    p += strcspn(p, "\r\n");
    *p = 0;
    *end_keyword = 0;
    return 1;
}

int terrain_read_tileinfo(Terrain *t, Stream *stream)
{
    TileNames names;
    tile_names_start(&names);
    char line[TILE_NAME_LINE];
    // the same picture for every tile, looked up once
    TextureId roost = texture_load("@roost.png");
    TileDraft draft;
    tile_draft_start(&draft, roost);
    t->tile_count = 0;
    while (t->tile_count < TERRAIN_MAX_TILES && vfs_gets(stream, line, sizeof line)) {
        char *keyword, *value;
        if (!tileinfo_split(line, &keyword, &value))
            continue;
        if (words_equal(keyword, "texture")) {
            draft.texture = track_texture_data_once(value, nullptr);
            size_t length = strlen(value);   // within the line, so within the draft's room
            memcpy(draft.name, value, length < sizeof draft.name ? length + 1 : 0);
            draft.named = length < sizeof draft.name;
        } else if (words_equal(keyword, "friction")) {
            tileinfo_friction(&draft, value);
        } else if (words_equal(keyword, "roll_resist")) {
            tileinfo_roll(&draft, value);
        } else if (words_equal(keyword, "roost")) {
            tileinfo_roost(&draft, value);
        } else if (words_equal(keyword, "addtile")) {
            tileinfo_add_tile(t, &draft, &names);
            tile_draft_start(&draft, roost);
        } else {
            terrain_show("tileinfo warning: Unknown identifier '%.950s'\n", keyword);
        }
    }
    tiles_assign_codes(t, &names);
    return 1;
}

// track_objects.h — billboards, statues and flaggers placed on the ground, and
// the "billboards" and "statues" files the editor writes back.

#pragma once

#include <stdint.h>

#include "resources/model.h"
#include "resources/shape.h"
#include "resources/texture.h"
#include "terrain/track.h"

struct Billboard {
    float x, y, z;         // y = ground height + y_offset when added
    float height;          // ft
    float y_offset;        // ft above the ground
    float aspect;          // width / height
    int sort_key;          // written by the billboard drawing
    TextureId texture;     // 0: not drawn
    uint8_t r, g, b, a;
    const char *name;      // texture name as read (no tint), kept for saving
};

struct Statue {
    Model *model;
    Shape *shape;          // the statue's own copy; null: not solid
    TextureId texture, normal_map, spec_map;
    float x, y, z;         // y = ground height + y_offset
    float y_offset;
    float angle;           // rad about the vertical
    float rotation[9];     // row-major, leaning with the ground
    int hit_tick;          // tick of the last bike contact
    const char *model_name, *texture_name, *shape_name;   // as given, kept for saving
};

struct Flagger {
    int billboard;
    TextureId idle_texture, flag_texture;
    int checkpoint[4];     // -1 none
};

int track_add_billboard(float x, float y_offset, float z, float height, float aspect,
                        const char *name);
// Adds count billboards at the origin with no texture (those of the thrown
// dirt clods), as track_add_billboard would; their indices go to indices.
void track_add_hidden_billboards(int count, int *indices);
int track_add_statue(float x, float y_offset, float z, float angle, const char *model_name,
                     const char *texture_name, const char *shape_name);
void track_reground_statue(Statue *statue);
// On for the whole of a track load: a tile's, decal's or statue's texture,
// normal or specular map or model that did not load is not looked for again
// by the next one naming it. Each call forgets what was noted.
void track_remember_missing(int on);
// texture_load and texture_load_data, but for a name noted as missing.
TextureId track_texture_once(const char *open);
TextureId track_texture_data_once(const char *name, const char *folder);
// The texture named name with suffix replaced, when name ends with suffix; else 0.
TextureId track_load_variant_texture(const char *name, const char *suffix, const char *replacement);

// Readers used by the track load; each stops at the first record it cannot use.
void track_load_billboards(const char *path);
void track_load_statues(const char *path);

int track_save_billboards(void);
int track_save_statues(void);

static inline Billboard *track_billboard(int i)
{
    return (Billboard *)grow_array_at(&track_billboards, i);
}
static inline Statue *track_statue(int i)
{
    return (Statue *)grow_array_at(&track_statues, i);
}

// tiles.h — the tile surface files ("tileinfo", "texturelist") and tile codes.

#pragma once

#include "terrain/terrain.h"

enum {
    TILE_CODE_NONE = -1,         // no first material: never stored
    TILE_CODE_BAD_SECOND = -256, // a transition whose second material is unknown
    TILE_NAME_LINE = 1024,       // at most 1023 characters per line
};

// Reads a "texturelist" stream into the tile table and gives every tile its code.
void terrain_read_texturelist(Terrain *t, Stream *stream);
// Reads a "tileinfo" stream; every problem is a warning, so it always returns 1.
int terrain_read_tileinfo(Terrain *t, Stream *stream);

// (a << 16) | (b << 8) | mask for base name s among the base names of all tiles.
int terrain_tile_code(const char *s, const char *const *names, int count);
// The part of a tile name that tile codes compare: no '@', no folder.
const char *terrain_tile_base_name(const char *name);

// The defaults of a tile roost slot and of a tile without curve points.
void tile_roost_defaults(RoostParams *p);
void tile_surface_defaults(TileSurface *s);

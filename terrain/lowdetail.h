// lowdetail.h — the low-detail ground textures that show the shading from afar.

#pragma once

#include "terrain/terrain.h"

// Sizes the textures, builds and uploads them (with a context) and clears the
// dirty bits: a load step.
void terrain_lowdetail_create(Terrain *t);
// Width and height in texels of low-detail texture index (row-major, L x L).
void terrain_lowdetail_size(const Terrain *t, int index, int *width, int *height);
// Writes level 0 of that texture into pixels (RGB, rows along z).
void terrain_lowdetail_pixels(const Terrain *t, int index, uint8_t *pixels);

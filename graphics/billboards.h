// billboards.h — camera-facing billboards: depth keys, the back-to-front sort
// and the same-texture batching, then the drawing.
//
// The keys, the sort and the batching are plain code over the billboard list;
// only billboards_draw calls OpenGL.

#pragma once

#include <stdint.h>

#include "terrain/track_objects.h"

enum {
    BILLBOARD_POOL_SIZE = 2000,   // the hidden thrown-dirt pool at the list's start
};

// Writes every billboard's key and puts the indices of the visible ones
// (in front of the camera, textured, not transparent) into order[0..k-1],
// sorted farthest first, with -1 at order[k]. work holds 2 * count + 1 ints.
// back is the camera's backward axis. Returns k.
int billboards_sort(Billboard *list, int count, const float back[3], const float camera[3],
                    int *work);
// Moves billboards of the same texture next to each other, looking up to
// lookahead - 1 places ahead, where no overlap as seen from the camera
// forbids it. right: the horizontal right vector (unit).
void billboards_batch(const Billboard *list, int *order, int k, const float right[3],
                      const float camera[3], int lookahead);
// Texture changes the order needs.
int billboards_texture_changes(const Billboard *list, const int *order, int k);
// The world frame's billboard pass over track_billboards.
void billboards_draw(const float camera[3], const float camera_rotation[9]);

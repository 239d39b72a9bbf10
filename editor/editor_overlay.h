// editor_overlay.h — the editor view's overlays as plain geometry: coloured
// line strips in the ground plane and flat labels, built without OpenGL so
// that what is drawn where can be checked headless.

#pragma once

enum {
    OVERLAY_MAX_POINTS = 1 << 16,
    OVERLAY_MAX_STRIPS = 1 << 12,
    OVERLAY_MAX_LABELS = 256,
    OVERLAY_CIRCLE_SEGMENTS = 64,
};

struct OverlayStrip {
    float rgba[4];
    int first, count;      // points
    int closed;
};

struct OverlayLabel {
    float x, z;            // ft
    char text[16];
};

struct EditorOverlay {
    float points[OVERLAY_MAX_POINTS][2];   // x, z ft
    int point_count;
    OverlayStrip strips[OVERLAY_MAX_STRIPS];
    int strip_count;
    OverlayLabel labels[OVERLAY_MAX_LABELS];
    int label_count;
};

// Fills out with the overlay of the current mode (cleared first).
void editor_overlay_build(EditorOverlay *out);

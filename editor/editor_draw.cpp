// editor_draw.cpp — the OpenGL side of the editor view: the ground from
// straight above, the statues, the mode's overlay and the menu column.
//
// What goes where is decided headless (editor_overlay.cpp, editor_view.cpp);
// this file only sends it. The ground, the statue models and the text come
// through editor_draw_hooks from the graphics library; without a context
// nothing here runs.

#include "editor/editor.h"

#include <GL/gl.h>

#include "editor/editor_overlay.h"
#include "resources/gl_seam.h"
#include "resources/model.h"
#include "resources/switches.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"

// Draws one editor frame in layers, each painted over the last: ground, statues, the mode's
// overlay, then the menu column. The view set up at the start puts world x and z straight on the
// screen, and everything but the menu depends on it; the menu replaces it with its own, so it
// comes last. Depth testing is off, so this order alone decides what covers what. The hooks supply
// textured ground, solid statues and text; without them plain cells and wireframes are drawn and
// text is left out.
EditorDrawHooks editor_draw_hooks;

static EditorOverlay overlay;

static void half_extents(float *hx, float *hy)
{
    if (editor_draw_hooks.view_half_extent) {
        *hx = editor_draw_hooks.view_half_extent[0];
        *hy = editor_draw_hooks.view_half_extent[1];
        return;
    }
    // A height of 0 counts as 1, so the division holds. A 1600 by 800 window gives hx 2 and hy 1.
    float h = editor_input.window_height > 0 ? (float)editor_input.window_height : 1;
    *hy = 1;
    *hx = (float)editor_input.window_width / h;
}

// Flat shaded cells, at most 256 a side, when the graphics side gives no ground.
static void draw_plain_ground(const Terrain *t)
{
    int step = 1;
    // The step doubles until at most 256 cells remain: dim 1025 goes from 1024 to 512 to 256
    // cells, with step 4.
    while ((t->dim - 1) / step > 256)
        step *= 2;
    glBegin(GL_QUADS);
    for (int k = 0; k + step < t->dim; k += step)
        for (int i = 0; i + step < t->dim; i += step) {
            const uint8_t *c = &t->shading[(i + k * t->dim) * 3];
            // Brightness is doubled and capped, so 64 becomes 128 and anything from 128 up becomes
            // 255. One corner's shading colours the whole cell.
            glColor3ub((GLubyte)(c[0] >= 128 ? 255 : c[0] * 2), (GLubyte)(c[1] >= 128 ? 255 : c[1] * 2),
                       (GLubyte)(c[2] >= 128 ? 255 : c[2] * 2));
            float x0 = (float)i * t->cell_size, x1 = (float)(i + step) * t->cell_size;
            float z0 = (float)k * t->cell_size, z1 = (float)(k + step) * t->cell_size;
            glVertex3f(x0, 0, z0);
            glVertex3f(x1, 0, z0);
            glVertex3f(x1, 0, z1);
            glVertex3f(x0, 0, z1);
        }
    glEnd();
}

static void set_ground_view(float hx, float hy)
{
    const Terrain *t = editor.terrain;
    glViewport(0, 0, editor_input.window_width, editor_input.window_height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The near plane is at 0.25 and its edges are scaled by 0.25 too, so at distance 1 the view
    // reaches exactly hx and hy from the middle.
    glFrustum(-0.25 * hx, 0.25 * hx, -0.25 * hy, 0.25 * hy, 0.25, 5000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // At zoom 1 the world spans the full window height: with hy 1 and world_size 1000, s is 0.002
    // and the world is 2 units high.
    float s = 2 * hy * editor.zoom / t->world_size;
    glRotatef(90, 1, 0, 0);
    glTranslatef(0, -1, 0);
    // The zero y scale flattens every height onto the plane at distance 1, so tall statues don't
    // lean outwards with perspective. Larger z ends up lower on the screen.
    glScalef(s, 0, s);
    glTranslatef(-editor.view_centre[0], 0, -editor.view_centre[1]);
}

static void draw_ground(void)
{
    Terrain *t = editor.terrain;
    float cx, cz;
    editor_cursor_position(&cx, &cz);
    // The ground's view position follows the cursor, not the view centre, before the textures are
    // updated.
    t->view_pos[0] = cx;
    t->view_pos[1] = 0;
    t->view_pos[2] = cz;
    t->view_dir[0] = t->view_dir[1] = t->view_dir[2] = 0;
    if (editor_draw_hooks.update_ground_textures)
        for (int n = editor.mode == EDITOR_DECALS ? 4 : 1; n > 0; n--)
            editor_draw_hooks.update_ground_textures(t);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    if (editor_draw_hooks.draw_ground)
        editor_draw_hooks.draw_ground(t, editor.mode != EDITOR_DECALS);
    else
        draw_plain_ground(t);
}

static void draw_statues(void)
{
    float sun[4] = {track_lighting.sun_vector[0], track_lighting.sun_vector[1],
                    track_lighting.sun_vector[2], 0};
    float white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1};
    // The fourth value 0 makes this a direction. OpenGL transforms it by the current matrix, so it
    // is set under the ground view, before any statue's own matrix.
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_AMBIENT, black);
    glLightfv(GL_LIGHT0, GL_SPECULAR, black);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    glColor3f(0, 0, 0);
    for (int i = 0; i < track_statues.count; i++) {
        const Statue *s = track_statue(i);
        if (!s->model)
            continue;
        const float *r = s->rotation;
        // OpenGL wants columns while rotation is stored by rows, hence the order 0, 3, 6; the
        // position fills the last column.
        float m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, s->x, s->y, s->z, 1};
        glPushMatrix();
        glMultMatrixf(m);
        model_draw_wireframe(s->model);
        glPopMatrix();
    }
    if (editor_draw_hooks.draw_statues) {
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        editor_draw_hooks.draw_statues();
        glDisable(GL_LIGHTING);
    }
}

static void draw_overlay(void)
{
    editor_overlay_build(&overlay);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (int s = 0; s < overlay.strip_count; s++) {
        const OverlayStrip *st = &overlay.strips[s];
        glColor4fv(st->rgba);
        glBegin(st->closed ? GL_LINE_LOOP : GL_LINE_STRIP);
        // Strips share one point array, each owning count entries from first.
        for (int p = st->first; p < st->first + st->count; p++)
            glVertex3f(overlay.points[p][0], 0, overlay.points[p][1]);
        glEnd();
    }
    if (editor_draw_hooks.draw_ground_text)
        for (int l = 0; l < overlay.label_count; l++)
            editor_draw_hooks.draw_ground_text(overlay.labels[l].x, overlay.labels[l].z, 25,
                                               overlay.labels[l].text);
}

static void draw_tile_swatch(int row)
{
    const Terrain *t = editor.terrain;
    int m = editor.tile_material;
    if (m < 0 || m >= t->tile_count || !t->tile_textures[m])
        return;
    // Uses the same row formula as the menu text, so row 22 covers y 9 to 10.
    float y = 31 - (float)row;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, t->tile_textures[m]);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1); glVertex2f(0.5f, y);
    glTexCoord2f(1, 1); glVertex2f(1.5f, y);
    glTexCoord2f(1, 0); glVertex2f(1.5f, y + 1);
    glTexCoord2f(0, 0); glVertex2f(0.5f, y + 1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

static void draw_menu(float hx, float hy)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The menu is 32 units high at any window size, and the width follows the aspect so units stay
    // square.
    glOrtho(0, 32 * hx / hy, 0, 32, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_QUADS);
    glColor4f(0, 0, 0, 0.5f);
    glVertex2f(0, 0);
    glVertex2f(12, 0);
    glVertex2f(12, 32);
    glVertex2f(0, 32);
    // This second quad fades the panel's right edge from half opaque at 12 to clear at 12.25.
    glVertex2f(12, 0);
    glColor4f(0, 0, 0, 0);
    glVertex2f(12.25f, 0);
    glVertex2f(12.25f, 32);
    glColor4f(0, 0, 0, 0.5f);
    glVertex2f(12, 32);
    glEnd();
    static char rows[EDITOR_MENU_ROWS][EDITOR_MENU_TEXT];
    int count = editor_menu_rows(rows, EDITOR_MENU_ROWS);
    if (editor.mode == EDITOR_TILEMAP_EDIT)
        draw_tile_swatch(22);
    if (!editor_draw_hooks.draw_text)
        return;
    for (int k = 0; k < count; k++) {
        // The first EDITOR_MODE_COUNT rows stand for the modes, and those not current are dimmed.
        float alpha = k < EDITOR_MODE_COUNT && k != editor.mode ? 0.5f : 1;
        editor_draw_hooks.draw_text(0.25f, 31 - (float)k, 1, alpha, rows[k]);
    }
}

void editor_draw(void)
{
    if (!editor.terrain || !gl_available())
        return;
    float hx, hy;
    half_extents(&hx, &hy);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    set_ground_view(hx, hy);
    draw_ground();
    draw_statues();
    draw_overlay();
    draw_menu(hx, hy);
}

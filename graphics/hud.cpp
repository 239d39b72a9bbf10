// hud.cpp — tachometer, gear, pit board, lean band, track map, series name,
// results table, statistics, console and the progress screen.
//
// A row is read only inside the standings count: a viewed rider who is not in
// the standings gets the count as its position and no gap. The frame-rate line
// waits until the frame loop has measured a frame (a maximum above 0).

#include "graphics/hud.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <GL/gl.h>

#include "bike/bike_controls.h"
#include "bike/bike_gates.h"
#include "graphics/font.h"
#include "graphics/render_world.h"
#include "graphics/shader.h"
#include "graphics/view.h"
#include "race/online_values.h"
#include "race/race.h"
#include "resources/gl_seam.h"
#include "resources/model.h"
#include "resources/util.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// The pointers start null, and each use in the drawing code below tests its pointer first, so the
// HUD can be drawn before any of them is set.
HudInputs hud_inputs = {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 1, 0, 1};
TextureId tach_texture, shifter_texture, pitboard_texture, title_texture;
// Running maxima in the order of the now array in draw_statistics; the two orders must stay the
// same. The drawing code only raises them.
int hud_render_stat_max[7];

// Worked out from the longest frame time by hud_draw_overlay, and kept between measurements so the
// line still has a figure when no new frame time has come in.
static int hud_fps;
static bool hud_fps_measured;

static const char VERSION_LABEL[] = "2010-06-14 snapshot";

void hud_load_textures(void)
{
    tach_texture = texture_load("!@tach.png");
    shifter_texture = texture_load("!@shifter.png");
    pitboard_texture = texture_load("!@pitboard.png");
    title_texture = texture_load("!@title.ppm");
}

// ---- rules

int hud_laps_at(int gates)
{
    // Below the first lap's gate count no lap is complete; a normal lap of zero gates would divide
    // by zero in the next step.
    if (gates < first_lap_gate_count || normal_lap_gate_count <= 0)
        return 0;
    // The first lap may have a different number of gates from the rest. With 10 gates in the first
    // and 12 in a normal lap, 10 to 21 gates give 1 lap and 22 give 2.
    return (gates - first_lap_gate_count) / normal_lap_gate_count + 1;
}

// Returns a lap number counted from 1, or 0 when there is none. Lap 1 never competes, so at least
// two laps must be done. A time of 0 means no time and gives way to whatever lap follows; equal
// times keep the earlier lap. Times of 0, 61.2 and 60.8 for laps 2 to 4 move d from 2 to 3 to 4.
int hud_best_lap(Bike *bike)
{
    int n = bike_get_laps_done(bike);
    if (n <= 1)
        return 0;
    int d = 2;
    for (int i = 3; i <= n; i++) {
        float ti = bike_get_lap_time(bike, i), td = bike_get_lap_time(bike, d);
        if (td == 0 || (ti != 0 && ti < td))
            d = i;
    }
    return d;
}

// The partner is the row above, or the second row for the leader, and the result is the partner's
// tick minus this row's. A rider behind gets a negative gap and a leader who is ahead a positive
// one; 0 also stands for no gap known.
int hud_gap_ticks(const StandingsEntry *rows, int count, int i)
{
    // A rider missing from the standings arrives here with i equal to count, which must not be
    // read as a row.
    if (count < 2 || i < 0 || i >= count)
        return 0;
    const StandingsEntry &row = rows[i];
    const StandingsEntry &partner = rows[i == 0 ? 1 : i - 1];
    if (row.gates_passed == partner.gates_passed)
        return partner.last_gate_tick - row.last_gate_tick;
    // With unequal gate counts the two are compared at the last gate both have passed. For 12 and
    // 14 gates that is index 11; times of 5000 for the partner and 5128 for the row give -128, one
    // second behind.
    int g = (row.gates_passed < partner.gates_passed ? row.gates_passed : partner.gates_passed) - 1;
    Bike *a = bike_slots[partner.slot], *b = bike_slots[row.slot];
    // A negative index means one of the two has passed no gate yet, so there is no common gate to
    // compare.
    if (g < 0 || !a || !b)
        return 0;
    int ta = bike_get_gate_time(a, g), tb = bike_get_gate_time(b, g);
    if (ta <= 0 || tb <= 0)
        return 0;
    return ta - tb;
}

float hud_needle_degrees(float rpm)
{
    // The bracket is in turns: 0 rpm gives -135 degrees, 8000 rpm gives 0, which is straight up,
    // and 16000 rpm gives 135.
    return (rpm * 0.000046875f - 0.375f) * 360;
}

float hud_lean_angle(const Bike *bike)
{
    dBodyID frame = bike_get_frame_body(bike);
    const dReal *p = dBodyGetPosition(frame);
    // Straight up is the fallback, so without a terrain the lean is measured against the vertical.
    float n[3] = {0, 1, 0};
    if (terrain)
        ground_normal(terrain, (float)p[0], (float)p[2], n);
    dVector3 local;
    // Turning the ground normal into the frame's own axes lets the lean be read from x and y
    // alone; the part along the frame's z, from pitching, is ignored. A normal along the frame's y
    // axis gives 0.
    dBodyVectorFromWorld(frame, n[0], n[1], n[2], local);
    return atan2f((float)local[0], (float)local[1]);
}

void hud_read_render_stats(HudRenderStats *s)
{
    s->ground_polygons = terrain ? terrain->ground_polygons : 0;
    s->model_polygons = render_stat_triangles;
    s->billboards = render_stat_billboards;
    s->decals = terrain ? terrain->ground_decals : 0;
    s->texture_changes = render_stat_texture_changes;
    s->shader_changes = shader_switch_count;
    s->vertices = render_stat_vertices;
}

// ---- drawing helpers

static bool hud_gl(void)
{
    // Layout and text formatting still run where this is false. The functions flat_begin, flat_end
    // and map_square do not ask, so their callers must check first.
    return gl_available() != 0;
}

static void line_down(void)
{
    // One unit in the current scale, so a line is as tall as the text drawn at that scale and
    // shrinks with it.
    if (hud_gl())
        glTranslatef(0, -1, 0);
}

static void translate(float x, float y, float z)
{
    if (hud_gl())
        glTranslatef(x, y, z);
}

static void scale(float s)
{
    // Multiplies the current matrix, so later translations are counted in the new units; the order
    // of translate and scale calls matters throughout the layout code.
    if (hud_gl())
        glScalef(s, s, s);
}

static void identity(void)
{
    if (hud_gl())
        glLoadIdentity();
}

// Flat 2D shapes are laid out in either winding (the menus' rows grow upward,
// the HUD's tables downward), so they are drawn with face culling off and the
// culling the frame had is put back after them.
static GLboolean flat_begin(void)
{
    GLboolean culling = glIsEnabled(GL_CULL_FACE);
    if (culling)
        glDisable(GL_CULL_FACE);
    return culling;
}

static void flat_end(GLboolean culling)
{
    if (culling)
        glEnable(GL_CULL_FACE);
}

void hud_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1)
{
    if (!hud_gl())
        return;
    GLboolean culling = flat_begin();
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x0, y1);
    glVertex2f(x1, y1);
    glVertex2f(x1, y0);
    glEnd();
    // Blending and texturing are both off on return, whatever they were before, so a caller that
    // goes on to draw a texture must enable it again.
    glDisable(GL_BLEND);
    flat_end(culling);
}

void hud_lean_arc(float a0, float a1, float r_in, float r_out, const float inner[4],
                  const float outer[4])
{
    if (!hud_gl())
        return;
    // About 31 steps for half a circle. A quarter turn gives n = 15, so the loop sends 17 pairs of
    // points and makes 16 quads. An empty arc gives n = 0, and the division by n + 1 still holds.
    int n = (int)(fabsf(a0 - a1) * 9.867606471697511594f);
    GLboolean culling = flat_begin();
    glBegin(GL_QUAD_STRIP);
    for (int k = 0; k <= n + 1; k++) {
        float a = a0 + (a1 - a0) * (float)k / (float)(n + 1);
        glColor4fv(inner);
        // Sine for x and cosine for y put angle 0 at the top, with positive angles running
        // clockwise.
        glVertex2f(r_in * sinf(a), r_in * cosf(a));
        glColor4fv(outer);
        glVertex2f(r_out * sinf(a), r_out * cosf(a));
    }
    glEnd();
    flat_end(culling);
}

// A texture on the square (x0, y0)-(x1, y1) with texture corners (s0, t0)-(s1, t1).
static void textured_quad(TextureId tex, float x0, float y0, float x1, float y1, float s0,
                          float t0, float s1, float t1)
{
    if (!hud_gl())
        return;
    GLboolean culling = flat_begin();
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, tex);
    // With GL_MODULATE the texture is multiplied by this colour, so white shows it unchanged.
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex2f(x0, y0);
    glTexCoord2f(s0, t1);
    glVertex2f(x0, y1);
    glTexCoord2f(s1, t1);
    glVertex2f(x1, y1);
    glTexCoord2f(s1, t0);
    glVertex2f(x1, y0);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    // Texturing is off on return but blending stays on, unlike after hud_fill_rect.
    glDisable(GL_TEXTURE_2D);
    flat_end(culling);
}

// Text drawn with its right edge at x.
static void text_right(float x, bool shadow, const float c[4], const char *text)
{
    float w = font_text_width(text);
    if (hud_gl()) {
        // The saved matrix keeps the shift to this column from moving the columns drawn after it
        // on the same row.
        glPushMatrix();
        glTranslatef(x - w, 0, 0);
    }
    if (shadow)
        font_draw_text_shadowed(c[0], c[1], c[2], c[3], text);
    else
        font_draw_text(c[0], c[1], c[2], c[3], text);
    if (hud_gl())
        glPopMatrix();
}

static void text_centred(float x0, float x1, const float c[4], const char *text)
{
    float w = font_text_width(text);
    if (hud_gl()) {
        glPushMatrix();
        // Text wider than the column sticks out equally on both sides. For a column from 4 to 8.5
        // and a width of 2.5 the text starts at 5.
        glTranslatef((x0 + x1 - w) / 2, 0, 0);
    }
    font_draw_text_shadowed(c[0], c[1], c[2], c[3], text);
    if (hud_gl())
        glPopMatrix();
}

static void format_tenths(char *out, size_t size, const char *label, float seconds, const char *end)
{
    // Cuts off rather than rounds: 83.47 seconds become 834 tenths and print as 1:23.4. Callers
    // pass no negative times, which would put a minus sign in several fields.
    int tenths = (int)(seconds * 10);
    snprintf(out, size, "%s%d:%02d.%d%s", label, tenths / 600, tenths / 10 % 60, tenths % 10, end);
}

static void format_millis(char *out, size_t size, const char *label, float seconds)
{
    int ms = (int)(1000 * seconds);
    snprintf(out, size, "%s%d:%02d.%03d", label, ms / 60000, ms / 1000 % 60, ms % 1000);
}

// The viewed slot's row in the standings, or the count when it has none.
static int standings_row_of(int slot)
{
    for (int i = 0; i < standings_count; i++)
        if (standings[i].slot == slot)
            return i;
    return standings_count;
}

// ---- instruments

static void draw_tachometer(Bike *bike)
{
    float Y = view_half_extent[1], X = view_half_extent[0];
    identity();
    // The origin goes to the lower right corner of the view at depth 1, where view_half_extent
    // gives the edges. After scaling, the shift by (-1, 1) makes the dial, which spans -1 to 1,
    // touch both edges.
    translate(X, -Y, -1);
    scale(0.23340251273656992f * Y);
    translate(-1, 1, 0);
    textured_quad(tach_texture, -1, 1, 1, -1, 0, 0, 1, 1);
    if (hud_gl()) {
        glPushMatrix();
        // The factor is 60 / (2 pi), radians per second to revolutions per minute. Turning about
        // -z makes positive angles clockwise, which suits the needle drawn pointing up.
        glRotatef(hud_needle_degrees(bike->engine_speed * 9.549296f), 0, 0, -1);
        glDisable(GL_TEXTURE_2D);
        glColor4f(0.75f, 0, 0, 1);
        GLboolean culling = flat_begin();
        glBegin(GL_TRIANGLES);
        glVertex2f(0, 0.75f);
        glVertex2f(-0.1f, 0.25f);
        glVertex2f(0.1f, 0.25f);
        glEnd();
        flat_end(culling);
        glPopMatrix();
    }
    int g = bike_get_gear(bike);
    if (g < 0)
        g = 0;
    // The shifter texture is a grid of 3 x 3 cells, read row by row. Gear 4 takes column 1 of row
    // 1, so both s0 and t0 are 1/3; gear 9 would wrap round to the first cell.
    float s0 = (float)(g % 3) / 3, t0 = (float)(g / 3 % 3) / 3;
    textured_quad(shifter_texture, -1.0f / 3, 1.0f / 3, 1.0f / 3, -1.0f / 3, s0, t0,
                  s0 + 1.0f / 3, t0 + 1.0f / 3);
}

static void draw_pit_board(Bike *bike, int viewed)
{
    static const float black[4] = {0, 0, 0, 1};
    float Y = view_half_extent[1], X = view_half_extent[0];
    // For a rider with no row this is standings_count: the board then shows one place after the
    // last, and hud_gap_ticks returns 0.
    int p = standings_row_of(viewed);
    char text[96];
    identity();
    translate(-X, -Y, -1);
    scale(0.6227179039811686f * Y);
    // Each t is 1 - y, so positions on the board below can be given as picture coordinates
    // measured from the lower left corner.
    textured_quad(pitboard_texture, 0, 0.8125f, 1, 0.125f, 0, 0.1875f, 1, 0.875f);
    translate(0.37109375f, 0.6796875f, 0);
    scale(0.0703125f);
    font_draw_text(0, 0, 0, 1, bike_get_plate_text(bike));
    translate(0, -2, 0);
    scale(1.25f);
    int laps = bike_get_laps_done(bike);
    // The lap shown is the one being ridden, hence one more than the laps done.
    if (time_trial)
        snprintf(text, sizeof text, "P%d", p + 1);
    else
        snprintf(text, sizeof text, "L%d P%d", laps + 1, p + 1);
    font_draw_text(0, 0, 0, 1, text);
    line_down();
    snprintf(text, sizeof text, "%+.1f ", hud_gap_ticks(standings, standings_count, p) / 128.0);
    font_draw_text(black[0], black[1], black[2], black[3], text);
    translate(-2, -1, 0);
    // Outside a time trial the last lap counts only from lap 2 on, matching hud_best_lap, which
    // leaves out lap 1.
    float last = time_trial ? last_lap_ticks / 128.0f
                            : laps >= 2 ? bike_get_lap_time(bike, laps) : 0;
    if (last > 0) {
        format_tenths(text, sizeof text, "Last - ", last, " ");
        font_draw_text(0, 0, 0, 1, text);
    }
    // Stepped even when no last lap was printed, so the best lap keeps its place on the board.
    line_down();
    int best_lap = hud_best_lap(bike);
    float best = time_trial ? best_lap_ticks / 128.0f : best_lap ? bike_get_lap_time(bike, best_lap) : 0;
    if (best > 0) {
        format_tenths(text, sizeof text, "Best - ", best, "");
        font_draw_text(0, 0, 0, 1, text);
    }
}

static void draw_lean_band(Bike *bike)
{
    static const float normal_in[4] = {0, 0, 0, 0}, normal_out[4] = {0, 0, 0, 0.25f};
    static const float warn_in[4] = {1, 0, 0, 0}, warn_out[4] = {1, 0, 0, 0.25f};
    float a = hud_lean_angle(bike);
    identity();
    translate(0, 0, -1);
    scale(0.9336100509462797f * view_half_extent[1]);
    if (!hud_gl())
        return;
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The limit is pi / 5, or 36 degrees to either side; beyond it the band turns red.
    bool warn = fabsf(a) > 0.6283185307179586f;
    const float *in = warn ? warn_in : normal_in, *out = warn ? warn_out : normal_out;
    const float half_pi = 1.5707964f;
    // The band starts at the horizontal and rises by the lean angle, on the left for a positive
    // lean and on the right for a negative one. A lean of 0.5 fills from -1.57 to -1.07 radians,
    // so an upright bike shows next to nothing.
    if (a >= 0)
        hud_lean_arc(a - half_pi, -half_pi, 0.5f, 1, in, out);
    else
        hud_lean_arc(half_pi, a + half_pi, 0.5f, 1, in, out);
    glDisable(GL_BLEND);
}

// Takes half the side as h, in map units where the whole map is 1 wide. Call it only between
// glBegin(GL_QUADS) and glEnd.
static void map_square(float x, float z, float h)
{
    glVertex3f(x - h, 0, z - h);
    glVertex3f(x - h, 0, z + h);
    glVertex3f(x + h, 0, z + h);
    glVertex3f(x + h, 0, z - h);
}

// Gives 0 to 1 across the terrain. It divides by world_size unchecked, relying on the test at the
// top of draw_track_map.
static void body_map_point(Bike *bike, float *x, float *z)
{
    const dReal *p = dBodyGetPosition(bike_get_frame_body(bike));
    *x = (float)p[0] / terrain->world_size;
    *z = (float)p[2] / terrain->world_size;
}

static void draw_arrow(Bike *bike)
{
    // The black triangles are slightly larger than the red ones and drawn first, so they show as
    // an outline.
    static const float black[2][9] = {
        {0, 0, -0.03515625f, -0.03515625f, 0, 0.03515625f, 0.03515625f, 0, 0.03515625f},
        {0, 0, -0.03515625f, -0.0234375f, 0, 0.05859375f, 0.0234375f, 0, 0.05859375f}};
    static const float red[2][9] = {
        {0, 0, -0.0234375f, -0.0234375f, 0, 0.0234375f, 0.0234375f, 0, 0.0234375f},
        {0, 0, -0.0234375f, -0.01171875f, 0, 0.046875f, 0.01171875f, 0, 0.046875f}};
    float x, z;
    body_map_point(bike, &x, &z);
    dVector3 f;
    // The bike's forward direction is its local -z. A heading of 0 points up the map and a
    // positive one turns towards +x, to the right.
    dBodyVectorToWorld(bike_get_frame_body(bike), 0, 0, -1, f);
    float heading = atan2f((float)f[0], -(float)f[2]);   // turn from map "up" (-z)
    glPushMatrix();
    glTranslatef(x, 0, z);
    glRotatef(-heading * 57.29578f, 0, 1, 0);
    glBegin(GL_TRIANGLES);
    glColor4f(0, 0, 0, 1);
    for (const auto &t : black)
        for (int v = 0; v < 3; v++)
            glVertex3fv(t + v * 3);
    glColor4f(1, 0, 0, 1);
    for (const auto &t : red)
        for (int v = 0; v < 3; v++)
            glVertex3fv(t + v * 3);
    glEnd();
    glPopMatrix();
}

static void draw_track_map(int viewed)
{
    // Written as a negated comparison so that a world size that is not a number is refused as well
    // as zero or a negative one.
    if (!map_texture || !terrain || !(terrain->world_size > 0) || !hud_gl())
        return;
    float Y = view_half_extent[1], X = view_half_extent[0];
    glLoadIdentity();
    glTranslatef(X, Y, -1);
    float s = 0.46680502547313985f * Y;
    glScalef(s, s, s);
    glTranslatef(-1, 0, 0);
    // Lays the x-z plane flat on the screen with z running down, so world positions divided by the
    // world size can be used as map points directly.
    glRotatef(90, 1, 0, 0);
    GLboolean culling = flat_begin();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, map_texture);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(0, 0, 0);
    glTexCoord2f(0, 1);
    glVertex3f(0, 0, 1);
    glTexCoord2f(1, 1);
    glVertex3f(1, 0, 1);
    glTexCoord2f(1, 0);
    glVertex3f(1, 0, 0);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glColor4f(0, 0, 0, 1);
    float x, z;
    // Black squares twice as large go down first and become the borders of the coloured ones. A
    // rider without a row in the standings shows only this black square.
    for (Bike *b : bike_slots)
        if (b) {
            body_map_point(b, &x, &z);
            map_square(x, z, 1.0f / 64);
        }
    // Drawn from last place to first so the leader's square ends up on top where riders overlap.
    for (int i = standings_count - 1; i >= 0; i--) {
        Bike *b = bike_slots[standings[i].slot];
        if (!b)
            continue;
        if (b->finished)
            glColor4f(0.25f, 0.25f, 0.25f, 1);
        else if (i == 0)
            glColor4f(0, 1, 0, 1);
        else
            glColor4f(1, 1, 1, 1);
        body_map_point(b, &x, &z);
        map_square(x, z, 1.0f / 128);
    }
    glEnd();
    if (viewed >= 0 && viewed < MAX_RIDERS && bike_slots[viewed])
        draw_arrow(bike_slots[viewed]);
    flat_end(culling);
}

static void draw_series_name(void)
{
    const char *name = hud_inputs.series_event_name;
    float t = race_clock.tick / 128.0f;
    if (!name || !(t < 3))
        return;
    identity();
    translate(0, 0, -1);
    scale(0.1f);
    translate((20 - font_text_width(name)) / 2 - 10, 0, 0);
    // Opaque for the first two seconds, then fading over the third: at 2.5 seconds the alpha is
    // 0.5. The clamp also covers ticks below zero.
    float a = 3 - t;
    font_draw_text_shadowed(1, 1, 1, a < 0 ? 0 : a > 1 ? 1 : a, name);
}

void hud_draw_instruments(int viewed)
{
    // The drawing functions below use the bike without testing it, so an empty or out-of-range
    // slot must stop here.
    if (viewed < 0 || viewed >= MAX_RIDERS || !bike_slots[viewed])
        return;
    Bike *bike = bike_slots[viewed];
    if (hud_gl())
        glMatrixMode(GL_MODELVIEW);
    draw_tachometer(bike);
    draw_pit_board(bike, viewed);
    if (hud_inputs.lean_indicator)
        draw_lean_band(bike);
    draw_track_map(viewed);
    draw_series_name();
}

// ---- overlay

static void results_heading(void)
{
    static const float white[4] = {1, 1, 1, 1};
    static const struct {
        const char *text;
        float x0, x1;
    } heads[] = {{"No.", 0, 4}, {"Lap", 4, 8.5f}, {"Gap", 8.5f, 19}, {"Best Time", 19, 29}, {"BLap", 29, 34}};
    // The column bounds are in half-size units: 34 of them span the 17 units of the table. The
    // scale by 2 at the end undoes this for the rows.
    scale(0.5f);
    line_down();
    for (const auto &h : heads)
        text_centred(h.x0, h.x1, white, h.text);
    scale(2);
    line_down();
}

static void results_row(const StandingsEntry *rows, int count, int i, bool viewed, bool shade)
{
    static const float white[4] = {1, 1, 1, 1}, grey[4] = {0.75f, 0.75f, 0.75f, 1};
    const float *c = viewed ? white : grey;
    Bike *bike = bike_slots[rows[i].slot];
    // The stripe must be drawn before the text, which goes over it.
    if (shade)
        hud_fill_rect(1, 1, 1, 0.25f, 0, 1, 17, 0);
    char text[64];
    snprintf(text, sizeof text, "%3s", bike_get_plate_text(bike));
    text_right(2, true, c, text);
    snprintf(text, sizeof text, "L%d", hud_laps_at(rows[i].gates_passed));
    text_right(4.25f, true, c, text);
    int gap = hud_gap_ticks(rows, count, i);
    // The gap is negated to read as seconds behind the row above: -192 ticks print as 1.500. The
    // leader's positive gap prints as 0.000.
    snprintf(text, sizeof text, "%7.3f", gap <= 0 ? -gap / 128.0 : 0.0);
    text_right(9, true, c, text);
    int best = hud_best_lap(bike);
    format_millis(text, sizeof text, "", best ? bike_get_lap_time(bike, best) : 0);
    text_right(14.5f, true, c, text);
    snprintf(text, sizeof text, "(%d)", best);
    text_right(17, true, c, text);
    line_down();
}

// The penalty line of a row the standings moved back for cutting the track.
static void penalty_line(const StandingsEntry &row)
{
    static const float red[4] = {1, 0, 0, 1};
    Bike *bike = bike_slots[row.slot];
    int own_gates = bike_get_gates_passed(bike);
    if (own_gates <= 0)
        return;
    int own_last = bike_get_gate_time(bike, own_gates - 1);
    // Only a standings time later than the bike's own last gate time means seconds were added;
    // otherwise no line is drawn.
    if (own_last < 0 || !(own_last < row.last_gate_tick))
        return;
    char text[160];
    int n = snprintf(text, sizeof text, "%3s penalized ", bike_get_plate_text(bike));
    int laps = hud_laps_at(own_gates) - hud_laps_at(row.gates_passed);
    // snprintf returns the length it wanted, not what fitted, so n is checked before each append
    // to keep the write position and remaining size inside the buffer.
    if (laps > 0 && n >= 0 && n < (int)sizeof text)
        n += snprintf(text + n, sizeof text - (size_t)n, "%d %s ", laps, laps == 1 ? "lap" : "laps");
    if (n >= 0 && n < (int)sizeof text)
        snprintf(text + n, sizeof text - (size_t)n, "%.2f seconds for cutting track",
                 (row.last_gate_tick - own_last) / 128.0);
    font_draw_text_shadowed(red[0], red[1], red[2], red[3], text);
    line_down();
}

static void draw_results(int viewed)
{
    static const float grey[4] = {0.75f, 0.75f, 0.75f, 1};
    if (standings_count <= 0)
        return;
    // The final standings replace the live ones only once the race is over and they have been
    // supplied. Either array is read up to standings_count.
    const StandingsEntry *rows =
        race_finished && hud_inputs.final_standings ? hud_inputs.final_standings : standings;
    Bike *first = bike_slots[rows[0].slot];
    // No table appears until the rider in the first row has finished.
    if (!first || !bike_check_finished(first))
        return;
    translate(0.25f, -0.25f, 0);
    hud_fill_rect(0, 0, 0, 0.25f, 0, 1, 17, -0.5f);
    static const float white[4] = {1, 1, 1, 1};
    text_centred(0, 17, white, race_finished ? "Final Results" : "Unofficial Results");
    results_heading();
    int drawn = 0;
    for (int i = 0; i < standings_count; i++) {
        Bike *b = bike_slots[rows[i].slot];
        if (!b || !bike_check_finished(b))
            continue;
        // Stripes follow the number of rows drawn, not the standings index, so they still
        // alternate when unfinished riders are skipped.
        results_row(rows, standings_count, i, rows[i].slot == viewed, drawn % 2 == 1);
        drawn++;
    }
    if (race_finished) {
        char text[64];
        format_millis(text, sizeof text, "Total Race Time: ",
                      (rows[0].last_gate_tick - race_clock.gate_drop_tick) / 128.0f);
        font_draw_text_shadowed(grey[0], grey[1], grey[2], grey[3], text);
        line_down();
        line_down();
        scale(0.5f);
        for (int i = 0; i < standings_count; i++)
            if (bike_slots[rows[i].slot])
                penalty_line(rows[i]);
        scale(2);
        translate(0, -0.5f, 0);
    }
    // Takes back the sideways shift but not the downward one, so the overlay's next lines continue
    // below the table.
    translate(-0.25f, -0.5f, 0);
}

// Ticks as whole milliseconds, held inside int: the figures come from a
// server's datagrams, so any value must print.
static int hud_ticks_ms(double ticks)
{
    double ms = ticks / 128.0 * 1000;
    // The negated test sends a value that is not a number to the lower limit, since converting it
    // to int would be undefined. Within the limits, 64 ticks give 500.
    if (!(ms > -HUD_MS_LIMIT))
        return -HUD_MS_LIMIT;
    return ms < HUD_MS_LIMIT ? (int)ms : HUD_MS_LIMIT;
}

void hud_ping_line(char *text, size_t size, int ping_ticks, double offset_ticks)
{
    snprintf(text, size, "Ping - %dms (%dms offset)", hud_ticks_ms(ping_ticks),
             hud_ticks_ms(offset_ticks));
}

static void white_line(const char *text)
{
    font_draw_text_white_shadowed(text);
    line_down();
}

static void draw_statistics(void)
{
    HudRenderStats s;
    hud_read_render_stats(&s);
    int now[7] = {s.ground_polygons, s.model_polygons, s.billboards, s.decals,
                  s.texture_changes, s.shader_changes, s.vertices};
    // All seven maxima are kept up to date, though only the first six have a label and are
    // printed; the vertex count is not shown.
    for (int i = 0; i < 7; i++)
        if (now[i] > hud_render_stat_max[i])
            hud_render_stat_max[i] = now[i];
    static const char *const labels[6] = {"Ground polygons", "Model polygons", "Billboards",
                                          "Decals", "Texture Changes", "Shader Changes"};
    char text[96];
    for (int i = 0; i < 6; i++) {
        snprintf(text, sizeof text, "%s - %d max=%d", labels[i], now[i], hud_render_stat_max[i]);
        white_line(text);
    }
}

static void draw_console(void)
{
    int visible = message_visible < 0 ? 0 : message_visible > MESSAGE_LINES ? MESSAGE_LINES
                                                                            : message_visible;
    // Counts back from message_next, so the oldest visible line is drawn first and the newest
    // last.
    for (int i = visible; i >= 1; i--) {
        // The remainder of a negative number is negative in C++, so the ring size is added before
        // the second one. In a ring of 8 lines with message_next at 2, i = 3 gives -1 and then 7.
        int at = ((message_next - i) % MESSAGE_LINES + MESSAGE_LINES) % MESSAGE_LINES;
        char line[MESSAGE_LINE_SIZE];
        memcpy(line, message_ring[at], sizeof line);
        // Ends the copy whatever the ring holds, so drawing cannot run past the line.
        line[MESSAGE_LINE_SIZE - 1] = 0;
        white_line(line);
    }
}

void hud_draw_overlay(int viewed)
{
    float X = view_half_extent[0], Y = view_half_extent[1];
    // The factor is 1/35, so 35 lines fill the height of the view.
    float L = 2 * Y * 0.02857142857142857f;
    if (hud_gl()) {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
    }
    identity();
    translate(-X, Y - L, -1);
    scale(L);
    // The results come first because each part leaves the origin below what it drew, and the later
    // lines follow from there.
    draw_results(viewed);
    char text[96];
    double *tmin = hud_inputs.frame_time_min, *tmax = hud_inputs.frame_time_max;
    if (tmax && *tmax > 0) {
        // The longest frame gives the lowest rate: 0.016 seconds shows as 62. Clearing the maximum
        // and setting the minimum back to 1 starts a new measurement, and this happens even when
        // the line is switched off.
        hud_fps = (int)(1 / *tmax);
        hud_fps_measured = true;
        *tmax = 0;
        if (tmin)
            *tmin = 1;
    }
    if (hud_inputs.draw_fps && hud_fps_measured) {
        snprintf(text, sizeof text, "FPS - %d", hud_fps);
        white_line(text);
    }
    if (hud_inputs.draw_time) {
        int ticks = race_clock.tick - race_clock.gate_drop_tick;
        // Before the gate drops the difference is negative and the clock is held at 0.
        format_tenths(text, sizeof text, "Time - ", (ticks > 0 ? ticks : 0) / 128.0f, " ");
        white_line(text);
    }
    if (hud_inputs.draw_ping && net_socket >= 0 && client_slot >= 0 && client_slot < MAX_RIDERS &&
        hud_inputs.rider_ping) {
        hud_ping_line(text, sizeof text, hud_inputs.rider_ping[client_slot],
                      (double)server_tick_estimate - race_clock.tick);
        white_line(text);
    }
    if (hud_inputs.draw_render_stats)
        draw_statistics();
    draw_console();
    if (hud_gl())
        glPopMatrix();
}

// ---- progress screen

void render_progress_screen(const char *message)
{
    float X = view_half_extent[0], Y = view_half_extent[1];
    bool gl = hud_gl();
    if (gl) {
        glLoadIdentity();
        // Both tests are left off on return; the frame drawing that follows must enable them if it
        // needs them.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_ALPHA_TEST);
        glPushMatrix();
        glTranslatef(0, 0, -1);
        hud_fill_rect(0, 0, 0, 1, -X, Y, X, -Y);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
        glBindTexture(GL_TEXTURE_2D, title_texture);
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        // A square of side Y in the middle of the view, so the title keeps its shape whatever the
        // window's width.
        glVertex2f(-Y / 2, Y / 2);
        glTexCoord2f(0, 1);
        glVertex2f(-Y / 2, -Y / 2);
        glTexCoord2f(1, 1);
        glVertex2f(Y / 2, -Y / 2);
        glTexCoord2f(1, 0);
        glVertex2f(Y / 2, Y / 2);
        glEnd();
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
        glPopMatrix();
    }
    // With a null or empty message nothing is logged and no line is drawn, but the title and
    // version label still appear.
    if (message && message[0]) {
        vekl_log("%s\n", message);
        float f = 2 * Y * 0.04f;
        identity();
        translate(-X, Y - f, -1);
        scale(f);
        font_draw_text_white(message);
    }
    identity();
    translate(X, -Y, -1);
    scale(Y * 0.0625f);
    // Moves left by the label's own width, measured after scaling, so its right edge meets the
    // edge of the view.
    translate(-font_text_width(VERSION_LABEL), 0, 0);
    font_draw_text_shadowed(0.75f, 0.75f, 0.75f, 1, VERSION_LABEL);
}

// menu_draw.cpp — the menu widgets: label boxes, buttons, choice, slider,
// text-field and binding rows, the backdrop and the layout frames.
//
// Every widget draws at the current row origin and leaves the matrix as it
// found it; the row point kept in a MenuFrame follows the translations so
// each widget can store the window-pixel rectangle it covered. Texts from
// outside (names, chat, server names) are drawn as text, never formatted.

#include <GL/gl.h>
#include <stdio.h>
#include <string.h>

#include "frontend/controls.h"
#include "frontend/menu.h"
#include "graphics/font.h"
#include "graphics/hud.h"
#include "graphics/view.h"
#include "resources/gl_seam.h"

// Draws the menu widgets in layout units and records where they landed in window pixels. A screen
// opens a frame with menu_frame_begin, steps from row to row with menu_frame_move, draws widgets
// at the row point and closes with menu_frame_end. The matrix and the MenuFrame hold the same
// position twice and have to move together, or the pointer would hit something other than what is
// seen. Most widgets are built from menu_draw_label_box, which joins box and text_at. The matrix
// helpers do nothing without GL, while the rectangles are still computed.
const MenuStyle MENU_STYLE_LABEL = {{0.9f, 0.9f, 0.9f, 1.0f}, {0, 0, 0, 0.25f}};
const MenuStyle MENU_STYLE_VALUE = {{0.9f, 0.9f, 0.9f, 0.8f}, {0.5f, 0.5f, 0.5f, 0.25f}};
// Selection inverts the look: black text on a light box. The slider's selected bar colours below
// do the same.
const MenuStyle MENU_STYLE_SELECTED = {{0, 0, 0, 1}, {0.9f, 0.9f, 0.9f, 0.8f}};
const MenuStyle MENU_STYLE_START = {{0.9f, 0.9f, 0.9f, 0.8f}, {0, 1, 0, 0.3f}};
const MenuStyle MENU_STYLE_START_SELECTED = {{0.9f, 0.9f, 0.9f, 1.0f}, {0, 1, 0, 0.8f}};
const MenuStyle MENU_STYLE_ROW_ODD = {{0.9f, 0.9f, 0.9f, 0.8f}, {0.3f, 0.3f, 0.3f, 0.25f}};
const MenuStyle MENU_STYLE_ROW_EVEN = {{0.9f, 0.9f, 0.9f, 0.8f}, {0.2f, 0.2f, 0.2f, 0.25f}};

static const MenuColour BAR_RIM = {0.5f, 0.5f, 0.5f, 0.25f};
static const MenuColour BAR_FILL = {0.9f, 0.9f, 0.9f, 0.8f};
static const MenuColour BAR_RIM_SELECTED = {0.9f, 0.9f, 0.9f, 0.8f};
static const MenuColour BAR_FILL_SELECTED = {0, 0, 0, 1};

// Moves the matrix but not the MenuFrame, so it suits shifts inside a widget that are popped
// again; use menu_frame_move between rows.
static void translate(float x, float y)
{
    if (gl_available())
        glTranslatef(x, y, 0);
}

static void push(void)
{
    if (gl_available())
        glPushMatrix();
}

static void pop(void)
{
    if (gl_available())
        glPopMatrix();
}

void menu_frame_begin(MenuFrame *f, float layout_height, float x0, float y0)
{
    float origin[2] = {x0, y0}, ppu[2] = {1, -1};
    if (gl_available()) {
        view_begin_2d(layout_height, x0, y0, origin, ppu);
    } else {
        // Without GL the same origin and scale come from the layout arithmetic alone, so hit
        // rectangles can still be produced.
        ViewLayout layout;
        view_layout(view_half_extent, (float)view_window_width, (float)view_window_height,
                    layout_height, x0, y0, &layout);
        origin[0] = layout.origin[0];
        origin[1] = layout.origin[1];
        ppu[0] = layout.pixels_per_unit[0];
    }
    f->ox = origin[0];
    f->oy = origin[1];
    // One scale serves both axes; menu_row_rect supplies the minus sign for y.
    f->ppu = ppu[0];
}

void menu_frame_move(MenuFrame *f, float dx, float dy)
{
    translate(dx, dy);
    f->ox += dx;
    f->oy += dy;
}

// Takes one matrix off the stack, so it must be paired with a menu_frame_begin.
void menu_frame_end(void)
{
    pop();
}

// The five quads of a box: four rims over the whole, so the rim shows denser.
static void box(const MenuColour *c, float x0, float x1)
{
    float m = MENU_MARGIN;
    // The rims lie outside x0..x1 and 0..1. The top and bottom strips take the corners and the
    // side strips stop short of them, so no corner is covered more often than the rest of the rim.
    hud_fill_rect(c->r, c->g, c->b, c->a, x0 - m, 1, x1 + m, 1 + m);
    hud_fill_rect(c->r, c->g, c->b, c->a, x0 - m, -m, x1 + m, 0);
    hud_fill_rect(c->r, c->g, c->b, c->a, x0 - m, 0, x0, 1);
    hud_fill_rect(c->r, c->g, c->b, c->a, x1, 0, x1 + m, 1);
    hud_fill_rect(c->r, c->g, c->b, c->a, x0 - m, -m, x1 + m, 1 + m);
}

static void text_at(float x, const MenuColour *c, const char *text)
{
    push();
    translate(x, 0);
    font_draw_text(c->r, c->g, c->b, c->a, text);
    pop();
}

void menu_draw_label_box(const char *text, const MenuStyle *style, float width, float align)
{
    if (!text)
        text = "";
    float tw = font_text_width(text);
    // Long text widens the box instead of being cut.
    float w = width > tw ? width : tw;
    box(&style->box, 0, w);
    // align shares out the spare width: 0 is left, 0.5 centred, 1 right. A text 5 wide in a box of
    // 15 with align 1 starts at 10.
    text_at((w - tw) * align, &style->text, text);
}

static const MenuStyle *pick(int selected)
{
    return selected ? &MENU_STYLE_SELECTED : &MENU_STYLE_VALUE;
}

void menu_draw_button_styled(MenuButton *b, const MenuFrame *f, const MenuStyle *style,
                             float width)
{
    menu_draw_label_box(b->label, style, width, 0);
    // Uses the requested width, even where a long label has widened the drawn box.
    b->rect = menu_row_rect(f, width);
}

void menu_draw_button(MenuButton *b, const MenuFrame *f, int selected, float width)
{
    menu_draw_button_styled(b, f, pick(selected), width);
}

// The value part of a row: at W x F + m, a box of W x (1 - F) - m.
static void value_box(const char *text, const MenuStyle *style, float width, float split,
                      float align)
{
    float m = MENU_MARGIN;
    push();
    // The label box ends a margin before the split and the value starts a margin after it, so
    // their rims meet. For width 15 and split 0.4 the label ends at 5.875, and the value runs from
    // 6.125 to 15.
    translate(width * split + m, 0);
    menu_draw_label_box(text, style, width * (1 - split) - m, align);
    pop();
}

void menu_draw_choice(MenuChoice *c, int selected, const MenuFrame *f, float width, float split)
{
    float m = MENU_MARGIN;
    menu_draw_label_box(c->label, &MENU_STYLE_LABEL, width * split - m, 0);
    int i = *c->index;
    // An index outside the names shows as blank text instead of reading past the array.
    const char *name = i >= 0 && i < c->count ? c->names[i] : "";
    value_box(name, pick(selected), width, split, 0);
    c->rect = menu_row_rect(f, width);
}

void menu_draw_slider(MenuSlider *s, int selected, const MenuFrame *f, float width, float align,
                      float split)
{
    float m = MENU_MARGIN;
    char text[64];
    // Measures the widest number expected, at least "1000.00", so the value column keeps its width
    // while the value changes.
    snprintf(text, sizeof text, "%.2f", s->max > 1000 ? s->max : 1000.0);
    float vw = font_text_width(text);
    snprintf(text, sizeof text, "%.2f", *s->value);
    // Fraction of the bar to fill: 2.5 in a range of 0 to 10 gives 0.25. An empty range gives 0
    // and avoids dividing by zero.
    float t = s->max > s->min ? (float)((*s->value - s->min) / (s->max - s->min)) : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    s->rect = menu_row_rect(f, width);
    // These pixel ends match the bar drawn from x0 to x1 below; menu_slider_key turns the pointer
    // back into a value with them.
    s->bar_x0 = (int)((f->ox + width * split + m) * f->ppu);
    s->bar_x1 = (int)((f->ox + width) * f->ppu);
    // Three margins are taken off: the label's right rim, the number's left rim and the number's
    // right rim, which touches the bar's.
    menu_draw_label_box(s->label, &MENU_STYLE_LABEL, width * split - vw - 3 * m, align);
    push();
    translate(width * split - vw - m, 0);
    menu_draw_label_box(text, &MENU_STYLE_LABEL, vw, 1);
    pop();
    float x0 = width * split + m, x1 = width;
    box(selected ? &BAR_RIM_SELECTED : &BAR_RIM, x0, x1);
    const MenuColour *fill = selected ? &BAR_FILL_SELECTED : &BAR_FILL;
    hud_fill_rect(fill->r, fill->g, fill->b, fill->a, x0, 0, x0 + (x1 - x0) * t, 1);
}

// Width of the first n characters of text.
static float prefix_width(const char *text, int n)
{
    char part[1024];
    if (n > (int)sizeof part - 1)
        n = (int)sizeof part - 1;
    memcpy(part, text, (size_t)n);
    part[n] = 0;
    return font_text_width(part);
}

void menu_draw_text_cursor(const MenuTextField *field, float r, float g, float b, int c)
{
    const char *text = field->buffer;
    int len = (int)strlen(text);
    if (c < 0 || c > len)
        return;
    float x0 = prefix_width(text, c);
    // The block covers the character under the cursor, or the width of a space at the end of the
    // text.
    char one[2] = {c < len ? text[c] : ' ', 0};
    float x1 = x0 + font_text_width(one);
    if (gl_available()) {
        // Blending and texturing are switched off so the block comes out solid.
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
    }
    hud_fill_rect(r, g, b, 1, x0, 0, x1, 1);
}

void menu_draw_text_field(MenuTextField *field, int selected, const MenuFrame *f, float width,
                          float align, float split)
{
    float m = MENU_MARGIN;
    field->rect = menu_row_rect(f, width);
    menu_draw_label_box(field->label, &MENU_STYLE_LABEL, width * split - m, align);
    push();
    translate(width * split + m, 0);
    const MenuStyle *style = pick(selected);
    box(&style->box, 0, width * (1 - split) - m);
    // Goes before the text, so the character under the cursor is drawn over the block.
    if (selected)
        menu_draw_text_cursor(field, 0.5f, 0.5f, 0.5f, field->cursor);
    font_draw_text(style->text.r, style->text.g, style->text.b, style->text.a, field->buffer);
    pop();
}

void menu_binding_text(const ControlBinding *b, char *out, int size)
{
    // The capture prompt comes first, so it replaces the old binding's name while waiting; a key
    // name then wins over an axis name.
    if (b == capture_binding)
        snprintf(out, (size_t)size, "%s", "<<PRESS A KEY>>");
    else if (b->key_name)
        snprintf(out, (size_t)size, "%.1023s", b->key_name);
    else if (b->axis_name)
        snprintf(out, (size_t)size, "%.1000s %s", b->axis_name,
                 b->hi < 0 ? "(Negative)" : "(Positive)");
    else
        snprintf(out, (size_t)size, "%s", "None");
}

void menu_draw_binding(ControlBinding *b, int selected, const MenuFrame *f, float width,
                       float align, float split)
{
    char text[1100];
    menu_binding_text(b, text, sizeof text);
    b->rect = menu_row_rect(f, width);
    menu_draw_label_box(b->label, &MENU_STYLE_LABEL, width * split - MENU_MARGIN, align);
    value_box(text, pick(selected), width, split, align);
}

void menu_draw_backdrop(void)
{
    float x = view_half_extent[0], y = view_half_extent[1];
    if (gl_available()) {
        glPushMatrix();
        // Leaves the current layout frame and works one unit in front of the eye, where the half
        // extents reach the edges of the view.
        glLoadIdentity();
        glTranslatef(0, 0, -1);
    }
    hud_fill_rect(0.2f, 0.2f, 0.2f, 0.5f, -x, -y, x, y);
    static const char VERSION[] = "2010-06-14 snapshot";
    if (gl_available()) {
        glTranslatef(x, -y, 0);
        // Scales a text line to 1/32 of the view height, since the full height is 2y. The shift
        // left by the text's width then ends it at the right edge.
        glScalef(y / 16, y / 16, y / 16);
        glTranslatef(-font_text_width(VERSION), 0, 0);
    }
    font_draw_text_shadowed(0.75f, 0.75f, 0.75f, 1, VERSION);
    pop();
}

void menu_draw_title(const char *title)
{
    menu_draw_label_box(title, &MENU_STYLE_LABEL, MENU_BUTTON_WIDTH, 0);
}

void menu_draw_text_centred(float x0, float x1, float y, const MenuColour *c, const char *text)
{
    push();
    // Half of the spare width goes on the left: text 5 wide between 0 and 15 starts at 5. Text
    // wider than the span sticks out equally on both sides.
    translate(x0 + ((x1 - x0) - font_text_width(text)) / 2, y);
    font_draw_text_shadowed(c->r, c->g, c->b, c->a, text);
    pop();
}

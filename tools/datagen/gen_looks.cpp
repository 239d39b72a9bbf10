// gen_looks.cpp — the bike, wheel, riding-gear and helmet textures.
//
// A texture is a 256 x 256 RGB image of 4 x 4 colour fields that the models'
// texture coordinates pick from (gen_mesh.h names them). Every maker has its
// default look and alternatives named "<maker>-altN.png"; the riding gear,
// helmets and wheels have theirs as "rider_body-altN.png", "rider_head-altN.png"
// and "wheels-altN.png", which the robot roster and the Bike Setup lists name.
// A name with one '-' keeps the plain models; only "tc125-blue-1" has models
// of its own.

#include <string.h>

#include <string>
#include <vector>

#include "tools/datagen/gen_bike.h"

namespace bikegen {

namespace {

// Builds each texture from one row of colours and stores it in the archive as a PNG. add_looks
// walks the four colour tables in turn; each row becomes a Look of painted fields, look_png paints
// those fields pixel by pixel, and add_png names and stores the result. The functions share only
// constant colours, so the same tables give the same pixels on every run, and a new look of a
// known sort needs just a new row. SIDE must stay a multiple of 4, or x / CELL reaches 4 at the
// right edge and picks a field from the next row.
const int SIDE = 256, CELL = SIDE / 4;

struct Colour {
    unsigned char r, g, b;
};

// FLAT has no case of its own in field_pixel and lands in the default there, as would a new
// pattern added here without a case.
enum Pattern { FLAT, STRIPES, BANDS, CHECK, GRILLE };

struct Paint {
    Colour colour;
    Pattern pattern;
    // The pattern's other colour; field_pixel does not read it for FLAT.
    Colour second;
};

struct Look {
    // Row by row from the top left, four to a row, so the field index fixes where a colour sits in
    // the image.
    Paint fields[FIELDS];
};

const Colour BLACK = {30, 30, 32}, SILVER = {170, 172, 178}, WHITE = {235, 235, 235},
             GREY = {90, 90, 96}, DARK_GREY = {55, 55, 60}, RUBBER = {24, 24, 26},
             GOLD = {205, 160, 45}, CHROME = {200, 205, 210};

// Scales each channel and clamps it to 0..255 before the cast, which drops the fraction: 30 at
// 0.85 is 25.5 and becomes 25.
Colour shade(Colour c, double f)
{
    auto s = [f](unsigned char v) { return (unsigned char)fmin(255, fmax(0, v * f)); };
    return {s(c.r), s(c.g), s(c.b)};
}

// x and y count from the field's own corner, 0 to 63, so a pattern starts afresh in every field
// and does not run on into its neighbour.
Colour field_pixel(const Paint &paint, int x, int y)
{
    switch (paint.pattern) {
    case STRIPES:   // diagonal graphics across the panel
        // The second colour gets 12 pixels in every 36: on row 0 that is x 0 to 11, then 36 to 47.
        // Each row down moves the stripes 2 pixels left, which gives the slant.
        return ((x + 2 * y) / 12) % 3 == 0 ? paint.second : paint.colour;
    case BANDS:     // rings around a sleeve or a helmet
        // Rows 8 to 15, 32 to 39 and 56 to 63 take the second colour, so a field carries three
        // rings.
        return (y / 8) % 3 == 1 ? paint.second : paint.colour;
    case CHECK:
        return ((x / 6) + (y / 6)) % 2 ? paint.second : paint.colour;
    case GRILLE:
        // Lines one pixel wide every 4 pixels both ways; they cover 7 of each 16 pixels.
        return x % 4 == 0 || y % 4 == 0 ? paint.second : paint.colour;
    default:
        // Even a flat field alternates between full colour and 95 % in diagonal bands 16 pixels
        // wide, starting with the darker one at the corner.
        return shade(paint.colour, ((x + y) / 16) % 2 ? 1.0 : 0.95);
    }
}

Bytes look_png(const Look &look)
{
    Bytes rgb;
    rgb.reserve(SIDE * SIDE * 3);
    for (int y = 0; y < SIDE; y++)
        for (int x = 0; x < SIDE; x++) {
            // rows run top first, as the texture's t coordinate does
            const Paint &paint = look.fields[(y / CELL) * 4 + x / CELL];
            // The division above picks the field and the remainder here the place in it: pixel
            // (130, 70) is field 1 * 4 + 2 = 6, at (2, 6).
            Colour c = field_pixel(paint, x % CELL, y % CELL);
            rgb.insert(rgb.end(), {c.r, c.g, c.b});
        }
    // flat fields pack well even at zlib's fastest level, which keeps the
    // generator quick with dozens of looks
    return datagen_png(rgb, SIDE, SIDE, 3, 1);
}

Paint flat(Colour c)
{
    return {c, FLAT, c};
}

// ---- bikes

struct BikeColours {
    const char *name;   // texture name without ".png"
    // The rows of BIKES fill these by position, and all six share one type, so reordering them
    // would swap colours without a compile error.
    Colour plastic, trim, frame, seat, plate, spring;
    bool gold_fork;
};

Look bike_look(const BikeColours &b)
{
    Look look;
    // A Look starts with indeterminate values, so every field gets a colour before the named ones
    // are set.
    for (Paint &p : look.fields)
        p = flat(BLACK);
    look.fields[F_PLASTIC] = flat(b.plastic);
    look.fields[F_GRAPHIC] = {b.plastic, STRIPES, b.trim};
    look.fields[F_DARK] = flat(BLACK);
    look.fields[F_METAL] = flat(SILVER);
    look.fields[F_FRAME] = flat(b.frame);
    look.fields[F_SEAT] = {b.seat, CHECK, shade(b.seat, 0.85)};
    look.fields[F_PLATE] = flat(b.plate);
    look.fields[F_ENGINE] = flat(DARK_GREY);
    look.fields[F_FORK] = flat(b.gold_fork ? GOLD : CHROME);
    look.fields[F_EXHAUST] = flat({150, 140, 128});
    // Follows the trim, a shade darker: a RED trim of 200, 30, 30 gives 160, 24, 24.
    look.fields[F_ANODISED] = flat(shade(b.trim, 0.8));
    look.fields[F_SPRING] = flat(b.spring);
    look.fields[F_RADIATOR] = {DARK_GREY, GRILLE, RUBBER};
    look.fields[F_RUBBER] = flat(RUBBER);
    look.fields[F_CHAIN] = {GREY, CHECK, DARK_GREY};
    look.fields[F_LIGHT] = flat({230, 230, 200});
    return look;
}

const Colour RED = {200, 30, 30}, BLUE = {30, 70, 190}, YELLOW = {235, 200, 20},
             GREEN = {40, 160, 60}, ORANGE = {240, 120, 20}, PURPLE = {120, 50, 160},
             CYAN = {30, 170, 190}, LIME = {150, 210, 30}, NAVY = {20, 30, 80};

// name, plastic, trim, frame, seat, plate, spring, gold fork; plates stay light so the
// black digits read on them
const BikeColours BIKES[] = {
    {"ta250", RED, WHITE, SILVER, BLACK, WHITE, RED, true},
    {"ta250-alt1", WHITE, RED, SILVER, RED, WHITE, RED, true},
    {"ta250-alt2", BLACK, RED, RED, BLACK, WHITE, YELLOW, false},
    {"tb250f", BLUE, WHITE, BLUE, BLUE, WHITE, YELLOW, true},
    {"tb250f-alt1", WHITE, BLUE, SILVER, BLUE, YELLOW, BLUE, true},
    {"tb250f-alt2", NAVY, CYAN, BLUE, BLACK, WHITE, CYAN, false},
    {"tc250", YELLOW, BLACK, SILVER, BLUE, YELLOW, YELLOW, true},
    {"tc250-alt1", YELLOW, BLUE, BLUE, BLUE, WHITE, BLUE, true},
    {"tc250-alt2", WHITE, YELLOW, SILVER, BLACK, YELLOW, YELLOW, false},
    {"td250f", GREEN, BLACK, DARK_GREY, BLACK, WHITE, GREEN, true},
    {"td250f-alt1", LIME, BLACK, LIME, BLACK, WHITE, LIME, false},
    {"td250f-alt2", BLACK, GREEN, GREEN, GREEN, WHITE, GREEN, true},
    {"td250f_se", {25, 25, 25}, GOLD, GOLD, BLACK, YELLOW, GOLD, true},
    {"td250f_se-alt1", WHITE, GOLD, GOLD, BLACK, WHITE, GOLD, true},
    {"ta125", ORANGE, WHITE, ORANGE, BLACK, WHITE, ORANGE, true},
    {"ta125-alt1", WHITE, ORANGE, ORANGE, ORANGE, YELLOW, ORANGE, true},
    {"ta125-alt2", BLACK, ORANGE, BLACK, BLACK, WHITE, ORANGE, false},
    {"tb125", PURPLE, WHITE, SILVER, BLACK, WHITE, PURPLE, true},
    {"tb125-alt1", WHITE, PURPLE, PURPLE, PURPLE, YELLOW, PURPLE, false},
    {"tb125-alt2", PURPLE, YELLOW, YELLOW, BLACK, YELLOW, YELLOW, true},
    {"tc125", CYAN, NAVY, SILVER, NAVY, WHITE, CYAN, true},
    {"tc125-alt1", NAVY, CYAN, CYAN, BLACK, WHITE, CYAN, false},
    {"tc125-alt2", WHITE, CYAN, SILVER, CYAN, CYAN, CYAN, true},
    {"tc125-blue-1", {40, 60, 200}, WHITE, SILVER, BLACK, WHITE, BLUE, true},
    {"td125", LIME, BLACK, BLACK, BLACK, LIME, LIME, true},
    {"td125-alt1", BLACK, LIME, LIME, LIME, WHITE, LIME, true},
    {"td125-alt2", LIME, WHITE, SILVER, WHITE, WHITE, WHITE, false},
    {"125te", {230, 230, 230}, {190, 20, 20}, RED, RED, WHITE, RED, false},
    {"125te-alt1", {190, 20, 20}, WHITE, SILVER, BLACK, WHITE, WHITE, true},
};

// ---- wheels

struct WheelColours {
    const char *name;
    Colour rim, hub, spoke;
};

const WheelColours WHEELS[] = {
    {"wheels", SILVER, GREY, SILVER},
    {"wheels-gold", GOLD, GOLD, SILVER},
    {"wheels-alt1", BLACK, RED, CHROME},
    {"wheels-alt2", {40, 70, 200}, {40, 70, 200}, CHROME},
};

Look wheel_look(const WheelColours &w)
{
    Look look;
    // Only seven fields are set below; the others stay rubber.
    for (Paint &p : look.fields)
        p = flat(RUBBER);
    look.fields[F_TREAD] = {{34, 32, 30}, CHECK, {22, 21, 20}};
    look.fields[F_SIDEWALL] = flat({40, 40, 42});
    look.fields[F_RIM] = flat(w.rim);
    look.fields[F_HUB] = flat(w.hub);
    look.fields[F_SPOKE] = flat(w.spoke);
    look.fields[F_DISC] = {{150, 150, 155}, GRILLE, {110, 110, 115}};
    // The sprocket has no colour in the table and always matches the hub.
    look.fields[F_SPROCKET] = flat(w.hub);
    return look;
}

// ---- riding gear and helmets

struct GearColours {
    const char *name;
    Colour jersey, jersey_trim, pants, pants_trim, glove, boot, chest;
};

const GearColours GEAR[] = {
    {"rider_body", {40, 40, 150}, {220, 220, 220}, {220, 220, 220}, {40, 40, 150}, BLACK, WHITE, WHITE},
    {"rider_body-red", {180, 25, 25}, {240, 240, 240}, BLACK, {180, 25, 25}, {180, 25, 25}, BLACK, BLACK},
    {"rider_body-alt1", {250, 200, 30}, BLACK, BLACK, {250, 200, 30}, {250, 200, 30}, BLACK, BLACK},
    {"rider_body-alt2", {30, 150, 60}, WHITE, {70, 70, 75}, {30, 150, 60}, WHITE, {70, 70, 75}, WHITE},
    {"rider_body-alt3", {240, 110, 20}, {30, 40, 110}, {30, 40, 110}, {240, 110, 20}, {240, 110, 20}, WHITE, {30, 40, 110}},
};

Look gear_look(const GearColours &g)
{
    Look look;
    for (Paint &p : look.fields)
        p = flat(BLACK);
    look.fields[F_JERSEY] = flat(g.jersey);
    // Jersey colour with trim rings, so this field joins the plain jersey without a change of base
    // colour.
    look.fields[F_JERSEY_TRIM] = {g.jersey, BANDS, g.jersey_trim};
    look.fields[F_PANTS] = flat(g.pants);
    look.fields[F_PANTS_TRIM] = {g.pants, STRIPES, g.pants_trim};
    look.fields[F_GLOVE] = flat(g.glove);
    look.fields[F_BOOT] = flat(g.boot);
    // Derived from the boot, so it stays darker on any gear: a WHITE boot's 235 becomes 129.
    look.fields[F_BOOT_TRIM] = flat(shade(g.boot, 0.55));
    look.fields[F_CHEST] = {g.chest, STRIPES, shade(g.chest, 0.8)};
    look.fields[F_BACK_PLATE] = flat(WHITE);
    look.fields[F_NECK] = flat(DARK_GREY);
    look.fields[F_BRACE] = flat({60, 60, 66});
    look.fields[F_GLOVE_TRIM] = flat(g.jersey_trim);
    return look;
}

struct HelmetColours {
    const char *name;
    Colour shell, trim, lens;
};

const HelmetColours HELMETS[] = {
    {"rider_head", {230, 230, 230}, {40, 40, 150}, {150, 110, 40}},
    {"rider_head-red", {180, 25, 25}, {240, 240, 240}, {60, 60, 70}},
    {"rider_head-alt1", BLACK, {250, 200, 30}, {200, 120, 30}},
    {"rider_head-alt2", {30, 150, 60}, WHITE, {60, 100, 160}},
    {"rider_head-alt3", {240, 110, 20}, {30, 40, 110}, {180, 180, 190}},
};

Look helmet_look(const HelmetColours &h)
{
    Look look;
    for (Paint &p : look.fields)
        p = flat(BLACK);
    look.fields[F_HELMET] = flat(h.shell);
    look.fields[F_HELMET_TRIM] = {h.shell, STRIPES, h.trim};
    // The reverse of the helmet trim above: here the trim covers about two thirds and the shell
    // colour makes the stripes.
    look.fields[F_VISOR] = {h.trim, STRIPES, h.shell};
    look.fields[F_GOGGLE_FRAME] = flat(h.trim);
    look.fields[F_LENS] = flat(h.lens);
    look.fields[F_STRAP] = {RUBBER, BANDS, h.trim};
    look.fields[F_VENT] = {DARK_GREY, GRILLE, RUBBER};
    look.fields[F_LINING] = flat(RUBBER);
    return look;
}

void add_png(SafWriter *archive, const std::string &name, const Look &look)
{
    DataSink sink = {archive, "", false};
    // The extension is added here, so the tables hold bare names.
    sink_add(&sink, name + ".png", look_png(look));
}

}  // namespace

// Writes bikes, wheels, gear and helmets in table order into an archive the caller has opened and
// still has to finish.
void add_looks(SafWriter *archive)
{
    for (const BikeColours &b : BIKES)
        add_png(archive, b.name, bike_look(b));
    for (const WheelColours &w : WHEELS)
        add_png(archive, w.name, wheel_look(w));
    for (const GearColours &g : GEAR)
        add_png(archive, g.name, gear_look(g));
    for (const HelmetColours &h : HELMETS)
        add_png(archive, h.name, helmet_look(h));
}

}  // namespace bikegen

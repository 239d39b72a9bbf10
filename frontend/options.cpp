// options.cpp — the command-line matcher and the table of options.
//
// Options are tried in a fixed order; the first that matches applies. A flag
// matches only its exact text; a valued option takes "--name value" or
// "--name=value". "--" ends option matching: every argument after it is a
// file. Values that do not parse, are not finite or overflow their type are
// refused for the validated options ("Bad arg for --NAME") and leave the
// others as they were; nothing here reads past the arguments given.

#include "frontend/options.h"

#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <locale.h>

// With a null value_out this is a flag and takes one argument; otherwise it takes a value too.
// Returns 1 once the option has been consumed, even if its value is missing, and *value_out is
// then null, so callers must cope with null. The value points into the argument itself.
int main_option_match(OptionCursor *cursor, const char *name, const char **value_out)
{
    if (cursor->remaining < 1 || cursor->ended)
        return 0;
    const char *arg = cursor->next[0];
    if (!value_out) {
        if (strcmp(arg, name) != 0)
            return 0;
        cursor->next++;
        cursor->remaining--;
        return 1;
    }
    // Only the valued form looks for "--", so the first valued option tried consumes it. It
    // returns 0 with ended set, which makes every later matcher on this cursor fail too, and the
    // argument after it falls through to options_take_file.
    if (strcmp(arg, "--") == 0) {
        cursor->ended = 1;
        cursor->next++;
        cursor->remaining--;
        return 0;
    }
    size_t length = strlen(name);
    if (strcmp(arg, name) == 0) {
        *value_out = cursor->remaining > 1 ? cursor->next[1] : nullptr;
        // The next argument is the value whatever it looks like, so "--rotate-lineup -1" reads -1.
        // As the last argument, the option uses one slot instead of two.
        int used = cursor->remaining > 1 ? 2 : 1;
        cursor->next += used;
        cursor->remaining -= used;
        return 1;
    }
    // Equal first characters mean arg is at least length long, so arg[length] is readable, at
    // worst the terminator. With "--width=800" length is 7, arg[7] is '=' and the value is "800".
    if (strncmp(arg, name, length) == 0 && arg[length] == '=') {
        *value_out = arg + length + 1;
        cursor->next++;
        cursor->remaining--;
        return 1;
    }
    return 0;
}

// ---- value readers: 1 when the text holds a finite value of the type

static locale_t options_c_locale(void)
{
    // Made on the first call and kept for the whole run. A fixed locale keeps '.' as the decimal
    // point and leaves ',' free to separate the --chase-center numbers.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return c_locale;
}

// "%d": white space, a sign and digits; the value must fit an int.
static int options_read_int(const char *text, int *out)
{
    if (!text)
        return 0;
    char *end;
    // strtol sets errno on overflow but doesn't clear it on success, so an old ERANGE would refuse
    // a good value.
    errno = 0;
    long value = strtol(text, &end, 10);
    // end == text means no digits were found. The explicit range matters where long is wider than
    // int: 3000000000 raises no ERANGE there. Text after the digits is ignored, so "12abc" reads
    // as 12.
    if (end == text || errno == ERANGE || value < -2147483647L - 1 || value > 2147483647L)
        return 0;
    *out = (int)value;
    return 1;
}

// "%f" in the "C" locale; infinities, NaN and values beyond a float refused.
static int options_read_float(const char *text, float *out, const char **rest)
{
    if (!text)
        return 0;
    char *end;
    // An overflow comes back as an infinity, which isfinite refuses, so errno isn't needed here.
    double value = strtod_l(text, &end, options_c_locale());
    if (end == text || !isfinite(value) || fabs(value) > 3.4028234663852886e38)
        return 0;
    *out = (float)value;
    if (rest)
        *rest = end;
    return 1;
}

// The atoi rule (leading digits, 0 when none); a value that overflows is 0.
static int options_read_decimal(const char *text)
{
    int value = 0;
    return options_read_int(text, &value) ? value : 0;
}

static int clamp_int(int value, int low, int high)
{
    return value < low ? low : value > high ? high : value;
}

static float clamp_float(float value, float low, float high)
{
    return value < low ? low : value > high ? high : value;
}

// ---- the parse

struct OptionParse {
    OptionCursor cursor;
    CommandLine *line;
    OptionsResult *result;
};

static void options_error(OptionParse *p, int exit_code, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

static void options_error(OptionParse *p, int exit_code, const char *format, ...)
{
    // Appends after the text already there, so errors must hold a terminated string before the
    // first call. vsnprintf cuts a message that doesn't fit and still terminates it.
    size_t used = strlen(p->result->errors);
    va_list args;
    va_start(args, format);
    vsnprintf(p->result->errors + used, sizeof(p->result->errors) - used, format, args);
    va_end(args);
    // With OPTIONS_GO_ON the message is only a warning: the exit code stays as it was and the
    // parse carries on.
    if (exit_code != OPTIONS_GO_ON)
        p->result->exit_code = exit_code;
}

static int flag(OptionParse *p, const char *name, int *target, int value)
{
    if (!main_option_match(&p->cursor, name, nullptr))
        return 0;
    *target = value;
    return 1;
}

static void bad_arg(OptionParse *p, const char *name)
{
    options_error(p, 1, "Bad arg for %s\n", name);
}

// Returns 1 for a bad value as well, because the cursor has already moved past the option; 0 would
// let the next matchers try the following argument. Out-of-range numbers are clamped, not refused:
// "--texture-detail 9" stores 4, in b too when it is given.
static int valued_int(OptionParse *p, const char *name, int low, int high, int *a, int *b)
{
    const char *value;
    if (!main_option_match(&p->cursor, name, &value))
        return 0;
    int n;
    if (!options_read_int(value, &n)) {
        bad_arg(p, name);
        return 1;
    }
    *a = clamp_int(n, low, high);
    if (b)
        *b = *a;
    return 1;
}

// low > high: unclamped.
static int valued_float(OptionParse *p, const char *name, float low, float high, float *target)
{
    const char *value;
    if (!main_option_match(&p->cursor, name, &value))
        return 0;
    float f;
    if (!options_read_float(value, &f, nullptr)) {
        bad_arg(p, name);
        return 1;
    }
    // A null target still consumes and validates the value, then drops it, as
    // --max-detail-distance does.
    if (target)
        *target = low <= high ? clamp_float(f, low, high) : f;
    return 1;
}

static int lock_fps_option(OptionParse *p)
{
    float fps = 0;
    const char *value;
    if (!main_option_match(&p->cursor, "--lock-fps", &value))
        return 0;
    if (!options_read_float(value, &fps, nullptr)) {
        bad_arg(p, "--lock-fps");
        return 1;
    }
    // Zero and negative values pass through unchanged, since they select the measured frame time;
    // only positive ones are raised to the minimum. So 0.5 becomes 1, while -1 stays -1.
    p->line->lock_fps = fps <= 0 ? fps : fps < LOCK_FPS_MIN ? LOCK_FPS_MIN : fps;
    return 1;
}

static int fake_lag_option(OptionParse *p)
{
    float ms = 0;
    if (!valued_float(p, "--fake-lag", 1, 0, &ms))
        return 0;
    // valued_float also returns 1 after refusing a value, so the exit code tells whether ms was
    // read. Milliseconds become seconds, at most one: 250 gives 0.25 and 5000 gives 1.
    if (p->result->exit_code == OPTIONS_GO_ON)
        p->line->fake_lag = clamp_float(ms * 0.001f, 0, 1);
    return 1;
}

static int chase_center_option(OptionParse *p)
{
    const char *value;
    if (!main_option_match(&p->cursor, "--chase-center", &value))
        return 0;
    // Collected here and copied only once all three have parsed, so a bad third number leaves the
    // line's centre untouched.
    float c[3];
    const char *at = value;
    for (int i = 0; i < 3; i++) {
        if (i > 0) {
            while (*at == ' ' || *at == '\t')
                at++;
            if (*at != ',') {
                bad_arg(p, "--chase-center");
                return 1;
            }
            at++;
        }
        // Moves at to just past the number, where the next turn expects the comma. In "1, 2,3" the
        // blank after the comma is skipped by strtod_l itself. A missing value is null and is
        // refused on the first turn.
        if (!options_read_float(at, &c[i], &at)) {
            bad_arg(p, "--chase-center");
            return 1;
        }
    }
    memcpy(p->line->chase_center, c, sizeof(c));
    return 1;
}

// Stores the pointer without copying, so the arguments must outlive the CommandLine. With no value
// the target becomes null.
static int text_option(OptionParse *p, const char *name, const char **target)
{
    const char *value;
    if (!main_option_match(&p->cursor, name, &value))
        return 0;
    *target = value;
    return 1;
}

// Not a validated option: a value that does not parse leaves it unchanged.
static int loose_int(OptionParse *p, const char *name, int *target, int *given)
{
    const char *value;
    if (!main_option_match(&p->cursor, name, &value))
        return 0;
    int n;
    if (options_read_int(value, &n)) {
        *target = n;
        if (given)
            *given = 1;
    }
    return 1;
}

// Unlike loose_int, text without digits still counts as given and stores 0; only a missing value
// leaves target and given alone.
static int decimal_option(OptionParse *p, const char *name, int *target, int *given)
{
    const char *value;
    if (!main_option_match(&p->cursor, name, &value))
        return 0;
    if (value) {
        *target = options_read_decimal(value);
        if (given)
            *given = 1;
    }
    return 1;
}

static int connect_option(OptionParse *p)
{
    const char *value;
    if (!main_option_match(&p->cursor, "--connect", &value))
        return 0;
    // Takes off one leading prefix, so "zelvo:host" and "host" give the same server.
    if (value && strncmp(value, "zelvo:", 6) == 0)
        value += 6;
    p->line->connect_server = value;
    return 1;
}

static int bikes_option(OptionParse *p)
{
    const char *value;
    if (!main_option_match(&p->cursor, "--bikes", &value))
        return 0;
    // Matched as a valued option, so a following count is swallowed with it and not taken for a
    // demo file.
    options_error(p, OPTIONS_GO_ON, "--bikes doesn't do anything anymore\n");
    return 1;
}

// The || chain stops at the first match, so one call handles at most one option. When two options
// write the same field the later argument wins: --texture-detail also sets the ground value, which
// a later --ground-texture-detail can change.
static int options_try_each(OptionParse *p)
{
    CommandLine *l = p->line;
    return flag(p, "--fugly", &l->fugly, 1) || flag(p, "--nosound", &l->nosound, 1) ||
           flag(p, "--novertexarrays", &l->no_vertex_arrays, 1) ||
           flag(p, "--nolearn", &l->learning_enabled, 0) || flag(p, "--debug", &l->verbosity, 1) ||
           flag(p, "--super-debug", &l->verbosity, 2) ||
           flag(p, "--practice", &l->practice_mode, 1) || flag(p, "--warp", &l->warp, 1) ||
           valued_int(p, "--texture-detail", 0, 4, &l->texture_reduction,
                      &l->ground_texture_reduction) ||
           valued_int(p, "--ground-texture-detail", 0, 4, &l->ground_texture_reduction, nullptr) ||
           valued_int(p, "--roostfrequency", 0, 1000, &l->roost_density, nullptr) ||
           valued_float(p, "--erode", 0, 1, &l->erosion) ||
           valued_float(p, "--detail", 1, 0, &l->ground_error_scale) ||
           valued_float(p, "--max-detail-distance", 1, 0, nullptr) ||
           valued_float(p, "--lod-scale", 0.000001f, 1000000, &l->model_lod_scale) ||
           valued_float(p, "--lod-bias", 1, 0, &l->model_lod_bias) || lock_fps_option(p) ||
           fake_lag_option(p) || valued_int(p, "--fake-loss", 0, 100, &l->fake_loss, nullptr) ||
           text_option(p, "--record-audio", &l->record_audio_path) ||
           flag(p, "--record-video", &l->record_video, 1) ||
           loose_int(p, "--rotate-lineup", &l->rotate_lineup, nullptr) ||
           flag(p, "--editor", &l->editor_enabled, 1) ||
           flag(p, "--hidden-pause", &l->show_paused, 0) ||
           flag(p, "--hidden-hud", &l->show_hud, 0) || bikes_option(p) ||
           loose_int(p, "--width", &l->xres, &l->xres_given) ||
           loose_int(p, "--height", &l->yres, &l->yres_given) ||
           decimal_option(p, "--depth", &l->color_depth, nullptr) ||
           decimal_option(p, "--draw-fps", &l->draw_fps, &l->draw_given) ||
           decimal_option(p, "--draw-time", &l->draw_time, &l->draw_given) ||
           decimal_option(p, "--draw-ping", &l->draw_ping, &l->draw_given) ||
           decimal_option(p, "--draw-render-stats", &l->draw_render_stats, &l->draw_given) ||
           text_option(p, "--track", &l->track_name) || connect_option(p) ||
           text_option(p, "--password", &l->server_password) || chase_center_option(p) ||
           flag(p, "--open-home", &l->open_home, 1) || flag(p, "--glfinish", &l->glfinish, 1);
}

// An argument no option took: the demo file, or an error.
static void options_take_file(OptionParse *p)
{
    // Needed when "--" was the last argument: the matcher has consumed it and nothing is left to
    // read.
    if (p->cursor.remaining < 1)
        return;
    const char *arg = p->cursor.next[0];
    p->cursor.next++;
    p->cursor.remaining--;
    // After "--" a leading dash is part of a file name, so "-- -demo" plays "-demo".
    if (arg[0] == '-' && !p->cursor.ended) {
        options_error(p, 1, "bad option '%s'\n", arg);
        return;
    }
    if (p->line->play_demo_path) {
        options_error(p, 1, "Too many files!\n");
        return;
    }
    p->line->play_demo_path = arg;
}

// Options apply as they are met, so after an error the line keeps those that came before it.
// play_demo_path should come in null, or the first file counts as one too many.
void options_parse(int argc, char **argv, CommandLine *line, OptionsResult *result)
{
    result->exit_code = OPTIONS_GO_ON;
    result->errors[0] = 0;
    OptionParse p = {{argc - 1, argv + 1, 0}, line, result};
    // Every turn consumes at least one argument, through a match, "--" or options_take_file, so
    // the loop ends.
    while (p.cursor.remaining > 0 && result->exit_code == OPTIONS_GO_ON) {
        if (!options_try_each(&p))
            options_take_file(&p);
        // Stops at once: later arguments are neither applied nor checked.
        if (line->open_home)
            break;
    }
    if (result->exit_code != OPTIONS_GO_ON)
        return;
    // C's % keeps the sign, so the slots are added and the remainder taken again: -1 gives -1,
    // then 39; 45 gives 5, then 45, then 5.
    line->rotate_lineup = ((line->rotate_lineup % LINEUP_SLOTS) + LINEUP_SLOTS) % LINEUP_SLOTS;
    // Only a size from the arguments is clamped; one the caller filled in stays as it was.
    if (line->xres_given)
        line->xres = clamp_int(line->xres, OPTIONS_WINDOW_MIN, OPTIONS_WINDOW_MAX);
    if (line->yres_given)
        line->yres = clamp_int(line->yres, OPTIONS_WINDOW_MIN, OPTIONS_WINDOW_MAX);
    if (line->open_home)
        result->exit_code = 0;
}

// vekl_log.cpp — the log file, the options, the clock, sleeping and the message box.
//
// The log opens on the first message. Its name comes from "VEKL_LOGFILE", or
// from a first message "VEKL_LOGFILE=<name>" (a directive, never logged); the
// variable wins over the directive. ">>name" appends, ">name" or "name"
// truncates. When the first message finds no name, or the file will not open,
// nothing is logged for the rest of the run. Lines come from several threads,
// so each one leaves in a single write.
//
// The options are "[name:value]" items in "VEKL_OPTIONS", read once.

#include "platform/vekl.h"

#include <SDL.h>
#include <errno.h>
#include <limits.h>
#include <sched.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <mutex>
#include <string>

enum {
    LOG_LINE_BYTES = 1024,
    OPTION_NAME_MAX = 60,
    MESSAGE_BOX_TEXT_BYTES = 1024,
};

static const char LOG_DIRECTIVE[] = "VEKL_LOGFILE=";

static FILE *log_file;                      // null: logging is off
static std::atomic<bool> log_started;       // set once the first call has decided
static std::mutex log_open_lock;

static int64_t vekl_clock_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

int vekl_time(int *seconds, int *microseconds)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    if (seconds)
        *seconds = (int)ts.tv_sec;
    if (microseconds)
        *microseconds = (int)(ts.tv_nsec / 1000);
    return 1;
}

int vekl_log_prefix(char *out, size_t size, int seconds, int microseconds)
{
    return snprintf(out, size, "[%d:%02d:%02d.%02d] ", seconds / 3600, seconds / 60 % 60,
                    seconds % 60, microseconds / 10000);
}

// Writes one prefixed line. A line that fits the buffer goes out in one
// fwrite; a longer one is written in pieces while holding the stream's lock.
static int log_write_line(const char *format, va_list args)
{
    char line[LOG_LINE_BYTES];
    int seconds, microseconds;
    vekl_time(&seconds, &microseconds);
    int prefix = vekl_log_prefix(line, sizeof line, seconds, microseconds);
    size_t room = sizeof line - (size_t)prefix;

    va_list copy;
    va_copy(copy, args);
    int length = vsnprintf(line + prefix, room, format, copy);
    va_end(copy);
    if (length < 0)
        return 0;

    if ((size_t)length < room) {
        fwrite(line, 1, (size_t)prefix + (size_t)length, log_file);
        return fflush(log_file);
    }
    flockfile(log_file);
    fwrite(line, 1, (size_t)prefix, log_file);
    vfprintf(log_file, format, args);
    int result = fflush(log_file);
    funlockfile(log_file);
    return result;
}

static int log_line(const char *format, ...) VEKL_PRINTF(1, 2);
static int log_line(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = log_write_line(format, args);
    va_end(args);
    return result;
}

static std::string log_format(const char *format, va_list args)
{
    char small[LOG_LINE_BYTES];
    va_list copy;
    va_copy(copy, args);
    int length = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length < 0)
        return std::string();
    if ((size_t)length < sizeof small)
        return std::string(small, (size_t)length);
    std::string text((size_t)length + 1, '\0');
    vsnprintf(&text[0], text.size(), format, args);
    text.resize((size_t)length);
    return text;
}

// The file name the first message chooses, or an empty text for none.
static std::string log_choose_name(const std::string &first, bool *directive)
{
    *directive = first.compare(0, sizeof LOG_DIRECTIVE - 1, LOG_DIRECTIVE) == 0;
    const char *env = getenv("VEKL_LOGFILE");
    if (env && *env)
        return env;
    if (!*directive)
        return std::string();
    std::string name = first.substr(sizeof LOG_DIRECTIVE - 1);
    // A directive written like any other line may carry its line feed.
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
        name.pop_back();
    return name;
}

static FILE *log_open(const std::string &name, const char **shown)
{
    const char *path = name.c_str();
    const char *mode = "we";
    if (strncmp(path, ">>", 2) == 0) {
        path += 2;
        mode = "ae";
    } else if (path[0] == '>') {
        path += 1;
    }
    *shown = path;
    if (!*path)
        return nullptr;
    return fopen(path, mode);
}

// The first call: decide the file, open it and write the opening lines.
static int log_first(const char *format, va_list args)
{
    std::lock_guard<std::mutex> hold(log_open_lock);
    if (log_started.load(std::memory_order_acquire))
        return log_file ? log_write_line(format, args) : 0;

    std::string first = log_format(format, args);
    bool directive;
    std::string name = log_choose_name(first, &directive);
    const char *shown = "";
    if (!name.empty())
        log_file = log_open(name, &shown);

    int result = 0;
    if (log_file) {
        log_line("Logfile \"%s\" opened\n", shown);
        result = log_line("VEKL 0.31\n");
        if (!directive)
            result = log_line("%s", first.c_str());
    }
    log_started.store(true, std::memory_order_release);
    return result;
}

int vekl_log(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = 0;
    if (!log_started.load(std::memory_order_acquire))
        result = log_first(format, args);
    else if (log_file)
        result = log_write_line(format, args);
    va_end(args);
    return result;
}

void vekl_error(const char *message)
{
    vekl_log("Error: %s\n", message ? message : "");
}

static const char *options_given;   // vekl_options_use

void vekl_options_use(const char *text)
{
    options_given = text;
}

// The "VEKL_OPTIONS" text, read on the first query and kept for the run.
static const char *options_text(void)
{
    if (options_given)
        return options_given;
    static const char *text = [] {
        const char *env = getenv("VEKL_OPTIONS");
        char *copy = strdup(env ? env : "");
        return copy ? (const char *)copy : "";
    }();
    return text;
}

// The text after "[name:" in the options, or null when the option is absent.
static const char *option_value(const char *name)
{
    char key[OPTION_NAME_MAX + 3];
    snprintf(key, sizeof key, "[%.*s:", (int)OPTION_NAME_MAX, name ? name : "");
    const char *found = strstr(options_text(), key);
    return found ? found + strlen(key) : nullptr;
}

static void option_unrecognized(const char *name)
{
    vekl_log("unrecognized setting for %.60s\n", name ? name : "");
}

int vekl_option_bool(const char *name, int def)
{
    const char *value = option_value(name);
    if (!value)
        return def;
    if (strncmp(value, "yes]", 4) == 0 || strncmp(value, "on]", 3) == 0)
        return 1;
    if (strncmp(value, "no]", 3) == 0 || strncmp(value, "off]", 4) == 0)
        return 0;
    option_unrecognized(name);
    return def;
}

int vekl_option_int(const char *name, int def)
{
    const char *value = option_value(name);
    if (!value)
        return def;
    char *end;
    long number = strtol(value, &end, 10);
    if (end == value) {
        option_unrecognized(name);
        return def;
    }
    if (number > INT_MAX)
        return INT_MAX;
    if (number < INT_MIN)
        return INT_MIN;
    return (int)number;
}

static void sleep_ms(int64_t ms)
{
    struct timespec want = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000};
    struct timespec left;
    while (nanosleep(&want, &left) != 0 && errno == EINTR)
        want = left;
}

// The system sleep stops a millisecond short (it may wake late); yielding
// covers the rest, so the sleep ends at the target and never before it.
void vekl_sleep(int seconds, int microseconds)
{
    int64_t start = vekl_clock_ns();
    int64_t wait_us = (int64_t)seconds * 1000000 + microseconds;
    if (wait_us <= 0)
        return;
    int64_t target = start + wait_us * 1000;
    int64_t ms = (int64_t)seconds * 1000 + microseconds / 1000;
    if (ms > 1)
        sleep_ms(ms - 1);
    else if (ms == 1)
        sleep_ms(1);
    while (vekl_clock_ns() < target)
        sched_yield();
}

static int message_box_showable(void)
{
    if (!vekl_option_bool("msgbox", 1))
        return 0;
    const char *x11 = getenv("DISPLAY");
    const char *wayland = getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

int vekl_message_box(const char *title, const char *format, ...)
{
    char text[MESSAGE_BOX_TEXT_BYTES];
    va_list args;
    va_start(args, format);
    if (vsnprintf(text, sizeof text, format, args) < 0)
        text[0] = 0;
    va_end(args);
    if (!title)
        title = "";

    if (message_box_showable() &&
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title, text, nullptr) == 0)
        return 1;

    size_t length = strlen(text);
    const char *feed = length && text[length - 1] == '\n' ? "" : "\n";
    fprintf(stderr, "%.200s: %s%s", title, text, feed);
    fflush(stderr);
    vekl_log("%.200s: %s%s", title, text, feed);
    return 0;
}

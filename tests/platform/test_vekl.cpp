// Tests of the platform library's lowest layer. The log and the options are
// process-wide and decided once, so every test that logs or reads options
// runs its body in a child process of its own.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/vekl.h"
#include "tests/support/test_files.h"

namespace {

// Returns false and leaves text alone when the file cannot be opened, which the tests take as
// proof that it was not created. An existing empty file gives true and an empty text.
bool read_whole(const std::string &path, std::string *text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    *text = all.str();
    return true;
}

// A null value unsets the variable, which is a different case from setting it to an empty string.
void set_env(const char *name, const std::string *value)
{
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

// Runs body in a child process and returns the text it hands back. A child
// that crashes or exits with an error fails the calling test.
std::string in_child(const std::function<std::string()> &body)
{
    // The pipe carries the result as plain text. Body has to return its findings that way, because
    // a failed EXPECT inside the child changes neither the parent's test result nor the exit
    // status.
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return "";
    }
    // Output still buffered at the fork would exist in both processes and could be printed twice.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string result = body();
        size_t done = 0;
        // A write to a pipe may take fewer bytes than asked, so the loop goes on from done until
        // the whole result is out.
        while (done < result.size()) {
            ssize_t n = write(fds[1], result.data() + done, result.size() - done);
            if (n <= 0)
                _exit(3);
            done += (size_t)n;
        }
        // _exit keeps the child from running the remaining tests and skips stdio flushing, so log
        // text that a test reads later must have left the process before this point.
        _exit(0);
    }
    // The parent's copy of the write end must go, or read would never report the end of the data
    // and the loop below would hang.
    close(fds[1]);
    std::string result;
    char buffer[4096];
    ssize_t n;
    // Reading comes before waitpid: a result larger than the pipe's buffer would otherwise block
    // the child in write while the parent waits for it to exit.
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal fails the first half. The number printed is the raw wait status,
    // so exit code 3 shows as 768.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return result;
}

// Splits a log into its lines with the time prefix taken off; a line without
// a well-formed prefix, or a missing final line feed, fails the test.
std::vector<std::string> log_lines(const std::string &text)
{
    // Hours may have any number of digits, the other fields exactly two. "[1:02:05.50] hello"
    // matches and leaves "hello" in group 1.
    static const std::regex prefixed(R"(^\[\d+:\d\d:\d\d\.\d\d\] ([^\n]*)$)");
    std::vector<std::string> lines;
    size_t start = 0;
    // A malformed line is reported and left out of the result while the scan goes on, so a wrong
    // line count later may be a consequence of it. An unterminated tail ends the scan.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "unterminated line: " << text.substr(start, 80);
            break;
        }
        std::string line = text.substr(start, end - start);
        std::smatch m;
        if (std::regex_match(line, m, prefixed))
            lines.push_back(m[1]);
        else
            ADD_FAILURE() << "bad line: " << line.substr(0, 120);
        start = end + 1;
    }
    return lines;
}

// from must not be empty, since an empty pattern matches at every position and the loop would not
// end.
std::string replace_all(std::string text, const std::string &from, const std::string &to)
{
    // The search resumes behind the inserted text, so a replacement that itself contains from is
    // not expanded again.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// --- Log file ----------------------------------------------------------------

TEST(VeklLog, OpensTheFileTheVariableOrTheFirstDirectiveNames)
{
    // '@' stands for the log file's path, '#' for a second path.
    struct Case {
        const char *label;
        const char *env;    // null: unset
        // Passed to vekl_log in this order within one child, so just the first can act as a
        // directive. A directive that opens the file does not appear in the log itself.
        std::vector<const char *> messages;
        const char *old;    // earlier content of '@', null: no file
        // Whether the earlier content must still stand in front of the new lines.
        bool old_kept;
        std::vector<const char *> want;     // lines of '@' after old; empty: no file
    } cases[] = {
        {">> appends", ">>@", {"hello\n"}, "old line\n", true,
         {"Logfile \"@\" opened", "VEKL 0.31", "hello"}},
        {"> truncates", ">@", {"hello\n"}, "old line\n", false,
         {"Logfile \"@\" opened", "VEKL 0.31", "hello"}},
        {"plain name truncates", "@", {"hello\n"}, "old line\n", false,
         {"Logfile \"@\" opened", "VEKL 0.31", "hello"}},
        {"directive names the file", nullptr, {"VEKL_LOGFILE=@", "next\n"}, nullptr, false,
         {"Logfile \"@\" opened", "VEKL 0.31", "next"}},
        {"directive ending in a line feed", nullptr, {"VEKL_LOGFILE=@\n", "next\n"}, nullptr,
         false, {"Logfile \"@\" opened", "VEKL 0.31", "next"}},
        {"directive may append", nullptr, {"VEKL_LOGFILE=>>@", "next\n"}, "old line\n", true,
         {"Logfile \"@\" opened", "VEKL 0.31", "next"}},
        {"empty variable counts as unset", "", {"VEKL_LOGFILE=@", "next\n"}, nullptr, false,
         {"Logfile \"@\" opened", "VEKL 0.31", "next"}},
        {"variable wins over directive", "@", {"VEKL_LOGFILE=#", "next\n"}, nullptr, false,
         {"Logfile \"@\" opened", "VEKL 0.31", "next"}},
        {"later directive is plain text", "@", {"first\n", "VEKL_LOGFILE=#\n"}, nullptr, false,
         {"Logfile \"@\" opened", "VEKL 0.31", "first", "VEKL_LOGFILE=#"}},
        {"no name on the first message", nullptr, {"hello\n", "VEKL_LOGFILE=@", "more\n"},
         nullptr, false, {}},
        {"directive with no name", nullptr, {"VEKL_LOGFILE=", "VEKL_LOGFILE=@", "more\n"},
         nullptr, false, {}},
        {"file that cannot open", "@/below_a_file", {"hello\n", "more\n"}, "x", true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        // Fresh paths for each case, so no file is left over from the case before.
        std::string at = dir.file("log.txt"), hash = dir.file("other.txt");
        auto fill = [&](const char *pattern) {
            return replace_all(replace_all(pattern, "@", at), "#", hash);
        };
        if (c.old)
            write_file(at, c.old);

        in_child([&] {
            // The child is forked per case because the log's target is settled once per process. A
            // null env unsets the variable, while "" sets it to an empty string.
            std::string env = c.env ? fill(c.env) : "";
            set_env("VEKL_LOGFILE", c.env ? &env : nullptr);
            for (const char *m : c.messages)
                vekl_log("%s", fill(m).c_str());
            return std::string();
        });

        std::string text;
        EXPECT_FALSE(read_whole(hash, &text)) << "a file the log must not use was created";
        bool exists = read_whole(at, &text);
        // No log is expected here: '@' may exist only if the case created it, and then with its
        // content untouched. In the last case '@' is a regular file, so a path below it cannot be
        // opened.
        if (c.want.empty()) {
            EXPECT_EQ(exists, c.old != nullptr);
            if (c.old) {
                EXPECT_EQ(text, c.old);
            }
            continue;
        }
        ASSERT_TRUE(exists);
        // When appending, the old text is a required prefix and gets cut off before the lines are
        // parsed, since it has no time prefix. When truncating, kept is empty and the whole file
        // must be new lines.
        std::string kept = c.old_kept ? c.old : "";
        ASSERT_EQ(text.compare(0, kept.size(), kept), 0) << text;
        std::vector<std::string> want;
        // The expected lines go through the same substitution, because the opening line quotes the
        // real path.
        for (const char *w : c.want)
            want.push_back(fill(w));
        EXPECT_EQ(log_lines(text.substr(kept.size())), want);
    }
}

TEST(VeklLog, LongLineIsWrittenWhole)
{
    TempDir dir;
    std::string path = dir.file("log.txt");
    std::string long_text(5000, 'x');
    in_child([&] {
        setenv("VEKL_LOGFILE", path.c_str(), 1);
        // The bar after the 5000 characters shows that the tail of the line was not cut.
        vekl_log("%s|\n", long_text.c_str());
        vekl_log("after\n");
        return std::string();
    });
    std::string text;
    ASSERT_TRUE(read_whole(path, &text));
    std::vector<std::string> lines = log_lines(text);
    // Two opening lines, naming the file and the version, come before the two messages.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], long_text + "|");
    EXPECT_EQ(lines[3], "after");
}

TEST(VeklLog, LinesFromSeveralThreadsStayWhole)
{
    enum { THREADS = 4, LINES = 300 };
    TempDir dir;
    std::string path = dir.file("log.txt");
    in_child([&] {
        setenv("VEKL_LOGFILE", path.c_str(), 1);
        // Logging once before the threads start settles the file on a single thread, so the first
        // three lines have fixed places.
        vekl_log("start\n");
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; t++)
            threads.emplace_back([t] {
                for (int i = 0; i < LINES; i++) {
                    // Every tenth line is longer than any line buffer.
                    std::string body(i % 10 ? 40 : 3000, (char)('a' + t));
                    vekl_log("t%d n%d %s\n", t, i, body.c_str());
                }
            });
        for (auto &thread : threads)
            thread.join();
        return std::string();
    });
    std::string text;
    ASSERT_TRUE(read_whole(path, &text));
    std::vector<std::string> lines = log_lines(text);
    // Three lines up to "start" plus 4 * 300 from the threads make 1203.
    ASSERT_EQ(lines.size(), 3u + THREADS * LINES);
    // The next line number expected from each thread. Threads may interleave freely, but one
    // thread's own lines must stay in order.
    int next[THREADS] = {};
    for (size_t k = 3; k < lines.size(); k++) {
        int t, i, used = 0;
        // %n stores an offset and is not counted in the return value, hence 2. For "t2 n10 ccc"
        // used becomes 7, where the body starts.
        ASSERT_EQ(sscanf(lines[k].c_str(), "t%d n%d %n", &t, &i, &used), 2) << lines[k];
        ASSERT_TRUE(t >= 0 && t < THREADS);
        EXPECT_EQ(i, next[t]++) << "thread " << t << " lines out of order";
        // The body is rebuilt from the two numbers, so a missing, cut or mixed line shows up. For
        // t = 2 and i = 10 it is 3000 times 'c'.
        std::string body(i % 10 ? 40 : 3000, (char)('a' + t));
        EXPECT_EQ(lines[k].substr((size_t)used), body) << "line " << k;
    }
}

TEST(VeklLog, PrefixShowsTheClockAtTheLine)
{
    TempDir dir;
    std::string path = dir.file("log.txt");
    std::string clocks = in_child([&] {
        setenv("VEKL_LOGFILE", path.c_str(), 1);
        int s0, us0, s1, us1;
        // The clock is read just before and just after the log call, so the time shown must lie
        // between the two readings.
        vekl_time(&s0, &us0);
        vekl_log("now\n");
        vekl_time(&s1, &us1);
        // Both readings are cut down to hundredths like the prefix: 3725 s and 509999 us give
        // 372550. Truncating both sides the same way lets the comparison work without a tolerance.
        return std::to_string((int64_t)s0 * 100 + us0 / 10000) + " " +
               std::to_string((int64_t)s1 * 100 + us1 / 10000);
    });
    long long before = 0, after = 0;
    ASSERT_EQ(sscanf(clocks.c_str(), "%lld %lld", &before, &after), 2);
    std::string text;
    ASSERT_TRUE(read_whole(path, &text));
    size_t line = text.rfind("] now\n");
    ASSERT_NE(line, std::string::npos);
    // Searching backwards from the message finds the bracket that opens its own prefix, not that
    // of an earlier line.
    size_t open = text.rfind('[', line);
    int h, m, s, hs;
    ASSERT_EQ(sscanf(text.c_str() + open, "[%d:%d:%d.%d]", &h, &m, &s, &hs), 4);
    // Turns the prefix back into hundredths: [1:02:05.50] is (3600 + 120 + 5) * 100 + 50 = 372550.
    long long shown = ((long long)h * 3600 + m * 60 + s) * 100 + hs;
    EXPECT_LE(before, shown);
    EXPECT_LE(shown, after);
}

TEST(VeklLog, PrefixFormatsHoursMinutesSecondsHundredths)
{
    // Hundredths are truncated, not rounded: 999999 us shows as .99 and 9999 us as .00. Hours do
    // not wrap at a day, so 360000 s shows as 100 hours.
    struct Case { int s, us; const char *want; } cases[] = {
        {3725, 500000, "[1:02:05.50] "},
        {0, 0, "[0:00:00.00] "},
        {59, 999999, "[0:00:59.99] "},
        {3599, 9999, "[0:59:59.00] "},
        {360000, 10000, "[100:00:00.01] "},
    };
    for (auto c : cases) {
        char out[64];
        int n = vekl_log_prefix(out, sizeof out, c.s, c.us);
        EXPECT_STREQ(out, c.want) << c.s << "." << c.us;
        // The return value is the length without the terminating null.
        EXPECT_EQ(n, (int)strlen(c.want));
    }
}

TEST(VeklLog, ErrorLineAndMessageBoxFallBackToStandardErrorAndLog)
{
    struct Case {
        const char *label;
        const char *options;
        bool display;   // DISPLAY left at ":0"; else both display variables unset
    } cases[] = {
        {"option msgbox:no", "[msgbox:no]", true},
        {"no display", "", false},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::string log = dir.file("log.txt"), err = dir.file("stderr.txt");
        // Longer than the 1023 characters of message text that both outputs are expected to keep.
        std::string long_text(3000, 'y');
        std::string results = in_child([&] {
            setenv("VEKL_LOGFILE", log.c_str(), 1);
            setenv("VEKL_OPTIONS", c.options, 1);
            unsetenv("WAYLAND_DISPLAY");
            // With DISPLAY set, only the option can be what keeps the box from being shown. In the
            // other case the options are empty and the missing display alone must do it.
            if (c.display)
                setenv("DISPLAY", ":0", 1);
            else
                unsetenv("DISPLAY");
            // Descriptor 2 itself is redirected, which catches output from stdio and from direct
            // writes alike. It stays open on the file after fd is closed.
            int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            close(fd);
            vekl_error("window failed");
            int a = vekl_message_box("Error", "Out of %s", "virtual memory");
            int b = vekl_message_box("Long", "%s", long_text.c_str());
            return std::to_string(a) + " " + std::to_string(b);
        });
        EXPECT_EQ(results, "0 0");
        std::string err_text, log_text;
        ASSERT_TRUE(read_whole(err, &err_text));
        // The text starts with the first message box: vekl_error's line is expected in the log but
        // not on standard error.
        EXPECT_EQ(err_text, "Error: Out of virtual memory\nLong: " + long_text.substr(0, 1023) + "\n");
        ASSERT_TRUE(read_whole(log, &log_text));
        std::vector<std::string> lines = log_lines(log_text);
        // Two opening lines, the vekl_error line and one line for each of the two boxes.
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[2], "Error: window failed");
        EXPECT_EQ(lines[3], "Error: Out of virtual memory");
        EXPECT_EQ(lines[4], "Long: " + long_text.substr(0, 1023));
    }
}

// --- Options -----------------------------------------------------------------

TEST(VeklOptions, ReadsYesNoAndIntegerItems)
{
    std::string long_name(70, 'n');
    // Names count up to 60 characters: the item carries only the first 60 of the 70, and the
    // lookup of the full name must still find it.
    std::string long_item = "[" + long_name.substr(0, 60) + ":yes]";
    struct Case {
        const char *options;    // null: VEKL_OPTIONS unset
        const char *name;
        bool integer;
        // def must come back when the item is absent or its value is unusable. Integers take the
        // leading digits, so "250ms" gives 250, and values beyond the int range stop at its
        // limits.
        int def, want;
        // True when the item is present but cannot be read, as with "YES", whose case is wrong, or
        // a missing closing bracket. An absent item is silent: "xdsnd" and "dsnd-x" do not match
        // "dsnd", since the whole name counts.
        bool logged;            // "unrecognized setting for <name>"
    } cases[] = {
        {"[threaded:on][sound-rate:x]", "threaded", false, 0, 1, false},
        {"[threaded:on][sound-rate:x]", "sound-rate", true, 22050, 22050, true},
        {"[dsnd:no][waveout:yes]", "dsnd", false, 1, 0, false},
        {"[dsnd:no][waveout:yes]", "waveout", false, 0, 1, false},
        {"[fullscreen:off]", "fullscreen", false, 1, 0, false},
        {"[dsnd:maybe]", "dsnd", false, 1, 1, true},
        {"[dsnd:YES]", "dsnd", false, 0, 0, true},
        {"[dsnd:yes", "dsnd", false, 0, 0, true},
        {"[xdsnd:no][dsnd-x:no]", "dsnd", false, 1, 1, false},
        {"", "threaded", false, 0, 0, false},
        {nullptr, "waveout", false, 1, 1, false},
        {"junk [sound-rate:44100] junk", "sound-rate", true, 22050, 44100, false},
        {"[sound-channels:-12]", "sound-channels", true, 16, -12, false},
        {"[sound-channels:+7]", "sound-channels", true, 16, 7, false},
        {"[sound-mixahead:250ms]", "sound-mixahead", true, 125, 250, false},
        {"[sound-mixahead:]", "sound-mixahead", true, 125, 125, true},
        {"[sound-mixahead:-]", "sound-mixahead", true, 125, 125, true},
        {"[sound-rate:99999999999999]", "sound-rate", true, 0, 2147483647, false},
        {"[sound-rate:-99999999999999]", "sound-rate", true, 0, -2147483647 - 1, false},
        {long_item.c_str(), long_name.c_str(), false, 0, 1, false},
    };
    for (auto c : cases) {
        SCOPED_TRACE(std::string(c.options ? c.options : "(unset)") + " " + c.name);
        TempDir dir;
        std::string log = dir.file("log.txt");
        std::string got = in_child([&] {
            setenv("VEKL_LOGFILE", log.c_str(), 1);
            std::string options = c.options ? c.options : "";
            set_env("VEKL_OPTIONS", c.options ? &options : nullptr);
            int v = c.integer ? vekl_option_int(c.name, c.def) : vekl_option_bool(c.name, c.def);
            return std::to_string(v);
        });
        EXPECT_EQ(got, std::to_string(c.want));
        std::string text;
        // If nothing was logged the file may not exist, and a failed read then counts as not
        // logged. The message quotes at most 60 characters of the name, so the search text is cut
        // the same way.
        bool logged = read_whole(log, &text) &&
                      text.find("] unrecognized setting for " + std::string(c.name).substr(0, 60) +
                                "\n") != std::string::npos;
        EXPECT_EQ(logged, c.logged) << text;
    }
}

TEST(VeklOptions, TextIsReadOnceAndKept)
{
    std::string got = in_child([] {
        setenv("VEKL_OPTIONS", "[threaded:on]", 1);
        int first = vekl_option_bool("threaded", 0);
        // The first lookup has already fixed the text, so this change must go unnoticed and both
        // answers are 1.
        setenv("VEKL_OPTIONS", "[threaded:off]", 1);
        int second = vekl_option_bool("threaded", 0);
        return std::to_string(first) + std::to_string(second);
    });
    EXPECT_EQ(got, "11");
}

TEST(VeklOptions, GivenTextStandsInForTheVariableUntilCleared)
{
    std::string got = in_child([] {
        setenv("VEKL_OPTIONS", "[threaded:on]", 1);
        vekl_options_use("[threaded:off][sound-rate:11025]");
        // Packs both answers into one number: threaded off and rate 11025 give 11025. If the
        // variable were still in use, threaded on and the default rate of 0 would give 100000.
        int given = vekl_option_bool("threaded", 1) * 100000 + vekl_option_int("sound-rate", 0);
        // Null ends the override, and the next lookup sees the variable's threaded:on again.
        vekl_options_use(nullptr);
        return std::to_string(given) + " " + std::to_string(vekl_option_bool("threaded", 0));
    });
    EXPECT_EQ(got, "11025 1");
}

// --- Clock and sleep -----------------------------------------------------------

int64_t monotonic_us(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Division drops the part below a microsecond, so 1999 ns counts as 1 us.
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

TEST(VeklClock, CountsRealMicrosecondsOfTheMonotonicClock)
{
    // Set once any reading is not a whole number of milliseconds, which a clock with only
    // millisecond steps could never produce in 200 rounds.
    bool sub_millisecond = false;
    int64_t last = 0;
    for (int i = 0; i < 200; i++) {
        int s = -1, us = -1;
        // Each reading is enclosed by two from the system's monotonic clock, which checks its
        // origin and its rate as well as its order.
        int64_t before = monotonic_us();
        ASSERT_EQ(vekl_time(&s, &us), 1);
        int64_t after = monotonic_us();
        ASSERT_TRUE(us >= 0 && us < 1000000) << us;
        int64_t now = (int64_t)s * 1000000 + us;
        EXPECT_LE(before, now);
        EXPECT_LE(now, after);
        EXPECT_LE(last, now);
        last = now;
        sub_millisecond |= us % 1000 != 0;
        // volatile keeps the compiler from removing the empty loop, which spaces the readings
        // apart.
        for (volatile int spin = 0; spin < 1000; spin++) {
        }
    }
    EXPECT_TRUE(sub_millisecond) << "microseconds are whole milliseconds";
}

TEST(VeklSleep, ReturnsNoEarlierThanAsked)
{
    // Values on both sides of a millisecond catch rounding down. Zero and negative requests have
    // no lower bound to miss, so for them the call merely has to return.
    struct Case { int s, us; } cases[] = {
        {0, 0}, {0, 1}, {0, 500}, {0, 999}, {0, 1000}, {0, 1500}, {0, 7812}, {0, 20000},
        {-1, 0}, {0, -5},
    };
    for (auto c : cases) {
        auto start = std::chrono::steady_clock::now();
        vekl_sleep(c.s, c.us);
        auto took = std::chrono::steady_clock::now() - start;
        int64_t asked_ns = ((int64_t)c.s * 1000000 + c.us) * 1000;
        // Only the lower bound is tested, since a busy machine may stretch any sleep.
        EXPECT_GE(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count(), asked_ns)
            << c.s << " s " << c.us << " us";
    }
}

// --- Mutexes ----------------------------------------------------------------

TEST(VeklMutex, LockKeepsCountersExact)
{
    VeklMutex *mutex = vekl_mutex_create();
    ASSERT_NE(mutex, nullptr);
    // A plain long, guarded by nothing but the mutex. Without exclusion the two threads could
    // overwrite each other's increments and end below 2 * 50000.
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 50000; i++) {
            EXPECT_EQ(vekl_mutex_lock(mutex), 1);
            counter++;
            EXPECT_EQ(vekl_mutex_unlock(mutex), 1);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 100000);
    vekl_mutex_destroy(mutex);
}

// --- Vector -----------------------------------------------------------------

TEST(VeklVector, GrowsByDoublingFromZeroInitialised)
{
    // No storage and no capacity, just the element size, which the vector needs to place elements.
    VeklVector v = {nullptr, 0, 0, (int)sizeof(int)};
    std::vector<int> capacities;
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(vekl_vector_append(&v, &i), 1);
        // Records a capacity only when it changes, so the list shows the growth steps: 4 at the
        // first append, then doubling until 128 holds the 100 elements.
        if (capacities.empty() || capacities.back() != v.capacity)
            capacities.push_back(v.capacity);
    }
    EXPECT_EQ(v.count, 100);
    EXPECT_EQ(capacities, (std::vector<int>{4, 8, 16, 32, 64, 128}));
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(((int *)v.items)[i], i);
    // Freeing clears the storage and the count but must keep the element size.
    vekl_vector_free(&v);
    EXPECT_EQ(v.items, nullptr);
    EXPECT_EQ(v.count, 0);
    EXPECT_EQ(v.element_size, (int)sizeof(int));
}

TEST(VeklVector, AppendWithoutElementZeroFills)
{
    struct Item { char bytes[24]; };
    // The storage comes from malloc because vekl_vector_free takes it over at the end. Room for
    // four means the three appends need no growth, so existing memory is reused.
    VeklVector v = {malloc(4 * sizeof(Item)), 4, 0, (int)sizeof(Item)};
    // The fill pattern exposes bytes that an append without an element fails to clear.
    memset(v.items, 0xAB, 4 * sizeof(Item));
    Item one;
    memset(&one, 7, sizeof one);
    ASSERT_EQ(vekl_vector_append(&v, nullptr), 1);
    ASSERT_EQ(vekl_vector_append(&v, &one), 1);
    ASSERT_EQ(vekl_vector_append(&v, nullptr), 1);
    const Item *items = (const Item *)v.items;
    Item zero = {};
    EXPECT_EQ(memcmp(&items[0], &zero, sizeof zero), 0);
    EXPECT_EQ(memcmp(&items[1], &one, sizeof one), 0);
    EXPECT_EQ(memcmp(&items[2], &zero, sizeof zero), 0);
    vekl_vector_free(&v);
}

TEST(VeklVector, FailedGrowthChangesNothing)
{
    char storage[16] = {};
    // Doubling 0x40000000 gives 0x80000000, one more than an int can hold.
    struct Case { int capacity, count, element_size; } cases[] = {
        {0x40000000, 0x40000000, 8},    // doubling overflows the count
        {0x7fffffff, 0x7fffffff, 1},
        {4, 0, 0},                      // no element size
        {4, -1, 4},                     // broken count
    };
    for (auto c : cases) {
        // The items point at a local array of 16 bytes that was never allocated, so a refused
        // append must neither resize, free nor write to it. For the same reason the vector is not
        // freed here.
        VeklVector v = {storage, c.capacity, c.count, c.element_size};
        int element = 5;
        EXPECT_EQ(vekl_vector_append(&v, &element), 0) << c.capacity;
        EXPECT_EQ(v.items, (void *)storage);
        EXPECT_EQ(v.capacity, c.capacity);
        EXPECT_EQ(v.count, c.count);
    }
}

// --- Name pool and loose comparison -------------------------------------------

TEST(VeklNamePool, EqualTextsShareOneCopy)
{
    // Unsorted on purpose, with prefixes of one another and an empty text, so neither order nor a
    // partial match can decide which entry is found.
    const char *texts[] = {"pool m", "pool b", "pool z", "pool a", "pool mm", "", "pool"};
    const char *first[7];
    for (int i = 0; i < 7; i++) {
        char copy[32];
        snprintf(copy, sizeof copy, "%s", texts[i]);
        first[i] = vekl_intern(copy);
        ASSERT_NE(first[i], nullptr);
        EXPECT_NE(first[i], copy);
        // Changing the buffer after interning shows that the pool holds its own copy.
        copy[0] = '!';
        EXPECT_STREQ(first[i], texts[i]);
    }
    // Looking up again after all seven were added, in reverse order, shows that earlier pointers
    // stay valid as the pool grows.
    for (int i = 6; i >= 0; i--) {
        std::string again = texts[i];
        EXPECT_EQ(vekl_intern(again.c_str()), first[i]) << texts[i];
        // Different texts must not share a pointer, so comparing pointers is enough to compare
        // interned names.
        for (int k = 0; k < i; k++)
            EXPECT_NE(first[k], first[i]);
    }
    EXPECT_EQ(vekl_intern(nullptr), nullptr);
}

TEST(VeklNameCompare, IgnoresCaseAndBlankKindsButNotLength)
{
    // want is the exact difference of the first unequal characters after lower-casing and turning
    // '_' and tab into a space. The shorter text ends in 0, so "left" against "L" gives 'e' - 0.
    // Bytes count as unsigned: 0xe9 - 'e' is 132, where a signed char would make it negative.
    struct Case { const char *a, *b; int want; } cases[] = {
        {"Left_Shift", "left shift", 0},
        {"LEFT\tSHIFT", "left_shift", 0},
        {"Escape", "escape", 0},
        {"", "", 0},
        {"left", "L", 'e'},
        {"L", "left", -'e'},
        {"", "a", -'a'},
        {"abc", "abd", -1},
        {"B", "a", 1},
        {"a b", "ab", ' ' - 'b'},
        {"Num_7", "num 8", '7' - '8'},
        {"\xe9", "e", 0xe9 - 'e'},
    };
    for (auto c : cases)
        EXPECT_EQ(vekl_name_compare(c.a, c.b), c.want) << '"' << c.a << "\" vs \"" << c.b << '"';
}

} // namespace

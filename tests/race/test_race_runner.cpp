// The headless runner end to end: a whole race with its results and demo,
// the demo played back, identical runs giving identical bytes, and the exit
// codes for bad arguments, a missing track and the tick limit.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <regex>
#include <string>

#include "tests/support/test_files.h"

namespace {

// Outcome of one child run. The code is the shell's exit status, so a program that can't be found
// shows up as 127, apart from the 0, 1 and 2 the tests expect.
struct RunnerResult {
    int code;
    std::string output;
};

// Runs zelvo-race with its home folder in home.
RunnerResult run_race(const TempDir &home, const std::string &args)
{
    const char *bin = getenv("ZV_BIN_DIR");
    std::string out = home.file("out.txt");
    // The args go to the shell unquoted so that they split into words; a caller passing a path
    // must quote it itself. Stderr is redirected after stdout so that both land in the same file.
    std::string command = "XDG_DATA_HOME='" + home.path + "' '" + (bin ? bin : ".") + "/zelvo-race' " + args +
                          " > '" + out + "' 2>&1";
    int status = system(command.c_str());
    RunnerResult r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.output = read_text(out);
    return r;
}

// Reduces the printed standings to slot numbers in row order: a row "1. slot 2 ... finished" adds
// "2 ". Rows that don't end in "finished" are skipped.
std::string standings_lines(const std::string &output)
{
    std::string lines;
    std::regex row("^ *[0-9]+\\. slot +([0-9]+) .*finished$");
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        std::string line = output.substr(at, end - at);
        std::smatch m;
        if (std::regex_match(line, m, row))
            lines += m[1].str() + " ";
        // A last line without a newline still counts: end is npos, substr stops at the end of the
        // text, and this ends the loop.
        at = end == std::string::npos ? output.size() : end + 1;
    }
    return lines;
}

// The date can differ between two otherwise equal runs, so its digits become "*" before comparing.
std::string masked_results(const TempDir &home)
{
    return std::regex_replace(read_text(home.path + "/Zelvo/results.txt"), std::regex("Date=[0-9]+"), "Date=*");
}

}  // namespace

TEST(RaceRunner, AWholeRaceEndsAndPlaysBack)
{
    TempDir home;
    RunnerResult race = run_race(home, "--rail --riders 3 --laps 1 --seed 11");
    ASSERT_EQ(race.code, 0) << race.output;
    EXPECT_EQ(standings_lines(race.output), "2 1 0 ") << race.output;
    std::string results = masked_results(home);
    // rfind from position 0 returns 0 only if the text starts with this line.
    EXPECT_EQ(results.rfind("Time=0.00|Laps=1|Track=rabbithill|Date=*\r\n", 0), 0u) << results;
    std::string demo = home.path + "/Zelvo/demos/default.zvdemo";
    ASSERT_GT(read_file(demo).size(), 1000u);
    RunnerResult play = run_race(home, "--play '" + demo + "'");
    ASSERT_EQ(play.code, 0) << play.output;
    EXPECT_EQ(standings_lines(play.output), "2 1 0 ") << play.output;
}

TEST(RaceRunner, IdenticalRunsGiveIdenticalBytes)
{
    // Separate homes keep one run's files from reaching its twin.
    TempDir a, b;
    for (const char *args : {"--riders 4 --seed 3 --max-ticks 300", "--rail --riders 2 --laps 1 --seed 9"}) {
        RunnerResult ra = run_race(a, args), rb = run_race(b, args);
        EXPECT_EQ(ra.code, rb.code) << args;
        EXPECT_EQ(read_file(a.path + "/Zelvo/demos/default.zvdemo"), read_file(b.path + "/Zelvo/demos/default.zvdemo"))
            << args;
    }
    EXPECT_EQ(masked_results(a), masked_results(b));
    // Two empty results would also compare equal above.
    EXPECT_FALSE(masked_results(a).empty());
}

TEST(RaceRunner, ExitCodes)
{
    TempDir home;
    // Refused arguments and files give 1; the last row is a valid race stopped by its limit, which
    // gives 2.
    struct Case { const char *args; int code; } cases[] = {
        {"--riders 0", 1},
        {"--riders 41", 1},
        {"--laps two", 1},
        {"--seed", 1},
        {"--fly", 1},
        {"--track nosuchtrack", 1},
        {"--track ../etc", 1},
        {"--play /nonexistent.zvdemo", 1},
        {"--riders 2 --max-ticks 50", 2},
    };
    for (auto c : cases)
        EXPECT_EQ(run_race(home, c.args).code, c.code) << c.args;
}

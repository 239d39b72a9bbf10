// The headless runner plays a demo to the end of its file: a race cut short
// by the tick limit plays back for exactly its recorded steps and exits 0.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>

#include "tests/support/test_files.h"

namespace {

int run_race(const TempDir &home, const std::string &args, std::string *output)
{
    const char *bin = getenv("ZV_BIN_DIR");
    std::string out = home.file("out.txt");
    std::string command = "XDG_DATA_HOME='" + home.path + "' '" + (bin ? bin : ".") + "/zelvo-race' " + args +
                          " > '" + out + "' 2>&1";
    int status = system(command.c_str());
    *output = read_text(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(RunnerPlayback, ADemoCutByTheTickLimitPlaysToItsEndAndExitsZero)
{
    TempDir home;
    std::string out;
    ASSERT_EQ(run_race(home, "--riders 2 --seed 5 --max-ticks 600", &out), 2) << out;
    std::string demo = home.path + "/Zelvo/demos/default.zvdemo";
    EXPECT_EQ(run_race(home, "--play '" + demo + "' --max-ticks 100000", &out), 0) << out;
    // frames 0..600: the step after the last one finds the end
    EXPECT_NE(out.find("steps 601 "), std::string::npos) << out;
}

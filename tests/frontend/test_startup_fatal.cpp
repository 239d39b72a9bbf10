// Running out of memory with the game's window open: the fatal path closes
// the audio and the window (giving the desktop its mode back) before it ends
// the process with code 1.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "frontend/startup.h"
#include "resources/util.h"
#include "tests/platform/test_window_env.h"
#include "tests/support/test_files.h"

TEST(StartupFatal, OutOfMemoryClosesTheFullscreenWindowFirst)
{
    REQUIRE_TEST_DISPLAY();
    TempDir folder;
    ASSERT_FALSE(folder.path.empty());
    std::string log = folder.file("log.txt");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("VEKL_LOGFILE", log.c_str(), 1);
        setenv("VEKL_OPTIONS", "[msgbox:no]", 1);
        startup_register_fatal_hooks();
        main_window = vekl_gl_open("Zelvo", 0, 0, 24 | VEKL_OPEN_FULLSCREEN, 0, 16, 0, 0);
        if (!main_window)
            _exit(3);
        fatal_out_of_memory();
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string text = read_text(log);
    size_t closed = text.find("Window shutdown complete");
    size_t box = text.find("Out of virtual memory");
    ASSERT_NE(closed, std::string::npos) << text;
    ASSERT_NE(box, std::string::npos) << text;
    EXPECT_LT(closed, box);
    EXPECT_LT(text.find("Deleting OpenGL context"), closed);
}

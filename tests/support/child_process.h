// child_process.h — waiting on a program a test started: for a line in its
// log file, and for its exit.

#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "tests/support/test_files.h"

inline double seconds_now()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// The exit code (128 + the signal when killed), or -1 when the program did
// not end in time; *child becomes -1 once it has ended.
inline int wait_child(pid_t *child, double seconds)
{
    double end = seconds_now() + seconds;
    int status;
    while (seconds_now() < end) {
        if (waitpid(*child, &status, WNOHANG) == *child) {
            *child = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        usleep(20000);
    }
    return -1;
}

// 1 once the file holds text, 0 when the time ran out first.
inline bool wait_text(const std::string &path, const char *text, double seconds)
{
    double end = seconds_now() + seconds;
    while (seconds_now() < end) {
        if (read_text(path).find(text) != std::string::npos)
            return true;
        usleep(20000);
    }
    return false;
}

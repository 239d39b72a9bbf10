// vekl_signals.cpp — the process signals the game answers.
//
// SIGINT and SIGTERM only raise a flag: the frame loop sees it and shuts the
// game down in order, so a terminal or a test ends it cleanly and the
// settings are still written. A second one of them ends the process at once.
// SIGPIPE is ignored; a write to a closed pipe fails with an error instead.

#include <signal.h>
#include <string.h>

#include "platform/vekl_display.h"

static volatile sig_atomic_t quit_signal;

static void vekl_on_quit_signal(int number)
{
    (void)number;
    quit_signal = 1;
}

void vekl_catch_quit_signals(void)
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = vekl_on_quit_signal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

int vekl_quit_signalled(void)
{
    return quit_signal;
}

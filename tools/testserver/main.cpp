// main.cpp — zelvo-testserver: the loopback test server from the command line.
//
//   zelvo-testserver [--port N] [--track NAME] [--riders N] [--password TEXT] [--log FILE]
//
// Listens on 127.0.0.1 only and runs until SIGTERM (or SIGINT), then exits 0.
// The track digest it announces is read from "ZELVO_TESTSERVER_DIGEST" (40 hex
// digits) when set; else it is the digest of the track as installed beside
// the program (the game's own data folder), or all zero when it cannot load.

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "resources/util.h"
#include "terrain/track.h"
#include "tools/testserver/testserver.h"

static volatile sig_atomic_t stop_requested;

static void on_signal(int)
{
    stop_requested = 1;
}

static double now_seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

static int usage(void)
{
    fprintf(stderr, "usage: zelvo-testserver [--port N] [--track NAME] [--riders N] "
                    "[--password TEXT] [--log FILE]\n");
    return 2;
}

// The installed track's digest, as the game's track loader computes it.
static int installed_digest(const char *name, uint8_t digest[20])
{
    track_name = util_intern(name);
    int loaded = track_load();
    if (loaded)
        memcpy(digest, track_digest, 20);
    track_free();
    track_name = nullptr;
    return loaded;
}

static void read_digest(const char *track, uint8_t digest[20])
{
    const char *hex = getenv("ZELVO_TESTSERVER_DIGEST");
    memset(digest, 0, 20);
    if (!hex) {
        if (!installed_digest(track, digest))
            fprintf(stderr, "zelvo-testserver: track '%.200s' not installed here, digest zero\n",
                    track);
        return;
    }
    if (strlen(hex) < 40)
        return;
    for (int i = 0; i < 20; i++) {
        unsigned value;
        if (sscanf(hex + 2 * i, "%2x", &value) != 1)
            return;
        digest[i] = (uint8_t)value;
    }
}

int main(int argc, char **argv)
{
    TsConfig config;
    memset(&config, 0, sizeof config);
    config.port = 19800;
    config.track = "rabbithill";
    config.laps = 3;
    config.gate_drop = 13 * 128;
    for (int i = 1; i < argc; i += 2) {
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value)
            return usage();
        if (strcmp(argv[i], "--port") == 0)
            config.port = atoi(value);
        else if (strcmp(argv[i], "--track") == 0)
            config.track = value;
        else if (strcmp(argv[i], "--riders") == 0)
            config.riders = atoi(value);
        else if (strcmp(argv[i], "--password") == 0)
            config.password = value;
        else if (strcmp(argv[i], "--log") == 0)
            config.log_path = value;
        else
            return usage();
    }
    if (config.port < 0 || config.port > 65535)
        return usage();
    read_digest(config.track, config.digest);

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    TestServer *server = ts_create(&config);
    if (!server)
        return 1;
    printf("zelvo-testserver on 127.0.0.1:%d\n", ts_port(server));
    fflush(stdout);
    while (!stop_requested) {
        ts_pump(server, now_seconds());
        struct timespec pause = {0, 2000000};
        nanosleep(&pause, nullptr);
    }
    ts_destroy(server);
    return 0;
}

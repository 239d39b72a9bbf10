// Fuzzes vfs_scanf with the text formats the game's loaders use: every
// format is run over the input from its start until it stops matching.
// Destinations are heap blocks of exactly the size the format allows, so an
// overrun shows at once.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz/fuzz_input.h"
#include "resources/stream.h"

struct Destinations {
    int i[3];
    short h;
    float f[3];
    double d;
    long double ld;
    char *word;    // 64
    char *line;    // 256
    char *chars;   // 4
    int n;
};

// Runs format number k once; returns vfs_scanf's result.
static int run_format(Stream *s, int k, Destinations *d)
{
    switch (k) {
    case 0: return vfs_scanf(s, "%d %d %d\n", &d->i[0], &d->i[1], &d->i[2]);
    case 1: return vfs_scanf(s, "%f %f %f", &d->f[0], &d->f[1], &d->f[2]);
    case 2: return vfs_scanf(s, "%63s", d->word);
    case 3: return vfs_scanf(s, "%255[^\n]\n", d->line);
    case 4: return vfs_scanf(s, "%d %63s", &d->i[0], d->word);
    case 5: return vfs_scanf(s, "%c", d->chars);
    case 6: return vfs_scanf(s, "%n%d%n", &d->n, &d->i[0], &d->n);
    case 7: return vfs_scanf(s, "%i %x %o %hd", &d->i[0], &d->i[1], &d->i[2], &d->h);
    case 8: return vfs_scanf(s, "%lf %Lf", &d->d, &d->ld);
    case 9: return vfs_scanf(s, "ZV05 %d %d %d %d\n", &d->i[0], &d->i[1], &d->i[2], &d->i[0]);
    case 10: return vfs_scanf(s, "%63[^|]|%3c%*[^\n]", d->word, d->chars);
    case 11: return vfs_scanf(s, "%*s %63[a-z0-9_.]%n", d->word, &d->n);
    case 12: return vfs_scanf(s, "%s", d->line);   // refused: no width
    case 13: return vfs_scanf(s, "%5f%3d%2s", &d->f[0], &d->i[0], d->chars);
    default: return -1;
    }
}

enum { FORMAT_COUNT = 14 };

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 16))
        return 0;
    unsigned char *copy = fuzz_padded_copy(data, size);
    Destinations d;
    memset(&d, 0, sizeof d);
    d.word = (char *)malloc(64);
    d.line = (char *)malloc(256);
    d.chars = (char *)malloc(4);
    for (int k = 0; k < FORMAT_COUNT; k++) {
        FILE *file = fuzz_memory_file(copy, size + 1);
        if (!file)
            break;
        Stream stream;
        fuzz_stream_over(&stream, file, (int32_t)size);
        int32_t last = -1;
        for (size_t round = 0; round <= size + 1; round++) {
            int32_t before = stream.position;
            int result = run_format(&stream, k, &d);
            if (stream.position < before || stream.position > (int32_t)size)
                abort();
            if (result <= 0 || stream.position == last)
                break;
            last = stream.position;
        }
        fclose(file);
    }
    free(d.word);
    free(d.line);
    free(d.chars);
    free(copy);
    return 0;
}

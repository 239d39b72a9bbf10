// gen_series.cpp — the starter points series: a short championship on the
// two generated tracks against five numbered robots of the roster. The first
// two events make one round (motos), the third and fourth are rounds of
// their own.

#include <string>

#include "tools/datagen/datagen.h"

// 40 entries: the given leading values, zeros after.
static std::string table(std::initializer_list<int> lead)
{
    std::string t;
    int n = 0;
    for (int v : lead) {
        t += std::to_string(v) + (++n % 20 ? " " : "\n");
    }
    for (; n < 40; n++)
        t += std::string("0") + (n % 20 == 19 ? "\n" : " ");
    return t;
}

static std::string event(const char *name, const char *track, int minutes, int laps, bool closes_round)
{
    std::string e = datagen_text("\"%s\" %s %d %d\n", name, track, minutes, laps);
    e += table({25, 22, 20, 18, 16, 15});
    e += closes_round ? table({50, 40, 32, 26, 22, 20}) : table({});
    return e;
}

void datagen_series(DataSink *sink)
{
    std::string text = "\"Rabbit Hill Cup\"\n5 Novice\n20 21 22 23 24\n4\n";
    text += event("Moto 1", "rabbithill", 0, 3, false);
    text += event("Moto 2", "rabbithill", 0, 3, true);
    text += event("Final", "rabbithill", 0, 5, true);
    text += event("Fox Hollow", "foxhollow", 0, 3, true);
    sink_add_text(sink, "rabbithill.series", text);
}

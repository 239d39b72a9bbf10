// gen_series.cpp — the starter points series: a short championship on the
// starter track against five numbered robots of the roster. The first two
// events make one round (motos), the third is a round of its own.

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

static std::string event(const char *name, int minutes, int laps, bool closes_round)
{
    std::string e = datagen_text("\"%s\" rabbithill %d %d\n", name, minutes, laps);
    e += table({25, 22, 20, 18, 16, 15});
    e += closes_round ? table({50, 40, 32, 26, 22, 20}) : table({});
    return e;
}

void datagen_series(DataSink *sink)
{
    std::string text = "\"Rabbit Hill Cup\"\n5 Novice\n20 21 22 23 24\n3\n";
    text += event("Moto 1", 0, 3, false);
    text += event("Moto 2", 0, 3, true);
    text += event("Final", 0, 5, true);
    sink_add_text(sink, "rabbithill.series", text);
}

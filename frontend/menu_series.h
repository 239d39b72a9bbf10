// menu_series.h — the rules of the series screens, apart from drawing: the
// grid of the next event, the standings rows and their cells.

#pragma once

#include "race/series.h"

struct SeriesRow {
    int rider;        // 0..N, N the player
    int total;
    int last_rank;    // rank in the latest scored round
};

// The lineup (40 entries) of the series' next event.
void menu_series_lineup(const Series *s, int *lineup);
// Higher total first; equal totals by the better latest round rank.
int menu_series_rank_compare(const void *a, const void *b);
// One standings cell of a rider for the round that event close ends.
void menu_series_cell(const Series *s, int close, int rider, char *out, int size);
// Block b of eight rounds: the sorted rows (N + 1) with totals up to its last
// round, the closing event of each of its rounds; *last when no block follows.
int menu_series_block(const Series *s, int block, SeriesRow *rows, int *closes, int *last);
void menu_series_draw_standings(const Series *s);

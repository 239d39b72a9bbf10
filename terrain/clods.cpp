// clods.cpp — thrown dirt clods.
//
// Wheels that spin or slide on a dirt tile throw clods from a fixed pool of
// 2000 kept in two intrusive lists, so throwing and landing never allocate and
// a throw with the pool exhausted is dropped. A clod flies under drag and
// gravity as one of the track's billboards, growing and fading, and vanishes
// when it falls below the ground. With erosion above 0 it digs its dirt out
// where it is thrown and lays it down where it lands.

#include "terrain/clods.h"

#include <math.h>

#include "resources/switches.h"
#include "terrain/ground.h"
#include "terrain/track_objects.h"

static const float STEP_DT = 1.0f / 128.0f;
static const float GRAVITY = 32.0f;   // ft/s^2

RoostClod roost_clods[ROOST_CLODS];
RoostClod *roost_live;
RoostClod *roost_free;

static Billboard *clod_billboard(const RoostClod *c)
{
    if (c->billboard < 0 || c->billboard >= track_billboards.count)
        return nullptr;
    return track_billboard(c->billboard);
}

void roost_reset(void)
{
    roost_live = nullptr;
    roost_free = nullptr;
    for (int i = ROOST_CLODS - 1; i >= 0; i--) {
        RoostClod *c = &roost_clods[i];
        Billboard *b = clod_billboard(c);
        if (b)
            b->texture = 0;
        c->next = roost_free;
        roost_free = c;
    }
}

// 1 once the clods hold no billboards: every track load and free forgets
// them, and the second time would only write the same 2000 values again.
static int roost_forgotten;

void roost_make_billboards(void)
{
    static int indices[ROOST_CLODS];
    track_add_hidden_billboards(ROOST_CLODS, indices);
    int fresh = indices[0] >= 0;
    for (int i = 0; i < ROOST_CLODS; i++) {
        roost_clods[i].billboard = indices[i];
        fresh = fresh && indices[i] == indices[0] + i;
    }
    roost_forgotten = 0;
    if (!fresh) {
        roost_reset();
        return;
    }
    // Every billboard was just added, hidden: only the lists are made, as
    // roost_reset makes them (the free list in pool order).
    for (int i = 0; i < ROOST_CLODS - 1; i++)
        roost_clods[i].next = &roost_clods[i + 1];
    roost_clods[ROOST_CLODS - 1].next = nullptr;
    roost_free = &roost_clods[0];
    roost_live = nullptr;
}

void roost_forget_billboards(void)
{
    if (!roost_forgotten)
        for (RoostClod &c : roost_clods)
            c.billboard = -1;
    roost_forgotten = 1;
    roost_live = nullptr;
    roost_free = nullptr;
}

int roost_spawn(const float position[3], const float velocity[3], float amount, RoostParams *params)
{
    RoostClod *c = roost_free;
    if (!c || !params || !terrain_all_finite(position, 3) || !terrain_all_finite(velocity, 3))
        return 0;
    roost_free = c->next;
    for (int i = 0; i < 3; i++) {
        c->position[i] = position[i];
        c->velocity[i] = velocity[i];
    }
    float carried = fminf(fmaxf(amount, 0.0f), 0.25f) * 1020.0f;   // NaN carries nothing
    c->amount = (uint8_t)(carried > 255 ? 255 : (int)carried);
    c->params = params;
    terrain_deform(terrain, position[0], position[2], -(float)c->amount * erosion / 1020.0f);
    Billboard *b = clod_billboard(c);
    if (b) {
        b->x = position[0];
        b->y = position[1];
        b->z = position[2];
        b->height = params->size;
        b->texture = params->texture;
        b->r = params->r;
        b->g = params->g;
        b->b = params->b;
        b->a = params->a;
    }
    c->next = roost_live;
    roost_live = c;
    return 1;
}

static uint8_t fade(uint8_t value, int8_t change)
{
    int v = value + change;
    return (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Moves one clod; 1 when it has landed. A tile file's drag can make a flight
// blow up (a negative one, or one above 256/s); such a clod ends where it is,
// without laying dirt, as it would never land.
static int clod_step(RoostClod *c)
{
    const RoostParams *p = c->params;
    for (int i = 0; i < 3; i++)
        c->position[i] += c->velocity[i] * STEP_DT;
    float keep = p->drag * STEP_DT;
    for (int i = 0; i < 3; i++)
        c->velocity[i] -= c->velocity[i] * keep;
    c->velocity[1] -= GRAVITY * STEP_DT;
    Billboard *b = clod_billboard(c);
    if (!terrain_all_finite(c->position, 3) || !terrain_all_finite(c->velocity, 3)) {
        if (b)
            b->texture = 0;
        return 1;
    }
    if (b) {
        b->x = c->position[0];
        b->y = c->position[1];
        b->z = c->position[2];
        b->height += p->grow * STEP_DT;
        b->r = fade(b->r, p->fade_r);
        b->g = fade(b->g, p->fade_g);
        b->b = fade(b->b, p->fade_b);
        b->a = fade(b->a, p->fade_a);
    }
    if (c->velocity[1] < 0 && ground_height(terrain, c->position[0], c->position[2]) > c->position[1]) {
        if (b)
            b->texture = 0;
        terrain_deform(terrain, c->position[0], c->position[2], (float)c->amount * erosion / 1020.0f);
        return 1;
    }
    return 0;
}

void roost_update(void)
{
    RoostClod **link = &roost_live;
    while (*link) {
        RoostClod *c = *link;
        if (clod_step(c)) {
            *link = c->next;
            c->next = roost_free;
            roost_free = c;
        } else {
            link = &c->next;
        }
    }
}

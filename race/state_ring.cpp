// state_ring.cpp — the state rings and the interpolation of packed states.
//
// A read walks back from the newest entry to the last one older than the
// asked tick; the entry after it is then the exact or the next newer state.
// Interpolation works field by field on the decoded values and stores them
// back with the packing's own quantisation. The gear, foot-down and crash
// byte is not a quantity: it comes whole from the nearer state.

#include "race/state_ring.h"

#include <math.h>
#include <string.h>

StateRing state_ring;
static bool ring_ready;

static void ring_prepare(void)
{
    if (!ring_ready)
        race_ring_reset();
}

void race_ring_reset(void)
{
    for (int s = 0; s < MAX_RIDERS; s++) {
        state_ring.head[s] = 0;
        for (int i = 0; i < STATE_RING_SIZE; i++)
            state_ring.ticks[s][i] = -1;
    }
    ring_ready = true;
}

void race_ring_push(int slot, int tick, const uint8_t state[PACKED_STATE_SIZE])
{
    if (slot < 0 || slot >= MAX_RIDERS)
        return;
    ring_prepare();
    int head = state_ring.head[slot];
    if (state_ring.ticks[slot][head] == tick)
        return;
    head = (head + 1) % STATE_RING_SIZE;
    state_ring.head[slot] = head;
    state_ring.ticks[slot][head] = tick;
    memcpy(state_ring.states[slot][head], state, PACKED_STATE_SIZE);
}

static void live_state(int slot, uint8_t out[PACKED_STATE_SIZE])
{
    if (bike_slots[slot])
        bike_pack_state(bike_slots[slot], out);
    else
        memset(out, 0, PACKED_STATE_SIZE);
}

void race_ring_state_at(int slot, int t, uint8_t out[PACKED_STATE_SIZE])
{
    if (slot < 0 || slot >= MAX_RIDERS) {
        memset(out, 0, PACKED_STATE_SIZE);
        return;
    }
    ring_prepare();
    const int *ticks = state_ring.ticks[slot];
    int b = state_ring.head[slot], walked = 0;
    while (walked < STATE_RING_SIZE && ticks[b] >= t) {
        b = (b + STATE_RING_SIZE - 1) % STATE_RING_SIZE;
        walked++;
    }
    int c = (b + 1) % STATE_RING_SIZE;
    int d = ticks[b], e = ticks[c];
    const uint8_t(*states)[PACKED_STATE_SIZE] = state_ring.states[slot];
    if (walked == STATE_RING_SIZE || (d == -1 && e == -1))
        live_state(slot, out);
    else if (d == -1 || (e > d && e <= t))
        memcpy(out, states[c], PACKED_STATE_SIZE);   // the oldest, or exact
    else if (e <= d)
        memcpy(out, states[b], PACKED_STATE_SIZE);   // newer than every stored state
    else
        race_state_lerp(out, states[b], states[c], (float)(t - d) / (float)(e - d));
}

static unsigned get_le(const uint8_t *p, int bytes)
{
    unsigned v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

static void put_le(uint8_t *p, int bytes, unsigned v)
{
    for (int i = 0; i < bytes; i++, v >>= 8)
        p[i] = (uint8_t)(v & 0xff);
}

static float clamp01(float v)
{
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// An unsigned fraction of bytes width: positions, rider offsets, engine speed.
static void lerp_fraction(uint8_t *out, const uint8_t *a, const uint8_t *b, int bytes, float f)
{
    float scale = bytes == 3 ? 16777215.0f : 65535.0f;
    float xa = (float)get_le(a, bytes) / scale, xb = (float)get_le(b, bytes) / scale;
    float v = clamp01(xa + (xb - xa) * f);
    put_le(out, bytes, (unsigned)floorf(v * scale));
}

static void lerp_byte(uint8_t *out, uint8_t a, uint8_t b, float f)
{
    float xa = (float)a * (1.0f / 256) * 1.0039216f, xb = (float)b * (1.0f / 256) * 1.0039216f;
    float v = clamp01(xa + (xb - xa) * f);
    *out = (uint8_t)floorf(v * 255);
}

// Four 16-bit components at offset, shortest arc, renormalised.
static void lerp_quaternion(uint8_t *out, const uint8_t *a, const uint8_t *b, float f)
{
    float qa[4], qb[4], q[4], dot = 0, length = 0;
    for (int i = 0; i < 4; i++) {
        qa[i] = (float)get_le(a + 2 * i, 2) / 65535.0f * 2 - 1;
        qb[i] = (float)get_le(b + 2 * i, 2) / 65535.0f * 2 - 1;
        dot += qa[i] * qb[i];
    }
    for (int i = 0; i < 4; i++) {
        if (dot < 0)
            qa[i] = -qa[i];
        q[i] = qa[i] + (qb[i] - qa[i]) * f;
        length += q[i] * q[i];
    }
    float inv = length > 0 ? 1 / sqrtf(length) : 0;
    for (int i = 0; i < 4; i++) {
        float v = q[i] * inv;
        v = v < -1 ? -1 : v > 1 ? 1 : v;
        put_le(out + 2 * i, 2, (unsigned)floorf((v + 1) * 0.5f * 65535));
    }
}

// Wheel angles in turns: at most 1/8 turn backwards or 7/8 forwards.
static void lerp_wheel(uint8_t *out, uint8_t a, uint8_t b, float f)
{
    float wa = (float)a / 255, wb = (float)b / 255;
    if (wb < wa - 0.125f)
        wa -= 1;
    else if (wb > wa + 1 - 0.125f)
        wb -= 1;
    float v = wa + (wb - wa) * f;
    if (v < 0)
        v += 1;
    *out = (uint8_t)floorf(clamp01(v) * 255);
}

void race_state_lerp(uint8_t out[PACKED_STATE_SIZE], const uint8_t *a, const uint8_t *b, float f)
{
    if (!(f >= 0))
        f = 0;   // also NaN
    if (f > 1)
        f = 1;
    for (int i = 0; i < 3; i++)
        lerp_fraction(out + 3 * i, a + 3 * i, b + 3 * i, 3, f);
    lerp_quaternion(out + 9, a + 9, b + 9, f);
    for (int i = 17; i <= 19; i++)
        lerp_byte(out + i, a[i], b[i], f);
    for (int i = 0; i < 3; i++)
        lerp_fraction(out + 20 + 2 * i, a + 20 + 2 * i, b + 20 + 2 * i, 2, f);
    lerp_quaternion(out + 26, a + 26, b + 26, f);
    lerp_wheel(out + 34, a[34], b[34], f);
    lerp_wheel(out + 35, a[35], b[35], f);
    out[36] = f < 0.5f ? a[36] : b[36];
    lerp_fraction(out + 37, a + 37, b + 37, 2, f);
}

// digest.cpp — RIPEMD-160 and the MT19937 random generator.
//
// RIPEMD-160 names data whose identity matters: the base archive, a track's
// files (client and server must race on the same bytes) and the password
// proof. Its 80 steps per line are written out, so every message word index
// and rotation is a constant and the five working words stay in registers.
//
// MT19937 is the game's one reproducible random source: every session start
// seeds it with the race tick, so a recorded race replays the same draws.
// It regenerates one state word per draw, which gives the reference sequence.

#include "resources/digest.h"

#include <string.h>

// Two independent tools share this code: a streaming hash and a random generator. A hash runs
// through a caller-owned context: init sets the start values, update feeds any number of pieces
// and compresses each full 64-byte block, and final pads, compresses the rest and leaves 20 bytes
// in the context's digest, ready for the hex compare and print functions. The generator keeps its
// state in file-level variables, so all callers draw from one sequence, and a draw anywhere moves
// it on for everyone. It needs seeding before the first draw, since an all-zero state yields only
// zeros.
enum {
    RIPEMD160_BLOCK = 64,
    // The count takes eight bytes, so padding has to stop at 64 - 8 = 56.
    RIPEMD160_LENGTH_AT = 56,   // where the bit count goes in the last block
    MT_WORDS = 624,
    MT_SHIFT = 397,
};

static uint32_t mt_state[MT_WORDS];   // all zero until seeded
// The word the next draw regenerates. It reaches 624 after seeding and after the last word, and
// the next draw wraps it to 0.
static int mt_index;

// ---- RIPEMD-160

static inline uint32_t rol32(uint32_t x, int n)
{
    // n must stay within 1 to 31, because a shift by 32 is undefined. The steps here use 5 to 15.
    return (x << n) | (x >> (32 - n));
}

static inline uint32_t load_le32(const unsigned char *p)
{
    // Reading byte by byte gives the same word on any host and needs no alignment: 01 02 03 04
    // becomes 0x04030201. The casts come before the shifts so that a high top byte never lands in
    // the sign bit of an int.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static inline void store_le32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

#define RMD_F1(x, y, z) ((x) ^ (y) ^ (z))
// A bitwise choice: where x has a 1 the bit comes from y, elsewhere from z. RMD_F4 does the same
// with z choosing between x and y.
#define RMD_F2(x, y, z) ((((y) ^ (z)) & (x)) ^ (z))   // (x & y) | (~x & z)
#define RMD_F3(x, y, z) (((x) | ~(y)) ^ (z))
#define RMD_F4(x, y, z) ((((x) ^ (y)) & (z)) ^ (y))   // (x & z) | (y & ~z)
#define RMD_F5(x, y, z) ((x) ^ ((y) | ~(z)))

// One step; the caller rotates the roles of the five words between steps.
#define RMD_STEP(f, k, a, b, c, d, e, w, s) \
    do {                                    \
        (a) += f(b, c, d) + (w) + (k);      \
        (a) = rol32((a), (s)) + (e);        \
        (c) = rol32((c), 10);               \
    } while (0)

// A step writes only two words, its a and its c. The others keep their values, and the shift of
// roles is done by the argument order of the next call.
#define L1(a, b, c, d, e, w, s) RMD_STEP(RMD_F1, 0x00000000u, a, b, c, d, e, w, s)
#define L2(a, b, c, d, e, w, s) RMD_STEP(RMD_F2, 0x5A827999u, a, b, c, d, e, w, s)
#define L3(a, b, c, d, e, w, s) RMD_STEP(RMD_F3, 0x6ED9EBA1u, a, b, c, d, e, w, s)
#define L4(a, b, c, d, e, w, s) RMD_STEP(RMD_F4, 0x8F1BBCDCu, a, b, c, d, e, w, s)
#define L5(a, b, c, d, e, w, s) RMD_STEP(RMD_F5, 0xA953FD4Eu, a, b, c, d, e, w, s)
// The right line takes the five functions in the opposite order, from RMD_F5 down to RMD_F1, with
// its own constants.
#define R1(a, b, c, d, e, w, s) RMD_STEP(RMD_F5, 0x50A28BE6u, a, b, c, d, e, w, s)
#define R2(a, b, c, d, e, w, s) RMD_STEP(RMD_F4, 0x5C4DD124u, a, b, c, d, e, w, s)
#define R3(a, b, c, d, e, w, s) RMD_STEP(RMD_F3, 0x6D703EF3u, a, b, c, d, e, w, s)
#define R4(a, b, c, d, e, w, s) RMD_STEP(RMD_F2, 0x7A6D76E9u, a, b, c, d, e, w, s)
#define R5(a, b, c, d, e, w, s) RMD_STEP(RMD_F1, 0x00000000u, a, b, c, d, e, w, s)

// Mixes one 64-byte block into the five state words. Two lines of 80 steps read the same message
// words in different orders and meet only in the final sums. The block may be the caller's own
// memory, and it is only read.
static void ripemd160_compress(uint32_t state[5], const unsigned char *block)
{
    uint32_t x[16];
    for (int i = 0; i < 16; i++)
        x[i] = load_le32(block + 4 * i);

    uint32_t al = state[0], bl = state[1], cl = state[2], dl = state[3], el = state[4];
    uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;

    // left line, round 1
    L1(al, bl, cl, dl, el, x[ 0], 11);
    // The word just written, al, moves to the second place and el becomes the next one to be
    // written. Every later call shifts the names by one place in the same way.
    L1(el, al, bl, cl, dl, x[ 1], 14);
    L1(dl, el, al, bl, cl, x[ 2], 15);
    L1(cl, dl, el, al, bl, x[ 3], 12);
    L1(bl, cl, dl, el, al, x[ 4],  5);
    L1(al, bl, cl, dl, el, x[ 5],  8);
    L1(el, al, bl, cl, dl, x[ 6],  7);
    L1(dl, el, al, bl, cl, x[ 7],  9);
    L1(cl, dl, el, al, bl, x[ 8], 11);
    L1(bl, cl, dl, el, al, x[ 9], 13);
    L1(al, bl, cl, dl, el, x[10], 14);
    L1(el, al, bl, cl, dl, x[11], 15);
    L1(dl, el, al, bl, cl, x[12],  6);
    L1(cl, dl, el, al, bl, x[13],  7);
    L1(bl, cl, dl, el, al, x[14],  9);
    L1(al, bl, cl, dl, el, x[15],  8);
    // left line, round 2
    L2(el, al, bl, cl, dl, x[ 7],  7);
    // Sixteen steps over five roles leave a remainder of one, so each round opens one role further
    // on: round 1 with al, round 2 with el, round 3 with dl. After 80 steps the names are back in
    // their starting roles, which the final sums depend on.
    L2(dl, el, al, bl, cl, x[ 4],  6);
    L2(cl, dl, el, al, bl, x[13],  8);
    L2(bl, cl, dl, el, al, x[ 1], 13);
    L2(al, bl, cl, dl, el, x[10], 11);
    L2(el, al, bl, cl, dl, x[ 6],  9);
    L2(dl, el, al, bl, cl, x[15],  7);
    L2(cl, dl, el, al, bl, x[ 3], 15);
    L2(bl, cl, dl, el, al, x[12],  7);
    L2(al, bl, cl, dl, el, x[ 0], 12);
    L2(el, al, bl, cl, dl, x[ 9], 15);
    L2(dl, el, al, bl, cl, x[ 5],  9);
    L2(cl, dl, el, al, bl, x[ 2], 11);
    L2(bl, cl, dl, el, al, x[14],  7);
    L2(al, bl, cl, dl, el, x[11], 13);
    L2(el, al, bl, cl, dl, x[ 8], 12);
    // left line, round 3
    L3(dl, el, al, bl, cl, x[ 3], 11);
    L3(cl, dl, el, al, bl, x[10], 13);
    L3(bl, cl, dl, el, al, x[14],  6);
    L3(al, bl, cl, dl, el, x[ 4],  7);
    L3(el, al, bl, cl, dl, x[ 9], 14);
    L3(dl, el, al, bl, cl, x[15],  9);
    L3(cl, dl, el, al, bl, x[ 8], 13);
    L3(bl, cl, dl, el, al, x[ 1], 15);
    L3(al, bl, cl, dl, el, x[ 2], 14);
    L3(el, al, bl, cl, dl, x[ 7],  8);
    L3(dl, el, al, bl, cl, x[ 0], 13);
    L3(cl, dl, el, al, bl, x[ 6],  6);
    L3(bl, cl, dl, el, al, x[13],  5);
    L3(al, bl, cl, dl, el, x[11], 12);
    L3(el, al, bl, cl, dl, x[ 5],  7);
    L3(dl, el, al, bl, cl, x[12],  5);
    // left line, round 4
    L4(cl, dl, el, al, bl, x[ 1], 11);
    L4(bl, cl, dl, el, al, x[ 9], 12);
    L4(al, bl, cl, dl, el, x[11], 14);
    L4(el, al, bl, cl, dl, x[10], 15);
    L4(dl, el, al, bl, cl, x[ 0], 14);
    L4(cl, dl, el, al, bl, x[ 8], 15);
    L4(bl, cl, dl, el, al, x[12],  9);
    L4(al, bl, cl, dl, el, x[ 4],  8);
    L4(el, al, bl, cl, dl, x[13],  9);
    L4(dl, el, al, bl, cl, x[ 3], 14);
    L4(cl, dl, el, al, bl, x[ 7],  5);
    L4(bl, cl, dl, el, al, x[15],  6);
    L4(al, bl, cl, dl, el, x[14],  8);
    L4(el, al, bl, cl, dl, x[ 5],  6);
    L4(dl, el, al, bl, cl, x[ 6],  5);
    L4(cl, dl, el, al, bl, x[ 2], 12);
    // left line, round 5
    L5(bl, cl, dl, el, al, x[ 4],  9);
    L5(al, bl, cl, dl, el, x[ 0], 15);
    L5(el, al, bl, cl, dl, x[ 5],  5);
    L5(dl, el, al, bl, cl, x[ 9], 11);
    L5(cl, dl, el, al, bl, x[ 7],  6);
    L5(bl, cl, dl, el, al, x[12],  8);
    L5(al, bl, cl, dl, el, x[ 2], 13);
    L5(el, al, bl, cl, dl, x[10], 12);
    L5(dl, el, al, bl, cl, x[14],  5);
    L5(cl, dl, el, al, bl, x[ 1], 12);
    L5(bl, cl, dl, el, al, x[ 3], 13);
    L5(al, bl, cl, dl, el, x[ 8], 14);
    L5(el, al, bl, cl, dl, x[11], 11);
    L5(dl, el, al, bl, cl, x[ 6],  8);
    L5(cl, dl, el, al, bl, x[15],  5);
    L5(bl, cl, dl, el, al, x[13],  6);
    // right line, round 1
    R1(ar, br, cr, dr, er, x[ 5],  8);
    // In this round each word index is the previous one plus 9, modulo 16: 5, 14, 7, 0, 9 and so
    // on, so each of the 16 words is used once.
    R1(er, ar, br, cr, dr, x[14],  9);
    R1(dr, er, ar, br, cr, x[ 7],  9);
    R1(cr, dr, er, ar, br, x[ 0], 11);
    R1(br, cr, dr, er, ar, x[ 9], 13);
    R1(ar, br, cr, dr, er, x[ 2], 15);
    R1(er, ar, br, cr, dr, x[11], 15);
    R1(dr, er, ar, br, cr, x[ 4],  5);
    R1(cr, dr, er, ar, br, x[13],  7);
    R1(br, cr, dr, er, ar, x[ 6],  7);
    R1(ar, br, cr, dr, er, x[15],  8);
    R1(er, ar, br, cr, dr, x[ 8], 11);
    R1(dr, er, ar, br, cr, x[ 1], 14);
    R1(cr, dr, er, ar, br, x[10], 14);
    R1(br, cr, dr, er, ar, x[ 3], 12);
    R1(ar, br, cr, dr, er, x[12],  6);
    // right line, round 2
    R2(er, ar, br, cr, dr, x[ 6],  9);
    R2(dr, er, ar, br, cr, x[11], 13);
    R2(cr, dr, er, ar, br, x[ 3], 15);
    R2(br, cr, dr, er, ar, x[ 7],  7);
    R2(ar, br, cr, dr, er, x[ 0], 12);
    R2(er, ar, br, cr, dr, x[13],  8);
    R2(dr, er, ar, br, cr, x[ 5],  9);
    R2(cr, dr, er, ar, br, x[10], 11);
    R2(br, cr, dr, er, ar, x[14],  7);
    R2(ar, br, cr, dr, er, x[15],  7);
    R2(er, ar, br, cr, dr, x[ 8], 12);
    R2(dr, er, ar, br, cr, x[12],  7);
    R2(cr, dr, er, ar, br, x[ 4],  6);
    R2(br, cr, dr, er, ar, x[ 9], 15);
    R2(ar, br, cr, dr, er, x[ 1], 13);
    R2(er, ar, br, cr, dr, x[ 2], 11);
    // right line, round 3
    R3(dr, er, ar, br, cr, x[15],  9);
    R3(cr, dr, er, ar, br, x[ 5],  7);
    R3(br, cr, dr, er, ar, x[ 1], 15);
    R3(ar, br, cr, dr, er, x[ 3], 11);
    R3(er, ar, br, cr, dr, x[ 7],  8);
    R3(dr, er, ar, br, cr, x[14],  6);
    R3(cr, dr, er, ar, br, x[ 6],  6);
    R3(br, cr, dr, er, ar, x[ 9], 14);
    R3(ar, br, cr, dr, er, x[11], 12);
    R3(er, ar, br, cr, dr, x[ 8], 13);
    R3(dr, er, ar, br, cr, x[12],  5);
    R3(cr, dr, er, ar, br, x[ 2], 14);
    R3(br, cr, dr, er, ar, x[10], 13);
    R3(ar, br, cr, dr, er, x[ 0], 13);
    R3(er, ar, br, cr, dr, x[ 4],  7);
    R3(dr, er, ar, br, cr, x[13],  5);
    // right line, round 4
    R4(cr, dr, er, ar, br, x[ 8], 15);
    R4(br, cr, dr, er, ar, x[ 6],  5);
    R4(ar, br, cr, dr, er, x[ 4],  8);
    R4(er, ar, br, cr, dr, x[ 1], 11);
    R4(dr, er, ar, br, cr, x[ 3], 14);
    R4(cr, dr, er, ar, br, x[11], 14);
    R4(br, cr, dr, er, ar, x[15],  6);
    R4(ar, br, cr, dr, er, x[ 0], 14);
    R4(er, ar, br, cr, dr, x[ 5],  6);
    R4(dr, er, ar, br, cr, x[12],  9);
    R4(cr, dr, er, ar, br, x[ 2], 12);
    R4(br, cr, dr, er, ar, x[13],  9);
    R4(ar, br, cr, dr, er, x[ 9], 12);
    R4(er, ar, br, cr, dr, x[ 7],  5);
    R4(dr, er, ar, br, cr, x[10], 15);
    R4(cr, dr, er, ar, br, x[14],  8);
    // right line, round 5
    R5(br, cr, dr, er, ar, x[12],  8);
    R5(ar, br, cr, dr, er, x[15],  5);
    R5(er, ar, br, cr, dr, x[10], 12);
    R5(dr, er, ar, br, cr, x[ 4],  9);
    R5(cr, dr, er, ar, br, x[ 1], 12);
    R5(br, cr, dr, er, ar, x[ 5],  5);
    R5(ar, br, cr, dr, er, x[ 8], 14);
    R5(er, ar, br, cr, dr, x[ 7],  6);
    R5(dr, er, ar, br, cr, x[ 6],  8);
    R5(cr, dr, er, ar, br, x[ 2], 13);
    R5(br, cr, dr, er, ar, x[13],  6);
    R5(ar, br, cr, dr, er, x[14],  5);
    R5(er, ar, br, cr, dr, x[ 0], 15);
    R5(dr, er, ar, br, cr, x[ 3], 13);
    R5(cr, dr, er, ar, br, x[ 9], 11);
    R5(br, cr, dr, er, ar, x[11], 11);

    // Each new word adds an old state word, a left word and a right word, each taken one position
    // further round. The new state[0] waits in t because the old one is still needed for state[4].
    uint32_t t = state[1] + cl + dr;
    state[1] = state[2] + dl + er;
    state[2] = state[3] + el + ar;
    state[3] = state[4] + al + br;
    state[4] = state[0] + bl + cr;
    state[0] = t;
}

// Needed before the first update and again before a context is reused. The block buffer is left as
// it is, since a fill of 0 means none of its bytes count.
void ripemd160_init(Ripemd160 *ctx)
{
    ctx->state[0] = 0x67452301u;
    ctx->state[1] = 0xEFCDAB89u;
    ctx->state[2] = 0x98BADCFEu;
    ctx->state[3] = 0x10325476u;
    ctx->state[4] = 0xC3D2E1F0u;
    memset(ctx->digest, 0, sizeof ctx->digest);
    ctx->bytes_low = 0;
    ctx->bytes_high = 0;
    ctx->fill = 0;
}

static void ripemd160_count(Ripemd160 *ctx, size_t length)
{
    // Joining the halves lets the carry through: a low half of 0xFFFFFFF0 plus 0x20 bytes gives a
    // low half of 0x10 and raises the high half by one.
    uint64_t total = ((uint64_t)ctx->bytes_high << 32 | ctx->bytes_low) + (uint64_t)length;
    ctx->bytes_low = (uint32_t)total;
    ctx->bytes_high = (uint32_t)(total >> 32);
}

void ripemd160_update(Ripemd160 *ctx, const void *bytes, size_t length)
{
    const unsigned char *in = (const unsigned char *)bytes;
    // Leaving here keeps a null pointer with length 0 away from memcpy.
    if (length == 0)
        return;
    ripemd160_count(ctx, length);

    // Tops up a block begun by an earlier call. With 60 bytes waiting and 100 arriving, 4 complete
    // the block, 64 are compressed directly and 32 are kept for later.
    if (ctx->fill) {
        size_t room = RIPEMD160_BLOCK - ctx->fill;
        size_t take = length < room ? length : room;
        memcpy(ctx->block + ctx->fill, in, take);
        ctx->fill += (uint32_t)take;
        in += take;
        length -= take;
        // The input is used up and the block is still short. Going on would reset fill to 0 below
        // and lose the waiting bytes.
        if (ctx->fill < RIPEMD160_BLOCK)
            return;
        ripemd160_compress(ctx->state, ctx->block);
        ctx->fill = 0;
    }
    for (; length >= RIPEMD160_BLOCK; in += RIPEMD160_BLOCK, length -= RIPEMD160_BLOCK)
        ripemd160_compress(ctx->state, in);
    // Fewer than 64 bytes remain, so fill is at most 63 between calls. The final step relies on
    // that for its padding byte.
    memcpy(ctx->block, in, length);
    ctx->fill = (uint32_t)length;
}

// Ends the message. The padding is mixed into the state, so the context needs a new init before it
// can hash anything else.
void ripemd160_final(Ripemd160 *ctx)
{
    // Bytes times eight, with the three bits that leave the low half moved to the high one:
    // 0x20000000 bytes give low 0 and high 1. Padding bypasses update, so only message bytes are
    // counted.
    uint32_t bits_low = ctx->bytes_low << 3;
    uint32_t bits_high = ctx->bytes_high << 3 | ctx->bytes_low >> 29;

    size_t fill = ctx->fill;
    ctx->block[fill++] = 0x80;
    // With 55 message bytes fill is now 56 and the count still fits. With 56 it is 57, so this
    // block is zeroed to its end and compressed, and the count goes into an extra one.
    if (fill > RIPEMD160_LENGTH_AT) {
        memset(ctx->block + fill, 0, RIPEMD160_BLOCK - fill);
        ripemd160_compress(ctx->state, ctx->block);
        fill = 0;
    }
    memset(ctx->block + fill, 0, RIPEMD160_LENGTH_AT - fill);
    store_le32(ctx->block + RIPEMD160_LENGTH_AT, bits_low);
    store_le32(ctx->block + RIPEMD160_LENGTH_AT + 4, bits_high);
    ripemd160_compress(ctx->state, ctx->block);
    ctx->fill = 0;

    for (int i = 0; i < 5; i++)
        store_le32(ctx->digest + 4 * i, ctx->state[i]);
}

// 0..15, or -1 for anything that is not a hexadecimal digit.
static int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Accepts both letter cases and returns 0 for a null argument or at the first difference. Only the
// first 40 characters are read.
int ripemd160_matches_hex(const char *hex, const unsigned char digest[20])
{
    if (!hex || !digest)
        return 0;
    for (int i = 0; i < 20; i++) {
        // A terminator is not a digit, so a short text stops before it.
        int high = hex_value(hex[2 * i]);
        if (high < 0)
            return 0;
        int low = hex_value(hex[2 * i + 1]);
        // The sign test comes first because -1 would turn the combined value into -1. For "4f" the
        // value is 4 * 16 + 15 = 79.
        if (low < 0 || (high << 4 | low) != digest[i])
            return 0;
    }
    return 1;
}

// Writes 40 lower-case digits and a terminator, so hex needs 41 bytes. The high half of a byte
// comes first: 0xA7 becomes "a7".
void ripemd160_to_hex(const unsigned char digest[20], char hex[41])
{
    static const char DIGITS[] = "0123456789abcdef";
    for (int i = 0; i < 20; i++) {
        hex[2 * i] = DIGITS[digest[i] >> 4];
        hex[2 * i + 1] = DIGITS[digest[i] & 15];
    }
    hex[40] = 0;
}

// ---- MT19937

void mt_seed(uint32_t seed)
{
    mt_state[0] = seed;
    // Each word depends on the one before it, so the order matters. Adding i keeps a seed of 0
    // usable: word 1 is then 1.
    for (uint32_t i = 1; i < MT_WORDS; i++)
        mt_state[i] = 1812433253u * (mt_state[i - 1] ^ (mt_state[i - 1] >> 30)) + i;
    mt_index = MT_WORDS;
}

uint32_t mt_next(void)
{
    if (mt_index >= MT_WORDS || mt_index < 0)
        mt_index = 0;
    int i = mt_index;
    int next = i + 1 < MT_WORDS ? i + 1 : 0;
    // Wraps without a division: from i = 227 on, 227 + 397 = 624 becomes 0. Those low words were
    // already renewed in this pass, and the sequence depends on reading their new values.
    int far = i + MT_SHIFT < MT_WORDS ? i + MT_SHIFT : i + MT_SHIFT - MT_WORDS;
    uint32_t y = (mt_state[i] & 0x80000000u) | (mt_state[next] & 0x7fffffffu);
    // The shift drops the lowest bit of y, and that bit decides whether the constant is mixed in.
    mt_state[i] = mt_state[far] ^ (y >> 1) ^ ((y & 1) ? 0x9908B0DFu : 0u);
    mt_index = i + 1;

    // The scrambling below works on a copy. The stored word must stay as it is, because later
    // draws build on it.
    y = mt_state[i];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

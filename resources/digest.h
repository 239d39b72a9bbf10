// digest.h — RIPEMD-160 and the MT19937 random generator.

#pragma once

#include <stddef.h>
#include <stdint.h>

struct Ripemd160 {
    uint32_t state[5];
    unsigned char digest[20];
    uint32_t bytes_low, bytes_high;
    unsigned char block[64];
    uint32_t fill;
};

void ripemd160_init(Ripemd160 *ctx);
void ripemd160_update(Ripemd160 *ctx, const void *bytes, size_t length);
void ripemd160_final(Ripemd160 *ctx);
// 1 when the 40 hex digits (either case) spell digest.
int ripemd160_matches_hex(const char *hex, const unsigned char digest[20]);
// Writes 40 lower-case digits and a terminator.
void ripemd160_to_hex(const unsigned char digest[20], char hex[41]);

void mt_seed(uint32_t seed);
uint32_t mt_next(void);

// digest.h — RIPEMD-160 and the MT19937 random generator.

#pragma once

#include <stddef.h>
#include <stdint.h>

// A context belongs to its user, usually a local variable.
struct Ripemd160 {
    uint32_t state[5];
    unsigned char digest[20];         // written by ripemd160_final
    uint32_t bytes_low, bytes_high;   // 64-bit count of bytes added
    unsigned char block[64];
    uint32_t fill;                    // bytes waiting in block
};

void ripemd160_init(Ripemd160 *ctx);
// Any length, any number of calls.
void ripemd160_update(Ripemd160 *ctx, const void *bytes, size_t length);
void ripemd160_final(Ripemd160 *ctx);
// 1 when the first 40 characters are hex digits (either case) that spell
// digest; 0 for anything else, a short text included.
int ripemd160_matches_hex(const char *hex, const unsigned char digest[20]);
// Writes 40 lower-case digits and a terminator.
void ripemd160_to_hex(const unsigned char digest[20], char hex[41]);

// One generator shared by all its users in call order. Before the first
// mt_seed the state is all zero and every draw is 0.
void mt_seed(uint32_t seed);
uint32_t mt_next(void);

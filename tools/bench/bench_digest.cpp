// Digest and random-number speed against the usual references.
//
// RIPEMD-160 hashes the same 64 MiB of pseudo-random bytes as OpenSSL's
// RIPEMD160 (through EVP; the legacy provider is loaded when the default one
// lacks it); both digests are compared once before timing. mt_next draws
// against std::mt19937, 1 Mi numbers per iteration.

#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <string.h>

#include <random>
#include <vector>

#include "resources/digest.h"

namespace {

// 64 MiB is 67,108,864 bytes, a multiple of 4, which the four-byte writes in digest_data rely on
// to end exactly at the end of the buffer.
const size_t DIGEST_DATA_SIZE = 64u << 20;
const int DRAWS_PER_ITERATION = 1 << 20;

// Filled on the first call and kept until exit, so both digest benchmarks and the comparison hash
// the same bytes. The fixed seed 7 gives the same bytes on every run.
const std::vector<unsigned char> &digest_data()
{
    static std::vector<unsigned char> data = [] {
        std::vector<unsigned char> bytes(DIGEST_DATA_SIZE);
        std::mt19937 random(7);
        for (size_t i = 0; i < bytes.size(); i += 4) {
            uint32_t word = (uint32_t)random();
            memcpy(&bytes[i], &word, 4);
        }
        return bytes;
    }();
    return data;
}

// The lookup runs once and its result is kept, a null included, so a failed fetch is not tried
// again.
const EVP_MD *openssl_ripemd160()
{
    static const EVP_MD *md = [] {
        EVP_MD *found = EVP_MD_fetch(nullptr, "RIPEMD160", nullptr);
        // Once a provider is loaded by name, OpenSSL no longer brings in the default one by
        // itself, so it is loaded by name too. If legacy does not load, the rest is skipped and
        // the result stays null.
        if (!found && OSSL_PROVIDER_load(nullptr, "legacy") && OSSL_PROVIDER_load(nullptr, "default"))
            found = EVP_MD_fetch(nullptr, "RIPEMD160", nullptr);
        return found;
    }();
    return md;
}

void zelvo_digest(const std::vector<unsigned char> &data, unsigned char out[20])
{
    Ripemd160 ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, data.data(), data.size());
    ripemd160_final(&ctx);
    memcpy(out, ctx.digest, 20);
}

bool openssl_digest(const std::vector<unsigned char> &data, unsigned char out[20])
{
    unsigned int length = 0;
    // RIPEMD-160 gives 160 bits, so any length but 20 counts as failure; digest_check can then
    // compare all 20 bytes.
    return EVP_Digest(data.data(), data.size(), out, &length, openssl_ripemd160(), nullptr) == 1 &&
           length == 20;
}

// Empty when both agree, else why not.
const char *digest_check()
{
    // Must come before openssl_digest, which hands this pointer to EVP_Digest.
    if (!openssl_ripemd160())
        return "OpenSSL has no RIPEMD160";
    unsigned char ours[20], theirs[20];
    zelvo_digest(digest_data(), ours);
    if (!openssl_digest(digest_data(), theirs))
        return "OpenSSL digest failed";
    return memcmp(ours, theirs, 20) == 0 ? "" : "digests differ";
}

void BM_Ripemd160_Zelvo(benchmark::State &state)
{
    // Fetched before the loop, so that generating the data is not timed.
    const std::vector<unsigned char> &data = digest_data();
    unsigned char out[20];
    for (auto _ : state) {
        zelvo_digest(data, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}
BENCHMARK(BM_Ripemd160_Zelvo)->Unit(benchmark::kMillisecond);

void BM_Ripemd160_OpenSSL(benchmark::State &state)
{
    // Runs outside the timed loop. A non-empty text skips the benchmark, so no speed is reported
    // for a digest that disagrees.
    const char *why = digest_check();
    if (*why) {
        state.SkipWithError(why);
        return;
    }
    const std::vector<unsigned char> &data = digest_data();
    unsigned char out[20];
    for (auto _ : state) {
        openssl_digest(data, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}
BENCHMARK(BM_Ripemd160_OpenSSL)->Unit(benchmark::kMillisecond);

void BM_Mt19937_Zelvo(benchmark::State &state)
{
    // The generator takes no state argument, so it is seeded here, once, with the same 5489 as
    // BM_Mt19937_Std; the sequence runs on from one iteration to the next.
    mt_seed(5489);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (int i = 0; i < DRAWS_PER_ITERATION; i++)
            sum += mt_next();
        // The sum wraps modulo 2^32, which is harmless: it only keeps the draws from being
        // optimized away.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * DRAWS_PER_ITERATION);
}
BENCHMARK(BM_Mt19937_Zelvo)->Unit(benchmark::kMicrosecond);

void BM_Mt19937_Std(benchmark::State &state)
{
    std::mt19937 random(5489);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (int i = 0; i < DRAWS_PER_ITERATION; i++)
            sum += (uint32_t)random();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * DRAWS_PER_ITERATION);
}
BENCHMARK(BM_Mt19937_Std)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

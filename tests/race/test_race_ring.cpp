// State rings: exact, nearest and interpolated reads, the live fall-back,
// wrapping, and the field rules of the interpolation.

#include <gtest/gtest.h>
#include <string.h>

#include <array>

#include "bike/bike_state.h"
#include "race/state_ring.h"
#include "tests/race/race_fixture.h"

namespace {

typedef std::array<uint8_t, PACKED_STATE_SIZE> State;

// A state whose position x field holds value and whose other bytes are fixed.
State state_x(unsigned value)
{
    State s;
    s.fill(0x80);
    s[0] = value & 0xff, s[1] = value >> 8 & 0xff, s[2] = value >> 16 & 0xff;
    return s;
}

unsigned x_of(const uint8_t *s)
{
    return s[0] | s[1] << 8 | s[2] << 16;
}

struct RingFixture : ::testing::Test {
    void SetUp() override
    {
        race_reset_state();
        race_ring_reset();
    }
    void TearDown() override { race_reset_state(); }
};

}  // namespace

TEST_F(RingFixture, ExactNearestAndInterpolatedReads)
{
    race_ring_push(3, 100, state_x(1000000).data());
    race_ring_push(3, 104, state_x(2000000).data());
    race_ring_push(3, 108, state_x(4000000).data());
    struct Case { int tick; unsigned want; } cases[] = {
        {106, 3000000}, {104, 2000000}, {50, 1000000}, {200, 4000000}, {108, 4000000}, {100, 1000000},
    };
    for (auto c : cases) {
        uint8_t out[PACKED_STATE_SIZE];
        race_ring_state_at(3, c.tick, out);
        EXPECT_NEAR((double)x_of(out), (double)c.want, 2) << c.tick;
    }
}

TEST_F(RingFixture, AnEmptyRingGivesTheLiveBikeOrZeros)
{
    uint8_t out[PACKED_STATE_SIZE], live[PACKED_STATE_SIZE], zeros[PACKED_STATE_SIZE] = {};
    race_ring_state_at(5, 10, out);
    EXPECT_EQ(memcmp(out, zeros, sizeof out), 0);
    GateCourse course({0}, {1, 0});
    Bike *bike = course.add_bike(5);
    bike_translate(bike, 200, 3, 300);
    bike_pack_state(bike, live);
    race_ring_state_at(5, 10, out);
    EXPECT_EQ(memcmp(out, live, sizeof out), 0);
    // a full ring whose every tick is newer than the request also reads live
    for (int t = 1000; t < 1000 + STATE_RING_SIZE; t++)
        race_ring_push(5, t, state_x(7).data());
    race_ring_state_at(5, 999, out);
    EXPECT_EQ(memcmp(out, live, sizeof out), 0);
}

TEST_F(RingFixture, WrapsAfterThreeHundredPushes)
{
    for (int i = 0; i < 300; i++)
        race_ring_push(0, 10 * i, state_x(1000 * i).data());
    race_ring_push(0, 2990, state_x(1).data());   // the head's tick again: ignored
    uint8_t out[PACKED_STATE_SIZE];
    race_ring_state_at(0, 2990, out);
    EXPECT_EQ(x_of(out), 299000u);
    race_ring_state_at(0, 2005, out);
    EXPECT_NEAR((double)x_of(out), 200500, 2);
    race_ring_state_at(0, 1725, out);   // between the oldest two kept
    EXPECT_NEAR((double)x_of(out), 172500, 2);
}

TEST(StateLerp, QuaternionsTakeTheShortArc)
{
    State a = state_x(0), b = state_x(0);
    // frame orientation a = (1, 0, 0, 0), b = (-1, 0, 0, 0): the same turn
    const uint16_t one = 65535, minus_one = 0, zero = 32768;
    uint16_t qa[4] = {one, zero, zero, zero}, qb[4] = {minus_one, zero, zero, zero};
    memcpy(&a[9], qa, 8);
    memcpy(&b[9], qb, 8);
    uint8_t out[PACKED_STATE_SIZE];
    race_state_lerp(out, a.data(), b.data(), 0.5f);
    uint16_t w;
    memcpy(&w, out + 9, 2);
    EXPECT_TRUE(w < 10 || w > 65525) << w;   // still unit length, not through zero
}

TEST(StateLerp, WheelsTurnForwardAcrossZero)
{
    State a = state_x(0), b = state_x(0);
    a[34] = 250, b[34] = 10;
    a[35] = 10, b[35] = 20;
    uint8_t out[PACKED_STATE_SIZE];
    race_state_lerp(out, a.data(), b.data(), 0.5f);
    EXPECT_EQ(out[34], 2);
    EXPECT_EQ(out[35], 15);
}

TEST(StateLerp, GearAndCrashByteComesWholeFromTheNearerState)
{
    State a = state_x(0), b = state_x(0);
    a[36] = 0x12;   // second gear, throttle 1/15
    b[36] = 0xA7;   // crashed, phase 10
    uint8_t out[PACKED_STATE_SIZE];
    struct Case { float f; uint8_t want; } cases[] = {{0, 0x12}, {0.4f, 0x12}, {0.6f, 0xA7}, {1, 0xA7}};
    for (auto c : cases) {
        race_state_lerp(out, a.data(), b.data(), c.f);
        EXPECT_EQ(out[36], c.want) << c.f;
    }
}

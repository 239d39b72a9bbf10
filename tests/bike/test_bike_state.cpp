// Packed bike state, pose transfer and the whole-bike pose operations.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <array>
#include <random>

#include "bike/bike_controls.h"
#include "bike/bike_feet.h"
#include "bike/bike_gates.h"
#include "bike/bike_state.h"
#include "bike/race_values.h"
#include "tests/bike/bike_fixture.h"
#include "tests/bike/track_fixture.h"

namespace {

const float W = 2048;      // world size of the test ground
const float LOW = -100;    // its lowest height

using State = std::array<uint8_t, PACKED_STATE_SIZE>;

// Packs in the 39-byte version 5 layout. The older 26-byte layout has no writer here, so the test
// that needs one builds its bytes by hand.
State pack(const Bike *bike)
{
    State s;
    bike_pack_state(bike, s.data());
    return s;
}

// Reads a little-endian field so that a test can compare a packed number without decoding it:
// bytes FF FF 7F at the offset give 0x7FFFFF. The caller keeps at + bytes within the state and
// bytes at 4 or fewer, since the result is 32 bits wide.
uint32_t le(const State &s, int at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++)
        v |= (uint32_t)s[at + i] << (8 * i);
    return v;
}

// The inverse of le. Bits of v above the given byte count are dropped, so the value must already
// fit its field.
void put(uint8_t *s, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        s[i] = (uint8_t)(v >> (8 * i));
}

// Moves the frame alone and leaves the other bodies where they were. That is enough for checking
// the frame's own position fields, but the joints and the rider's offset no longer describe an
// assembled bike until bike_reset_pose is called.
void set_frame(Bike *bike, double x, double y, double z)
{
    dBodySetPosition(bike->frame_body, x, y, z);
}

// The body position and rotation of every body, for comparisons.
struct Pose {
    double p[BIKE_BODIES][3];
    double q[BIKE_BODIES][4];
};

Pose pose_of(const Bike *bike)
{
    Pose pose;
    dBodyID bodies[BIKE_BODIES];
    bike_bodies(bike, bodies);
    for (int i = 0; i < BIKE_BODIES; i++) {
        // A byte copy from ODE's dReal into double, so it relies on ODE being built in double
        // precision. Only three of the four elements of an ODE position are taken, because the
        // fourth is padding that would upset a byte comparison of two poses.
        memcpy(pose.p[i], dBodyGetPosition(bodies[i]), sizeof pose.p[i]);
        memcpy(pose.q[i], dBodyGetQuaternion(bodies[i]), sizeof pose.q[i]);
    }
    return pose;
}

bool all_finite(const Bike *bike)
{
    dBodyID bodies[BIKE_BODIES];
    bike_bodies(bike, bodies);
    for (dBodyID body : bodies)
        for (const dReal *v : {dBodyGetPosition(body), dBodyGetQuaternion(body),
                               dBodyGetLinearVel(body), dBodyGetAngularVel(body)})
            for (int i = 0; i < 3; i++)
                if (!isfinite(v[i]))
                    return false;
    return isfinite(bike->engine_speed) && isfinite(bike->throttle) && isfinite(bike->dab);
}

// The bytes a state writer following the layout would give for a unit quaternion.
void put_quat(uint8_t *s, const double q[4])
{
    // Maps -1..1 onto 0..65535 and rounds down, so 1 gives 65535, 0 gives 32767 and 0.5 gives
    // 49151. The rounding has to match bike_pack_state, or the round-trip test would differ in the
    // last bit.
    for (int i = 0; i < 4; i++)
        put(s + 2 * i, (uint32_t)floor((q[i] + 1) * 0.5 * 0xFFFF), 2);
}

// Four normal deviates scaled to length one spread evenly over all rotations, whereas uniform
// components would favour the corners of the cube. The sum in length stays squared until the
// division.
void random_unit_quat(std::mt19937 &random, double q[4])
{
    std::normal_distribution<double> normal;
    double length = 0;
    for (int i = 0; i < 4; i++) {
        q[i] = normal(random);
        length += q[i] * q[i];
    }
    for (int i = 0; i < 4; i++)
        q[i] /= sqrt(length);
}

// A state of a riding bike anywhere on the ground in any pose.
State random_state(std::mt19937 &random, int gears)
{
    // Position bytes may take any value, but the quaternions must be of unit length: the reader
    // hands the bodies a rotation, so arbitrary components would not come back as the same bytes.
    std::uniform_int_distribution<int> byte(0, 255), word(0, 0xFFFF), wide(0, 0xFFFFFF);
    State s;
    for (int at : {0, 3, 6})
        put(s.data() + at, (uint32_t)wide(random), 3);
    double q[4];
    random_unit_quat(random, q);
    put_quat(s.data() + 9, q);
    for (int at : {17, 18, 19, 34, 35})
        s[at] = (uint8_t)byte(random);
    for (int at : {20, 22, 24, 37})
        put(s.data() + at, (uint32_t)word(random), 2);
    random_unit_quat(random, q);
    put_quat(s.data() + 26, q);
    // The gear stays below the model's gear count because a higher one is read back as the top
    // gear and would pack differently. That also keeps the low three bits away from 7, which marks
    // a crash.
    int gear = byte(random) % gears;
    int throttle = byte(random) % 16;
    // Bits 0 to 2 hold the gear, bit 3 the dab flag and bits 4 to 7 the throttle in fifteenths.
    // Gear 2 with the flag and throttle 7 gives 0x7A.
    s[36] = (uint8_t)(gear | (byte(random) & 8) | throttle << 4);
    return s;
}

// Gives each test its own ground and a race clock at its defaults. The clock is global, so it is
// also put back afterwards for the tests that don't use this fixture. Unpacking at tick 0 leaves
// velocities alone, so a test that needs velocities from states must set a tick first.
class BikeState : public ::testing::Test {
protected:
    TestGround ground{W, 0, LOW};
    void SetUp() override { race_clock = RaceClock{}; }
    void TearDown() override { race_clock = RaceClock{}; }
};

}  // namespace

TEST(BikeStateSize, KnowsTheTwoVersions)
{
    // A size of 0 is how an unknown version is reported.
    struct Case { int version, size; } cases[] = {{4, 26}, {5, 39}, {3, 0}, {6, 0}, {-1, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(bike_state_size(c.version), c.size) << c.version;
}

TEST_F(BikeState, PackClampsToTheEdgesOfEachField)
{
    BikePtr bike = make_bike();
    Bike *b = bike.get();
    // The horizontal fields span 0 to 2048 and the height spans LOW to LOW + W, here -100 to 1948.
    // Values are rounded down: the middle is 8388607.5 steps and packs as 0x7FFFFF, a quarter is
    // 4194303.75 and packs as 0x3FFFFF. Infinity goes to the low end, unlike a large finite value,
    // which goes to the high one.
    struct Case { double x, y, z; uint32_t nx, ny, nz; } cases[] = {
        {-5, LOW - 1, 0, 0, 0, 0},
        {W + 5, LOW + W + 1, W, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
        {W / 2, LOW + W / 2, W / 4, 0x7FFFFF, 0x7FFFFF, 0x3FFFFF},
        {NAN, -INFINITY, INFINITY, 0, 0, 0},   // not a finite number: the low end
    };
    for (const Case &c : cases) {
        set_frame(b, c.x, c.y, c.z);
        State s = pack(b);
        EXPECT_EQ(le(s, 0, 3), c.nx) << c.x;
        EXPECT_EQ(le(s, 3, 3), c.ny) << c.y;
        EXPECT_EQ(le(s, 6, 3), c.nz) << c.z;
    }

    // Puts back the bodies that set_frame pulled apart, so that the remaining fields show the bike
    // at rest.
    bike_reset_pose(b);
    State s = pack(b);
    EXPECT_EQ(le(s, 9, 2), 0xFFFFu);    // w = 1
    EXPECT_EQ(le(s, 11, 2), 0x7FFFu);   // x = 0
    EXPECT_EQ(s[17], 127);              // straight ahead
    EXPECT_EQ(s[18], 255);              // swingarm and fork fully out
    EXPECT_EQ(s[19], 255);
    // rider 2.52 ft above and 0.52 ft behind the frame
    EXPECT_EQ(le(s, 20, 2), (uint32_t)floor(16.0 / 32 * 0xFFFF));
    // The rider's offset from the frame is stored over -16 to 16 ft in 65535 steps, which makes
    // one step about 0.0005 ft.
    EXPECT_EQ(le(s, 22, 2), (uint32_t)floor((2.52 + 16) / 32 * 0xFFFF));
    EXPECT_EQ(s[34], 127);
    EXPECT_EQ(s[36], 0);

    // This is the same rotation as the identity with its sign reversed. The writer keeps the sign
    // as it is, so w = -1 packs as 0 and not as 0xFFFF.
    const dReal flipped[4] = {-1, 0, 0, 0};
    dBodySetQuaternion(b->rider_body, flipped);
    s = pack(b);
    EXPECT_EQ(le(s, 26, 2), 0u);
}

TEST_F(BikeState, RidingByteCarriesGearDabThrottleOrTheCrash)
{
    BikePtr bike = make_bike();
    Bike *b = bike.get();
    // A crash puts 7 in the gear bits and its phase in the throttle bits, and gear, dab and
    // throttle are then not stored. The timer's range 1 to 128 maps to phases 0 to 15, so 100
    // gives 11 (0xB7), and 512 is held at 15. Without a crash, throttle is rounded down: 0.5 is
    // 7.5 fifteenths and stores 7. Gear 9 is held at 6, since 7 would read as a crash.
    struct Case { int gear; float dab, throttle; int crash; int want; } cases[] = {
        {2, 0.3f, 0.5f, 0, 0x7A},
        {0, 0, 1, 0, 0xF0},
        {4, 0, 0.99f, 0, 0xE4},
        {0, 0, NAN, 0, 0x00},
        {0, 0, -2, 0, 0x00},
        {9, 0, 0, 0, 0x06},
        {1, 1, 1, 512, 0xF7},
        {1, 1, 1, 1, 0x07},
        {1, 1, 1, 128, 0xF7},
        {1, 1, 1, 100, 0xB7},
    };
    for (const Case &c : cases) {
        b->gear = c.gear;
        b->dab = c.dab;
        b->throttle = c.throttle;
        b->crash_timer = c.crash;
        EXPECT_EQ(pack(b)[36], c.want) << c.gear << " " << c.throttle << " " << c.crash;
    }
    b->crash_timer = 0;
    // Engine speed is kept in radians per second but packed as rpm up to 32768, so 40000 rpm
    // overflows the field and is held at 0xFFFF. An infinite speed gives 0 instead, as
    // not-a-number does.
    b->engine_speed = (float)(40000 * 2 * M_PI / 60);
    State s = pack(b);
    EXPECT_EQ(le(s, 37, 2), 0xFFFFu);
    b->engine_speed = NAN;
    EXPECT_EQ(le(pack(b), 37, 2), 0u);
    b->engine_speed = INFINITY;
    EXPECT_EQ(le(pack(b), 37, 2), 0u);
    b->throttle = INFINITY;
    EXPECT_EQ(pack(b)[36] >> 4, 0);
    b->engine_speed = -50;
    EXPECT_EQ(le(pack(b), 37, 2), 0u);
}

TEST_F(BikeState, ReadingGivesTheEdgeValuesBack)
{
    BikePtr bike = make_bike();
    Bike *b = bike.get();
    State s = pack(b);
    put(s.data(), 0xFFFFFF, 3);
    put(s.data() + 3, 0, 3);
    put(s.data() + 6, 0xFFFFFF, 3);
    put(s.data() + 37, 0xFFFF, 2);
    bike_unpack_state(b, s.data(), 5, 1);
    // The end codes must decode to exactly the edges of the ground, hence the exact comparisons.
    const dReal *p = dBodyGetPosition(b->frame_body);
    EXPECT_EQ(p[0], W);
    EXPECT_EQ(p[1], LOW);
    EXPECT_EQ(p[2], W);
    EXPECT_NEAR(b->engine_speed * 60 / (2 * M_PI), 32768, 0.01);
    EXPECT_FLOAT_EQ(dBodyGetQuaternion(b->frame_body)[0], 1);

    // Gear bits of 5 mean a sixth gear, which this bike lacks, so the reader settles on its top
    // gear, index 4. Throttle is 9 / 15 = 0.6.
    s[36] = 5 | 9 << 4;     // gear 5 on a five-speed bike
    bike_unpack_state(b, s.data(), 5, 1);
    EXPECT_EQ(b->gear, 4);
    EXPECT_FLOAT_EQ(b->throttle, 0.6f);
    EXPECT_EQ(b->crash_timer, 0);

    // Phase 15 decodes to 15 * 127 / 15 + 1 = 128, the top of the packed range; a longer timer
    // cannot be told apart from it. The throttle bits are taken up by the phase, so throttle reads
    // as 0. The dab comes back above 0 although bit 3 is clear.
    s[36] = 0xF7;
    bike_unpack_state(b, s.data(), 5, 1);
    EXPECT_EQ(b->crash_timer, 128);
    EXPECT_EQ(b->throttle, 0);
    EXPECT_GT(b->dab, 0);
}

TEST_F(BikeState, PackUnpackPackGivesTheSameBytes)
{
    std::mt19937 random(7);
    for (const char *model : {"ta250(2009)", "tb125"}) {
        BikePtr bike = make_bike(model);
        // A positive sixth ratio is what marks a six-speed model; random_state needs the count to
        // stay within gears that survive reading.
        int gears = bike->info.gear_ratios[5] > 0 ? 6 : 5;
        for (int round = 0; round < 400; round++) {
            State s = random_state(random, gears);
            // Any dab left from the previous round could set bit 3 when packing a state that has
            // it clear.
            bike->dab = 0;
            bike_unpack_state(bike.get(), s.data(), 5, 1);
            State again = pack(bike.get());
            for (int i = 0; i < PACKED_STATE_SIZE; i++)
                ASSERT_EQ(again[i], s[i]) << model << " round " << round << " byte " << i;
            // and once more through the bike
            bike->dab = 0;
            bike_unpack_state(bike.get(), again.data(), 5, 1);
            ASSERT_EQ(pack(bike.get()), s) << model << " round " << round;
        }
    }
}

TEST_F(BikeState, ReaderPlacesEveryBodyInItsJointRelation)
{
    BikePtr bike = make_bike();
    Bike *b = bike.get();
    State s = pack(b);
    // About 512 ft along x, so the joint relations are checked away from the origin.
    put(s.data(), 0x400000, 3);
    s[17] = 200;
    s[18] = 60;
    s[19] = 100;
    s[34] = 10;
    s[35] = 240;
    bike_unpack_state(b, s.data(), 5, 1);
    // Each byte is a fraction of its joint's travel. Steering 200 of 255 over a quarter turn
    // centred on zero is about 0.447 rad, swingarm 60 over 0.55 rad is about -0.421 rad, and fork
    // 100 over 1 ft is about -0.608 ft.
    EXPECT_NEAR(dJointGetHingeAngle(b->steering_joint), 200 / 255.0 * M_PI / 2 - M_PI / 4, 1e-9);
    EXPECT_NEAR(dJointGetHingeAngle(b->swingarm_joint), 0.55 * 60 / 255 - 0.55, 1e-6);
    EXPECT_NEAR(dJointGetSliderPosition(b->fork_joint), 100 / 255.0 - 1, 1e-6);
    // Wheel angles are decoded an eighth of a step above their code. Packing rounds down, so an
    // angle that lands a hair under the code after passing through the bodies would otherwise pack
    // as one less.
    EXPECT_NEAR(dJointGetHingeAngle(b->front_axle_joint), 10.125 / 255 * 2 * M_PI - M_PI, 1e-6);
    EXPECT_NEAR(dJointGetHingeAngle(b->rear_axle_joint), 240.125 / 255 * 2 * M_PI - M_PI, 1e-6);
    // the hinges' anchors still meet: each wheel sits on its axle
    dVector3 a1, a2;
    dJointGetHingeAnchor(b->front_axle_joint, a1);
    dJointGetHingeAnchor2(b->front_axle_joint, a2);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(a1[i], a2[i], 1e-5);
    dJointGetHingeAnchor(b->swingarm_joint, a1);
    dJointGetHingeAnchor2(b->swingarm_joint, a2);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(a1[i], a2[i], 1e-5);
}

TEST_F(BikeState, OldStatesSlideTheRiderAlongTheModelAxis)
{
    BikePtr bike = make_bike();
    Bike *b = bike.get();
    const BikeInfo &info = b->info;
    State v5 = pack(b);
    uint8_t old[PACKED_STATE_V4_SIZE];
    // The first 20 bytes are laid out alike in both versions. After them version 4 has a single
    // slide byte in place of the rider's offset and rotation, then gear and throttle at byte 23
    // and engine speed at 24.
    memcpy(old, v5.data(), 20);
    old[21] = 127;
    old[22] = 127;
    old[23] = 2 | 5 << 4;
    put(old + 24, 0x8000, 2);
    for (int n : {0, 128, 255}) {
        old[20] = (uint8_t)n;
        bike_unpack_state(b, old, 4, 1);
        const dReal *frame = dBodyGetPosition(b->frame_body);
        const dReal *rider = dBodyGetPosition(b->rider_body);
        // Code 0 is the rear or front end of the slide given by rider_slide_min, and 255 is
        // rider_slide_max. The axis lies at 45 degrees in the y-z plane, so y and z each get the
        // slide divided by the square root of 2.
        float s = info.rider_slide_min + (info.rider_slide_max - info.rider_slide_min) * (n / 255.0f);
        double unit = s / sqrt(2.0);
        EXPECT_NEAR(rider[0] - frame[0], 0, 1e-5) << n;
        EXPECT_NEAR(rider[1] - frame[1], info.seat_point[1] - info.frame_origin[1] + unit, 1e-4);
        EXPECT_NEAR(rider[2] - frame[2], info.seat_point[2] - info.frame_origin[2] + unit, 1e-4);
        const dReal *fq = dBodyGetQuaternion(b->frame_body);
        const dReal *rq = dBodyGetQuaternion(b->rider_body);
        // An old state holds no rotation for the rider, so he takes the frame's exactly.
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(fq[i], rq[i], 1e-12);
        EXPECT_EQ(b->gear, 2);
        EXPECT_FLOAT_EQ(b->throttle, 1.0f / 3);
        EXPECT_NEAR(b->engine_speed * 60 / (2 * M_PI), 16384.25, 0.05);
    }
}

TEST_F(BikeState, VelocitiesComeFromTheChangeBetweenTwoStates)
{
    BikePtr moving = make_bike();
    BikePtr reader = make_bike();
    bike_translate(moving.get(), 1000, 0, 1000);
    State first = pack(moving.get());
    // four steps of travel at (20, -3, 35) ft/s, turning about y at 1.5 rad/s
    const int steps = 4;
    // Four steps of 1/128 s are 1/32 s, so the bike moves (0.625, -0.094, 1.094) ft and turns
    // about 0.047 rad. One step of the packed position is about 0.00012 ft, which over that time
    // is 0.004 ft/s and well inside the tolerance.
    const double dt = steps / 128.0, v[3] = {20, -3, 35}, spin = 1.5;
    dQuaternion turn, q;
    dQFromAxisAndAngle(turn, 0, 1, 0, spin * dt);
    dBodyID bodies[BIKE_BODIES];
    bike_bodies(moving.get(), bodies);
    // Each body turns about its own centre and not about the frame, so the rider's velocity equals
    // the frame's with no extra part from the spin.
    for (dBodyID body : bodies) {
        const dReal *p = dBodyGetPosition(body);
        dBodySetPosition(body, p[0] + v[0] * dt, p[1] + v[1] * dt, p[2] + v[2] * dt);
        dQMultiply0(q, turn, dBodyGetQuaternion(body));
        dBodySetQuaternion(body, q);
    }
    State second = pack(moving.get());

    // Must not be 0, or neither read would set velocities. The first read only lays down the pose
    // that the second is measured from; the velocities it sets itself, from the reader's starting
    // pose, have no meaning here.
    race_clock.tick = 500;
    bike_unpack_state(reader.get(), first.data(), 5, 1);
    bike_unpack_state(reader.get(), second.data(), 5, steps);
    const dReal *lv = dBodyGetLinearVel(reader->frame_body);
    const dReal *av = dBodyGetAngularVel(reader->frame_body);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(lv[i], v[i], 0.05) << i;
    EXPECT_NEAR(av[0], 0, 0.05);
    EXPECT_NEAR(av[1], spin, 0.05);
    EXPECT_NEAR(av[2], 0, 0.05);
    // the rider moved with the frame
    const dReal *rv = dBodyGetLinearVel(reader->rider_body);
    EXPECT_NEAR(rv[0], v[0], 0.1);
}

TEST_F(BikeState, AtTickZeroThePoseChangesButNotTheVelocities)
{
    BikePtr bike = make_bike();
    dBodySetLinearVel(bike->frame_body, 3, 4, 5);
    dBodySetAngularVel(bike->rider_body, 1, 0, 0);
    State s = pack(bike.get());
    put(s.data(), 0x100000, 3);
    race_clock.tick = 0;
    bike_unpack_state(bike.get(), s.data(), 5, 1);
    EXPECT_EQ(dBodyGetLinearVel(bike->frame_body)[1], 4);
    EXPECT_EQ(dBodyGetAngularVel(bike->rider_body)[0], 1);
    EXPECT_NEAR(dBodyGetPosition(bike->frame_body)[0], W / 16, 1e-3);
    // The remembered pose moves along even though velocities don't, so the next state is measured
    // from here and not from the starting position.
    EXPECT_NEAR(bike->prev_positions[0][0], W / 16, 1e-3);
}

TEST_F(BikeState, StepsAreClampedToOneToOneHundredTwentyEight)
{
    BikePtr bike = make_bike();
    State s = pack(bike.get());
    race_clock.tick = 10;
    // Clamping at 1 keeps a zero or negative count from dividing by zero or reversing the motion.
    // The move is 0.03125 ft, so one step gives 4 ft/s and 128 or more give 0.03125 ft/s.
    struct Case { int steps, as; } cases[] = {{0, 1}, {-7, 1}, {1, 1}, {100000, 128}, {128, 128}};
    for (const Case &c : cases) {
        // Each case starts from the same pose and the same first state, so only the step count of
        // the second read differs.
        bike_reset_pose(bike.get());
        put(s.data(), 0x1000, 3);
        bike_unpack_state(bike.get(), s.data(), 5, 1);
        put(s.data(), 0x1000 + 0x100, 3);
        bike_unpack_state(bike.get(), s.data(), 5, c.steps);
        double moved = W * 0x100 / (double)0xFFFFFF;
        EXPECT_NEAR(dBodyGetLinearVel(bike->frame_body)[0], moved * 128 / c.as, 1e-3)
            << c.steps;
    }
}

TEST_F(BikeState, ACrashSeenInAStateStartsTheFreeFeetAtTheRidersFeet)
{
    BikePtr bike = make_bike();
    Bike *b = bike.get();
    float a[3], c[3];
    // Taken before the crash is read, while the feet are still on the pegs. The later checks
    // compare x because the fall changes only the height.
    bikedraw_foot_points(b, a, nullptr, c, nullptr);
    State s = pack(b);
    s[36] = 0x07;   // crash phase 0
    bike_unpack_state(b, s.data(), 5, 1);
    EXPECT_EQ(b->crash_timer, 1);
    EXPECT_EQ(b->throttle, 0);
    // seeded at the pegs, then one free step under gravity
    EXPECT_NEAR(b->crash_feet[0].position[0], a[0], 1e-4);
    EXPECT_NEAR(b->crash_feet[1].position[0], c[0], 1e-4);
    EXPECT_LT(b->crash_feet[0].velocity[1], 0);
    // a later crashed state keeps the free feet going instead of seeding them again
    b->crash_feet[0].velocity[1] = 5;
    // Phase 5 decodes with integer division: 5 * 127 / 15 is 42, plus 1 is 43. The upward speed of
    // 5 set by hand survives less one step of gravity, while seeding the foot again would have
    // lost it.
    s[36] = 0x57;
    bike_unpack_state(b, s.data(), 5, 1);
    EXPECT_EQ(b->crash_timer, 5 * 127 / 15 + 1);
    EXPECT_GT(b->crash_feet[0].velocity[1], 4);
}

TEST_F(BikeState, AnyBytesGiveAFiniteBike)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> byte(0, 255);
    BikePtr bike = make_bike();
    race_clock.tick = 100;
    for (int round = 0; round < 300; round++) {
        uint8_t s[PACKED_STATE_SIZE];
        for (uint8_t &v : s)
            v = (uint8_t)byte(random);
        // Every seventh round uses uniform bytes, zeros on the even multiples and 0xFF on the odd
        // ones, to reach both ends of each field at once.
        if (round % 7 == 0)
            memset(s, round % 2 ? 0xFF : 0x00, sizeof s);
        int version = round % 3 ? 5 : 4;
        // The step count runs from -100 to 155, past both clamps, and a third of the rounds read
        // the bytes as version 4.
        bike_unpack_state(bike.get(), s, version, byte(random) - 100);
        ASSERT_TRUE(all_finite(bike.get())) << round;
        State again = pack(bike.get());
        (void)again;
    }
    // Pose holds nothing but doubles and so has no padding, which makes the byte comparison below
    // meaningful.
    Pose before = pose_of(bike.get());
    uint8_t s[PACKED_STATE_SIZE] = {};
    bike_unpack_state(bike.get(), s, 7, 1);   // an unknown version changes nothing
    Pose after = pose_of(bike.get());
    EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);
}

TEST_F(BikeState, WithoutATerrainTheStateStaysFinite)
{
    // The ground is reached through a global that is restored at the end. The check before that
    // must not be an ASSERT, which would return early and leave the global null.
    Terrain *saved = terrain;
    terrain = nullptr;
    BikePtr bike = make_bike();
    State s = pack(bike.get());
    bike_unpack_state(bike.get(), s.data(), 5, 1);
    bike_extrapolate(bike.get(), 10);
    EXPECT_TRUE(all_finite(bike.get()));
    terrain = saved;
}

TEST_F(BikeState, ExtrapolationCarriesTheLastStateForwardAboveTheGround)
{
    BikePtr bike = make_bike();
    Bike *b = bike.get();
    bike_translate(b, 500, 10, 500);
    State s = pack(b);
    bike_unpack_state(b, s.data(), 5, 1);
    dBodySetLinearVel(b->frame_body, 10, -2, 0);
    bike_extrapolate(b, 64);
    const dReal *frame = dBodyGetPosition(b->frame_body);
    // 64 steps are half a second, so 10 ft/s gives 5 ft and -2 ft/s gives a 1 ft drop. The start
    // is the remembered pose and not the current one, so repeated calls do not add up.
    EXPECT_NEAR(frame[0], b->prev_positions[0][0] + 10 * 0.5, 1e-3);
    EXPECT_NEAR(frame[1], b->prev_positions[0][1] - 1, 1e-3);
    // ground at 12 ft: the rear wheel's lowest point may not sink below it
    ground.set_height(12);
    bike_extrapolate(b, 64);
    const dReal *rear = dBodyGetPosition(b->rear_wheel_body);
    EXPECT_NEAR(rear[1] - b->info.rear_wheel.ring_radius, 12, 1e-3);
    // The bike is lifted as a whole: frame and rear wheel keep their 0.94 ft difference in height
    // instead of only the wheel being raised.
    EXPECT_NEAR(dBodyGetPosition(b->frame_body)[1] - rear[1], 1.98 - 1.04, 1e-3);
    // orientations and velocities are left alone
    EXPECT_EQ(dBodyGetLinearVel(b->frame_body)[0], 10);
    // steps out of range
    bike_extrapolate(b, -5);
    frame = dBodyGetPosition(b->frame_body);
    // A negative step count acts as zero and gives the remembered position back, not a step into
    // the past.
    EXPECT_NEAR(frame[0], b->prev_positions[0][0], 1e-3);
}

TEST(BikeOrientation, QuaternionMatrixAndAngularVelocity)
{
    float m[9];
    float h = (float)M_SQRT1_2;
    bike_quat_to_matrix(h, 0, h, 0, m);   // a quarter turn about y
    // Row by row, so x takes the old z and z takes minus the old x. The transposed matrix would
    // turn the other way.
    const float want[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(m[i], want[i], 1e-6) << i;

    struct Case { float axis[3]; float rate; } cases[] = {
        {{1, 0, 0}, 2}, {{0, 1, 0}, -3}, {{0, 0, 1}, 5}, {{1, 1, 1}, 4}, {{0.2f, -1, 0.5f}, 9},
    };
    for (const Case &c : cases) {
        dQuaternion start, turn, end;
        dQFromAxisAndAngle(start, 0.3, 0.4, 0.5, 0.7);
        // The two orientations lie one step apart, so the turn is rate / 128 rad. Multiplying the
        // turn on the left applies it in world axes, and the result is therefore a world angular
        // velocity.
        dQFromAxisAndAngle(turn, c.axis[0], c.axis[1], c.axis[2], c.rate / 128.0);
        dQMultiply0(end, turn, start);
        float q0[4], q1[4], w[3];
        for (int i = 0; i < 4; i++) {
            q0[i] = (float)start[i];
            q1[i] = (float)end[i];
        }
        bike_angular_velocity_from_quats(q0, q1, w);
        // ODE scales the axis to unit length when it builds the turn, so the expected velocity has
        // to do the same.
        float length = sqrtf(c.axis[0] * c.axis[0] + c.axis[1] * c.axis[1] + c.axis[2] * c.axis[2]);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(w[i], c.axis[i] / length * c.rate, 0.1) << c.rate << " " << i;
    }
    // No turn has no axis. The nines show that zeros are really written and that nothing is
    // divided by a zero length.
    float q[4] = {1, 0, 0, 0}, w[3] = {9, 9, 9};
    bike_angular_velocity_from_quats(q, q, w);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], 0);
    EXPECT_EQ(w[2], 0);
}

TEST(BikeOrientation, AxisTurnMeasuresTheTurnOfTheFlatPart)
{
    // The third vector is a change added to the second, not a direction of its own: (1, 0, 5) +
    // (-1, 1, 0) = (0, 1, 5). The 5 along the axis drops out, and the axis need not be of unit
    // length.
    const float a[3] = {0, 0, 2}, u[3] = {1, 0, 5}, d[3] = {-1, 1, 0};
    float out[3];
    bike_axis_turn(a, u, d, out);   // (1, 0) to (0, 1): a quarter turn, positive about z
    EXPECT_NEAR(out[2], M_PI / 2, 1e-5);
    const float back[3] = {-1, -1, 0};
    bike_axis_turn(a, u, back, out);   // (1, 0) to (0, -1): negative about z
    EXPECT_NEAR(out[2], -M_PI / 2, 1e-5);
    // A zero axis defines no plane, so the result is zero and overwrites the -pi/2 left in out by
    // the call before.
    const float zero[3] = {0, 0, 0};
    bike_axis_turn(zero, u, d, out);
    EXPECT_EQ(out[2], 0);
}

TEST(BikePose, ResetClearsInputsAndRaceState)
{
    BikePtr bike = make_bike();
    Bike *b = bike.get();
    b->throttle = b->clutch = b->steer = b->lean = b->dab = 1;
    b->gear = 3;
    b->shift_command = 1;
    b->engine_speed = 900;
    b->crash_timer = 200;
    b->trouble = 2;
    b->finished = 1;
    b->landing_multiplier = 3;
    b->last_bike_contact_tick = 77;
    b->gates_passed = 5;
    bike_set_gate_time(b, 2, 40);
    b->robot_fields.personality = 3;
    b->robot_fields.robot_point = 9;
    grow_array_append(&b->robot_fields.robot_line, nullptr);
    dJointAttach(b->rider_joint, nullptr, nullptr);   // as a crash leaves it
    dBodySetPosition(b->rider_body, 50, 50, 50);
    // Stored feedback is what bike_cancel_joint_reaction applies to the frame, so a force left
    // over from before a reset would push the fresh bike.
    b->joint_feedback[2].f1[0] = 9;

    bike_reset_pose(b);
    EXPECT_EQ(b->throttle + b->clutch + b->steer + b->lean + b->dab, 0);
    EXPECT_EQ(b->gear, 0);
    EXPECT_EQ(b->shift_command, 0);
    EXPECT_EQ(b->engine_speed, 0);
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_EQ(b->trouble, 0);
    EXPECT_EQ(b->finished, 0);
    EXPECT_EQ(b->landing_multiplier, 1);
    EXPECT_EQ(b->last_bike_contact_tick, -1);
    EXPECT_EQ(b->gates_passed, 0);
    EXPECT_EQ(b->gate_times.count, 0);
    EXPECT_EQ(b->robot_fields.personality, 0);
    EXPECT_EQ(b->robot_fields.robot_point, 0);
    EXPECT_EQ(b->robot_fields.robot_line.count, 0);
    EXPECT_EQ(b->robot_fields.grip_limit_tick, -1000000);
    EXPECT_EQ(b->joint_feedback[2].f1[0], 0);
    // The order of the bodies matters as well as the attachment: the rider is the joint's first
    // body and the frame its second.
    EXPECT_EQ(dJointGetBody(b->rider_joint, 0), b->rider_body);
    EXPECT_EQ(dJointGetBody(b->rider_joint, 1), b->frame_body);
    const dReal *r = dBodyGetPosition(b->rider_body);
    EXPECT_FLOAT_EQ(r[1], b->info.seat_point[1]);
    // Slot 6 is the rider's. A stale position here would turn into a huge velocity when the next
    // state is read.
    EXPECT_FLOAT_EQ(b->prev_positions[6][2], b->info.seat_point[2]);
}

TEST(BikePose, RotateTurnsAboutTheWorldOriginThenTranslateMoves)
{
    BikePtr bike = make_bike();
    Bike *b = bike.get();
    // The order counts. Rotating first takes the frame from (0, 1.98, 3.6) to (3.6, 1.98, 0) and
    // the move is then added; moving first would swing the whole offset round the origin, to about
    // (-46.4, 3.98, -100).
    bike_rotate(b, 0, 1, 0, (float)(M_PI / 2));
    bike_translate(b, 100, 2, -50);
    const dReal *p = dBodyGetPosition(b->frame_body);
    EXPECT_NEAR(p[0], 100 + 3.6, 1e-5);   // (x, y, z) turns to (z, y, -x)
    EXPECT_NEAR(p[1], 2 + 1.98, 1e-5);
    EXPECT_NEAR(p[2], -50, 1e-5);
    const dReal *w = dBodyGetPosition(b->rear_wheel_body);
    EXPECT_NEAR(w[0], 100 + 6.0, 1e-5);
    // the joints see no change: every body turned alike
    EXPECT_NEAR(dJointGetHingeAngle(b->steering_joint), 0, 1e-6);
    EXPECT_NEAR(dJointGetSliderPosition(b->fork_joint), 0, 1e-6);
    const dReal *q = dBodyGetQuaternion(b->swingarm_body);
    EXPECT_NEAR(q[0], M_SQRT1_2, 1e-6);
    EXPECT_NEAR(q[2], M_SQRT1_2, 1e-6);
}

TEST(BikePose, DisableAndEnableEveryBody)
{
    BikePtr bike = make_bike();
    dBodyID bodies[BIKE_BODIES];
    bike_bodies(bike.get(), bodies);
    bike_disable(bike.get());
    for (dBodyID body : bodies)
        EXPECT_FALSE(dBodyIsEnabled(body));
    bike_enable(bike.get());
    for (dBodyID body : bodies)
        EXPECT_TRUE(dBodyIsEnabled(body));
}

TEST_F(BikeState, FeetStandOnThePegsOrOnTheGroundBesideTheBike)
{
    BikePtr bike = make_bike();
    Bike *b = bike.get();
    const BikeInfo &info = b->info;
    // The weights start at -1 so that the zeros expected below must have been written by the call.
    float a[3], c[3], wa = -1, wc = -1;
    bikedraw_foot_points(b, a, &wa, c, &wc);
    // Peg points are relative to the frame's origin. It lies at x = 0, so only y and z need it
    // added.
    EXPECT_FLOAT_EQ(a[0], info.peg_points[0][0]);
    EXPECT_FLOAT_EQ(a[1], info.frame_origin[1] + info.peg_points[0][1]);
    EXPECT_FLOAT_EQ(c[2], info.frame_origin[2] + info.peg_points[1][2]);
    EXPECT_EQ(wa, 0);
    EXPECT_EQ(wc, 0);

    b->dab = 1;   // upright: both feet down, 0.125 ft above the ground
    bikedraw_foot_points(b, a, &wa, c, &wc);
    EXPECT_FLOAT_EQ(wa, 1);
    EXPECT_FLOAT_EQ(wc, 1);
    EXPECT_NEAR(a[1], 0.125, 1e-5);
    EXPECT_NEAR(c[1], 0.125, 1e-5);

    bike_rotate(b, 0, 0, 1, 0.3f);   // leaning 0.3 rad toward its -x side
    EXPECT_NEAR(bike_body_lean(b->frame_body), 0.3, 1e-5);
    bikedraw_foot_points(b, a, &wa, c, &wc);
    EXPECT_FLOAT_EQ(wa, 1);
    // The foot on the raised side stays up, although dab is still 1: the lean decides which foot
    // may reach the ground.
    EXPECT_FLOAT_EQ(wc, 0);
    EXPECT_NEAR(a[1], 0.125, 1e-5);
}

TEST_F(BikeState, ACrashedFootFallingThroughTheGroundStopsOnIt)
{
    BikePtr bike = make_bike();
    Bike *b = bike.get();
    bike_translate(b, 0, -2, 0);
    // A running crash timer is what makes the feet fall freely.
    b->crash_timer = 300;
    b->dab = 0.5f;
    CrashFoot &foot = b->crash_feet[0];
    // Position first, then velocity. At 10 ft/s the foot drops about 0.08 ft in a step, from 0.3
    // to about 0.22, which is under the 0.25 ft at which a foot rests on this ground. The other
    // foot starts at 0.6 and stays clear.
    foot = {{-0.3f, 0.3f, 4.8f}, {0, -10, 0}};
    b->crash_feet[1] = {{0.3f, 0.6f, 4.8f}, {0, 0, 0}};
    bike_feet_step(b);
    EXPECT_FLOAT_EQ(foot.position[1], 0.25f);
    EXPECT_EQ(foot.velocity[1], 0);
    EXPECT_LT(b->crash_feet[1].velocity[1], 0);   // the other one falls freely
    // While crashed, the dab fades by 4 per second, so one step takes it from 0.5 to 0.46875.
    EXPECT_FLOAT_EQ(b->dab, 0.5f - 4.0f / 128);
}

// rider_skeleton.h — the rider model's nine bones and their rest joints.
//
// The rider body and rider plate models are skinned by nine bones. They are
// authored in a T-pose in rider-body coordinates: the arms straight out along
// x from the shoulders, the legs straight down from the hips, the spine
// straight up from the hip centre, so every bone's rest frame is the model's
// own axes. The data generator builds the models around these joints and the
// rider drawing hands them to the skinning as the rest origins, so the two
// can never disagree.
//
// The joints follow from the model table's rider points: hips and shoulder
// spacing as in the table, the spine as long as the table's hip-to-shoulder
// distance (1.755377 ft), limbs as long as the table's limb lengths.

#pragma once

enum RiderBone {
    RIDER_BONE_FOREARM_A,     // joint: elbow A (the -x side)
    RIDER_BONE_FOREARM_B,
    RIDER_BONE_UPPER_ARM_A,   // joint: shoulder A
    RIDER_BONE_UPPER_ARM_B,
    RIDER_BONE_SHIN_A,        // joint: knee A
    RIDER_BONE_SHIN_B,
    RIDER_BONE_THIGH_A,       // joint: hip A
    RIDER_BONE_THIGH_B,
    RIDER_BONE_SPINE,         // joint: hip centre
    RIDER_BONES
};

constexpr float RIDER_HIP_Y = -0.57088673f;
constexpr float RIDER_HIP_Z = 0.67060673f;
constexpr float RIDER_HIP_X = 0.269f;
constexpr float RIDER_SHOULDER_X = 0.556f;
constexpr float RIDER_SPINE_LENGTH = 1.755377f;
constexpr float RIDER_UPPER_ARM = 0.9f;
constexpr float RIDER_FOREARM = 1.15f;
constexpr float RIDER_THIGH = 1.328f;
constexpr float RIDER_SHIN = 1.701f;
constexpr float RIDER_SHOULDER_Y = RIDER_HIP_Y + RIDER_SPINE_LENGTH;

// Rest joint of each bone, rider-body coordinates (feet), in RiderBone order.
inline constexpr float RIDER_REST_JOINTS[RIDER_BONES][3] = {
    {-(RIDER_SHOULDER_X + RIDER_UPPER_ARM), RIDER_SHOULDER_Y, RIDER_HIP_Z},
    {RIDER_SHOULDER_X + RIDER_UPPER_ARM, RIDER_SHOULDER_Y, RIDER_HIP_Z},
    {-RIDER_SHOULDER_X, RIDER_SHOULDER_Y, RIDER_HIP_Z},
    {RIDER_SHOULDER_X, RIDER_SHOULDER_Y, RIDER_HIP_Z},
    {-RIDER_HIP_X, RIDER_HIP_Y - RIDER_THIGH, RIDER_HIP_Z},
    {RIDER_HIP_X, RIDER_HIP_Y - RIDER_THIGH, RIDER_HIP_Z},
    {-RIDER_HIP_X, RIDER_HIP_Y, RIDER_HIP_Z},
    {RIDER_HIP_X, RIDER_HIP_Y, RIDER_HIP_Z},
    {0, RIDER_HIP_Y, RIDER_HIP_Z},
};

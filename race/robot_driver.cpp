// robot_driver.cpp — how a robot measures its place on its line.

#include "race/robot_lines.h"

// The bike's forward axis in world coordinates (-z of the frame body).
static void frame_forward(const Bike *bike, float out[3])
{
    const dReal *r = dBodyGetRotation(bike->frame_body);
    out[0] = (float)-r[2];
    out[1] = (float)-r[6];
    out[2] = (float)-r[10];
}

float robot_line_progress(const Bike *bike)
{
    const RobotFields *robot = &bike->robot_fields;
    const LinePoint *line = (const LinePoint *)robot->robot_line.data;
    int next = robot->robot_point;
    if (next > robot->robot_line.count)
        next = robot->robot_line.count;
    if (next <= 0)
        return 0;
    const dReal *pos = dBodyGetPosition(bike->frame_body);
    float f[3];
    frame_forward(bike, f);
    float ahead = 0;
    for (int j = next - 1; j >= 0; j--) {
        float d = (line[j].x - (float)pos[0]) * f[0] + (line[j].y - (float)pos[1]) * f[1] +
                  (line[j].z - (float)pos[2]) * f[2];
        if (d < 0) {
            if (j == next - 1)
                return (float)next;
            float t = -d / (ahead - d);
            t = t < 0 ? 0 : t > 1 ? 1 : t;
            return j + 1 + t;
        }
        ahead = d;
    }
    return 0;
}

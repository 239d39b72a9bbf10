// contact_geometry.h — the two ground tests the bike's contacts are built
// from: a wheel (a torus) against a triangle and a sphere against a triangle.
//
// A triangle is three world points; its normal (V1 - V0) x (V2 - V0) points
// out of the ground. Each test returns a depth (> 0 touching) and writes a
// contact point and a normal from the triangle towards the body. The normal
// may not be unit length; callers keep a positive depth and normalise it.
// Every result is finite for finite input: degenerate wheels, edges through
// the wheel centre and coincident points fall back to a usable direction.

#pragma once

// The point of the circle (centre c, plane perpendicular to a, radius R)
// nearest to p; a point on the axis gets some point of the circle.
void collide_circle_nearest_point(float out[3], const float c[3], const float a[3], float R,
                                  const float p[3]);
// 1 and the intersection of the line with the plane, or 0 and out = p when
// the line is parallel to it.
int collide_line_plane(float out[3], const float p[3], const float d[3], const float q[3],
                       const float n[3]);
float collide_torus_triangle(float point[3], float normal[3], const float c[3], const float a[3],
                             float R, float r, const float tri[3][3]);
// The distance between the ring and the triangle's boundary (edges and
// vertices), with the point and normal of the nearest feature.
float collide_torus_triangle_edges(float point[3], float normal[3], const float c[3],
                                   const float a[3], float R, float r, const float tri[3][3],
                                   const float N[3]);
// Non-zero: every edge's distance is worked out, none passed over for being
// surely farther than another feature (the reference the shortcut must equal).
extern int torus_edges_every_edge;
float collide_sphere_triangle(float point[3], float normal[3], const float C[3], float radius,
                              const float tri[3][3]);
// The quartic (c[0] the constant term) whose roots hold the stationary
// points of the distance between the edge point V + t e and the ring, with
// q = c - V: the derivative condition squared.
void collide_edge_quartic(float out[5], const float e[3], const float q[3], const float a[3],
                          float R);

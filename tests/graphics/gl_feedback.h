// The polygons a drawing sends to OpenGL, caught in feedback mode: window
// positions and colours of every vertex, in drawing order. Rasterising,
// blending and the pixels' own rounding play no part.

#pragma once

#include <GL/gl.h>
#include <math.h>

#include <functional>
#include <vector>

// Runs a drawing in OpenGL's feedback mode and decodes the returned floats into polygons that can
// be measured by bounds and colour. gl_feedback builds the list, and feedback_quads can then fold
// split quads together, using the polygons' own extent and colour checks. An OpenGL context must
// be current during the capture.
struct FeedbackVertex {
    float x, y, z;       // window coordinates
    float r, g, b, a;
};

struct FeedbackPolygon {
    std::vector<FeedbackVertex> v;
    float min_x() const { return extent(0, false); }
    float max_x() const { return extent(0, true); }
    float min_y() const { return extent(1, false); }
    float max_y() const { return extent(1, true); }
    // Each vertex must be within tol in all four channels, so a gradient fails, and so does a
    // polygon without vertices.
    bool colour_is(float r, float g, float b, float a, float tol = 0.02f) const
    {
        for (const FeedbackVertex &p : v)
            if (fabsf(p.r - r) > tol || fabsf(p.g - g) > tol || fabsf(p.b - b) > tol ||
                fabsf(p.a - a) > tol)
                return false;
        return !v.empty();
    }
    // Axis 0 is x, any other value y. The search starts from v[0], so the polygon must have a
    // vertex.
    float extent(int axis, bool max) const
    {
        float e = axis ? v[0].y : v[0].x;
        for (const FeedbackVertex &p : v)
            e = max ? fmaxf(e, axis ? p.y : p.x) : fminf(e, axis ? p.y : p.x);
        return e;
    }
};

inline std::vector<FeedbackPolygon> gl_feedback(const std::function<void()> &draw)
{
    static std::vector<GLfloat> buffer(1 << 20);
    // OpenGL refuses to enter feedback mode until a buffer has been set.
    glFeedbackBuffer((GLsizei)buffer.size(), GL_3D_COLOR, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    // Returns the number of floats written, or a negative number if the buffer overflowed; the
    // loop is then skipped and the result is empty.
    GLint n = glRenderMode(GL_RENDER);
    std::vector<FeedbackPolygon> out;
    for (GLint i = 0; i < n;) {
        GLint token = (GLint)buffer[i++];
        auto vertex = [&]() {
            FeedbackVertex p = {buffer[i], buffer[i + 1], buffer[i + 2], buffer[i + 3],
                                buffer[i + 4], buffer[i + 5], buffer[i + 6]};
            i += 7;
            return p;
        };
        if (token == GL_POLYGON_TOKEN) {
            FeedbackPolygon poly;
            // A triangle takes 23 floats: the token, the count 3 and 3 x 7 vertex values.
            int count = (int)buffer[i++];
            for (int k = 0; k < count; k++)
                poly.v.push_back(vertex());
            out.push_back(poly);
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            // Lines and points are dropped, but their vertices must be consumed so that i lands on
            // the next token.
            vertex();
            vertex();
        } else if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN ||
                   token == GL_DRAW_PIXEL_TOKEN || token == GL_COPY_PIXEL_TOKEN) {
            vertex();
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            i++;
        } else {
            // The length of an unknown token's data is unknown, so decoding can't resume after it.
            break;
        }
    }
    return out;
}

// Drivers hand a quad back as two triangles over the same box: one entry per
// run of same-coloured polygons with the same bounds.
inline std::vector<FeedbackPolygon> feedback_quads(const std::vector<FeedbackPolygon> &polys)
{
    std::vector<FeedbackPolygon> out;
    for (const FeedbackPolygon &p : polys) {
        if (!out.empty()) {
            const FeedbackPolygon &q = out.back();
            const FeedbackVertex &c = p.v[0];
            bool same_box = fabsf(q.min_x() - p.min_x()) < 0.01f && fabsf(q.max_x() - p.max_x()) < 0.01f &&
                            fabsf(q.min_y() - p.min_y()) < 0.01f && fabsf(q.max_y() - p.max_y()) < 0.01f;
            // Both must be evenly coloured to merge; shaded polygons stay separate even over the
            // same box.
            if (same_box && q.colour_is(c.r, c.g, c.b, c.a, 1e-4f) && p.colour_is(c.r, c.g, c.b, c.a, 1e-4f))
                continue;
        }
        out.push_back(p);
    }
    return out;
}

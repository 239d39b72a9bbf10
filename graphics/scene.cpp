// scene.cpp — statues.
//
// With shaders on, the lit pass keeps a statue's normal map on unit 1 and its
// specular map on unit 2 and picks the program that uses what is there; every
// texture bind happens only on change and is counted for the HUD.

#include "graphics/scene.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <math.h>

#include "graphics/glext.h"
#include "graphics/render_world.h"
#include "graphics/shader.h"

// Two passes walk the same list of statues: the lit pass draws the surfaces, then the environment
// pass adds reflections on top. The outer routine sets lighting, blending and unit 0 state before
// each pass, and both passes hand single statues to one drawing routine that culls by distance and
// applies position and rotation. Each pass tracks what it has bound in local variables, so it must
// leave the extra units empty for the next.
int scene_statue_culled(int detail, float distance)
{
    // The limit grows with the square of the detail: detail 5 culls beyond 500 ft, detail 10
    // beyond 2000 ft, and 11 or more never culls.
    return detail <= 10 && distance > 20.0f * (float)(detail * detail);
}

void scene_draw_statue(const Statue *statue, const float camera[3], int env)
{
    float dx = statue->x - camera[0], dy = statue->y - camera[1], dz = statue->z - camera[2];
    if (scene_statue_culled(model_geometric_detail, sqrtf(dx * dx + dy * dy + dz * dz)))
        return;
    const float *r = statue->rotation;
    // column-major: model coordinates turned by the statue's rotation
    float m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0,
                   statue->x, statue->y, statue->z, 1};
    float pos[3] = {statue->x, statue->y, statue->z};
    glPushMatrix();
    glMultMatrixf(m);
    glColor4f(1, 1, 1, 1);
    if (env)
        model_draw_env(statue->model, camera, pos, statue->rotation);
    else
        model_draw_lit(statue->model, camera, pos, statue->rotation);
    glPopMatrix();
}

static int shaders_on(void)
{
    // bind_unit_map calls ActiveTextureARB unchecked, so the flag alone is not enough.
    return gl_fragment_shader && glext.ActiveTextureARB;
}

// Keeps map on texture unit `unit`, rebinding only when it changes.
static void bind_unit_map(int unit, TextureId map, TextureId *bound)
{
    if (map == *bound)
        return;
    glext.ActiveTextureARB(GL_TEXTURE0_ARB + unit);
    if (map) {
        // Going from one map to another leaves the unit enabled; only the step from none to a map
        // enables it.
        if (!*bound)
            glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, map);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    render_stat_texture_changes++;
    // The passes bind base textures without choosing a unit, so unit 0 must be active again.
    glext.ActiveTextureARB(GL_TEXTURE0_ARB);
    *bound = map;
}

static void statues_lit_pass(const float camera[3], int shaders)
{
    TextureId bound = 0, normal_bound = 0, spec_bound = 0;
    int any = 0;
    for (int i = 0; i < track_statues.count; i++) {
        const Statue *s = track_statue(i);
        if (!s->model)
            continue;
        // The first statue with a model binds even when its texture is 0, because what unit 0
        // holds at that point is unknown.
        if (!any || s->texture != bound) {
            glBindTexture(GL_TEXTURE_2D, s->texture);
            bound = s->texture;
            any = 1;
            render_stat_texture_changes++;
        }
        if (shaders) {
            bind_unit_map(1, s->normal_map, &normal_bound);
            if (texture_unit_count > 2)
                bind_unit_map(2, s->spec_map, &spec_bound);
            shader_use(s->spec_map && texture_unit_count > 2 ? SHADER_NORM_SPEC_LIT
                       : s->normal_map                       ? SHADER_NORM_LIT
                                                             : SHADER_LIT);
        }
        scene_draw_statue(s, camera, 0);
    }
    // statues_env_pass starts by assuming unit 1 is empty, which holds only because the maps are
    // released here.
    if (shaders) {
        bind_unit_map(2, 0, &spec_bound);
        bind_unit_map(1, 0, &normal_bound);
    }
}

static void statues_env_pass(const float camera[3], int shaders)
{
    TextureId normal_bound = 0;
    for (int i = 0; i < track_statues.count; i++) {
        const Statue *s = track_statue(i);
        if (!s->model || !model_has_env_parts(s->model))
            continue;
        // No base texture is bound here: unit 0 keeps the sky texture the caller bound.
        if (shaders) {
            bind_unit_map(1, s->normal_map, &normal_bound);
            shader_use(s->normal_map ? SHADER_NORM_ENV : SHADER_ENV);
        }
        scene_draw_statue(s, camera, 1);
    }
    if (shaders)
        bind_unit_map(1, 0, &normal_bound);
}

void scene_draw_statues(const float camera[3])
{
    int shaders = shaders_on();
    if (shaders)
        shader_use(SHADER_LIT);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    float material[4] = {1, 1, 1, bike_draw_alpha};
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, material);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    statues_lit_pass(camera, shaders);
    if (shaders)
        shader_use(SHADER_ENV);
    glDisable(GL_LIGHTING);
    // Additive blending: black reflections leave the lit pixel unchanged.
    glBlendFunc(GL_ONE, GL_ONE);
    glBindTexture(GL_TEXTURE_2D, sky_env_texture);
    statues_env_pass(camera, shaders);
    glDisable(GL_BLEND);
    if (shaders)
        shader_use(SHADER_FIXED);
}

// shader_sources.cpp — the GLSL text of the five programs.
//
// GLSL for the ARB shader objects, no version line, built-in state only:
// the fixed transform, the front material, light 0 (a directional light),
// the light-model ambient and the fog. Samplers: "tex" (unit 0, the base
// texture), "nmap" (unit 1, normal map), "smap" (unit 2, specular map); the
// tangent comes as texture coordinate set 1. Fog follows the fixed-function
// exponential law, e^(-density z), with z the fragment's eye depth.
// Environment maps are angular: straight up is the centre of the texture,
// straight down the circle of radius 0.5 around it; "envmat" turns eye-space
// directions into world ones.

#include "graphics/shader.h"

// ---- shared pieces ----

#define LIT_VERTEX_BODY                                                              \
    "    N = normalize(gl_NormalMatrix * gl_Normal);\n"                              \
    "    L = normalize(gl_LightSource[0].position.xyz);\n"                           \
    "    vec4 eye = gl_ModelViewMatrix * gl_Vertex;\n"                               \
    "    P = eye.xyz / eye.w;\n"                                                     \
    "    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;\n"          \
    "    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient\n"           \
    "            + gl_LightModel.ambient * gl_FrontMaterial.ambient;\n"              \
    "    ambient.a = min(ambient.a, 1.0);\n"                                         \
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"                                      \
    "    gl_Position = ftransform();\n"

// Vertex and fragment shaders share this block so that their declarations match at link time. N, L
// and P are all in eye space. The two colours are material times light, worked out per vertex; the
// fragment stage only scales and adds them.
#define LIT_VARYINGS                                                                 \
    "varying vec3 N;\n"                                                              \
    "varying vec3 L;\n"                                                              \
    "varying vec3 P;\n"                                                              \
    "varying vec4 diffuse;\n"                                                        \
    "varying vec4 ambient;\n"

// The shading normal from the normal map at the base texture coordinates.
#define NORMAL_MAP_STEP                                                              \
    "    vec3 nv = normalize(N);\n"                                                  \
    "    vec3 t = normalize(T - nv * dot(nv, T));\n"                                 \
    "    vec3 b = cross(nv, t);\n"                                                   \
    "    vec3 m = texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0;\n"            \
    "    vec3 n = normalize(t * m.x + b * m.y + nv * m.z);\n"

// Needs n in scope and leaves colour and rdl for the specular line that follows. P points from the
// eye to the fragment, so its reflection is compared with L: with P (0, 0, -5) and both n and L
// (0, 0, 1), ndl and rdl are 1. A surface facing away from the light loses its highlight too.
// Output alpha comes from ambient and the texture alone, since diffuse adds only rgb.
#define LIGHT_TERMS                                                                  \
    "    float ndl = dot(n, L);\n"                                                   \
    "    float rdl = max(dot(reflect(normalize(P), n), L), 0.0);\n"                  \
    "    if (ndl < 0.0) {\n"                                                         \
    "        ndl = 0.0;\n"                                                           \
    "        rdl = 0.0;\n"                                                           \
    "    }\n"                                                                        \
    "    vec4 colour = ambient;\n"                                                   \
    "    colour.rgb += diffuse.rgb * ndl;\n"                                         \
    "    colour *= texture2D(tex, gl_TexCoord[0].st);\n"

// z is the window depth times clip w: about the eye depth.
#define FOG_AND_OUTPUT                                                               \
    "    float z = gl_FragCoord.z / gl_FragCoord.w;\n"                               \
    "    float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);\n" \
    "    colour.rgb = gl_Fog.color.rgb * (1.0 - f) + colour.rgb * f;\n"              \
    "    gl_FragColor = colour;\n"

// Needs n, P and envmat in scope. v.y is the cosine of the angle from straight up, and the factor
// is 1 / (2 pi), so angles from 0 to pi become radii from 0 to 0.5. A level direction (1, 0, 0)
// gives pi / 2, radius 0.25 and st (0.75, 0.5).
#define ENV_LOOKUP                                                                   \
    "    vec3 v = normalize(envmat * reflect(P, n));\n"                              \
    "    vec2 st = normalize(vec2(v.x, v.z)) * acos(v.y) * 0.15915494309189535 + 0.5;\n"

// ---- 1: lit ----

static const char LIT_VERTEX[] = LIT_VARYINGS "void main()\n{\n" LIT_VERTEX_BODY "}\n";

// The order of the pieces matters: n is declared before the light terms use it, the highlight is
// added after the texture multiply so the texture does not tint it, and fog comes last so it
// covers the highlight as well. The fog factor divides by ln 2 because exp2 works in base 2:
// density 0.001 at z 1000 gives e^-1, about 0.37 of the surface colour and 0.63 of the fog colour.
// N is normalised again because interpolation between vertices shortens it.
static const char LIT_FRAGMENT[] =
    "uniform sampler2D tex;\n" LIT_VARYINGS
    "void main()\n{\n"
    "    vec3 n = normalize(N);\n" LIGHT_TERMS
    "    colour.rgb += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb\n"
    "                * pow(rdl, gl_FrontMaterial.shininess);\n" FOG_AND_OUTPUT "}\n";

// ---- 2: env ----

static const char ENV_VERTEX[] = "varying vec3 N;\n"
                                 "varying vec3 P;\n"
                                 "void main()\n{\n"
                                 "    N = normalize(gl_NormalMatrix * gl_Normal);\n"
                                 "    vec4 eye = gl_ModelViewMatrix * gl_Vertex;\n"
                                 "    P = eye.xyz / eye.w;\n"
                                 "    gl_FrontColor = gl_Color;\n"
                                 "    gl_Position = ftransform();\n"
                                 "}\n";

// Here "tex" is the environment map, read at the computed st, which is why the vertex shader
// passes no texture coordinates. The result is scaled by gl_Color, the current vertex colour, and
// takes neither lighting nor fog.
static const char ENV_FRAGMENT[] = "uniform sampler2D tex;\n"
                                   "uniform mat3 envmat;\n"
                                   "varying vec3 N;\n"
                                   "varying vec3 P;\n"
                                   "void main()\n{\n"
                                   "    vec3 n = normalize(N);\n" ENV_LOOKUP
                                   "    gl_FragColor = texture2D(tex, st) * gl_Color;\n"
                                   "}\n";

// ---- 3: norm_lit ----

static const char NORM_LIT_VERTEX[] =
    LIT_VARYINGS "varying vec3 T;\n"
                 "void main()\n{\n" LIT_VERTEX_BODY
                 "    T = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);\n"
                 "}\n";

// Differs from the lit program only in where n comes from. The tangent is made perpendicular to
// the interpolated normal again before use, and the third axis is their cross product, so its
// direction is fixed by those two. A texel of (0.5, 0.5, 1) decodes to (0, 0, 1) and gives back
// the plain normal.
static const char NORM_LIT_FRAGMENT[] =
    "uniform sampler2D tex;\n"
    "uniform sampler2D nmap;\n" LIT_VARYINGS "varying vec3 T;\n"
    "void main()\n{\n" NORMAL_MAP_STEP LIGHT_TERMS
    "    colour.rgb += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb\n"
    "                * pow(rdl, gl_FrontMaterial.shininess);\n" FOG_AND_OUTPUT "}\n";

// ---- 4: norm_env (P stays undivided) ----

static const char NORM_ENV_VERTEX[] =
    "varying vec3 N;\n"
    "varying vec3 T;\n"
    "varying vec3 P;\n"
    "void main()\n{\n"
    "    N = normalize(gl_NormalMatrix * gl_Normal);\n"
    "    T = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);\n"
    "    P = (gl_ModelViewMatrix * gl_Vertex).xyz;\n"
    "    gl_FrontColor = gl_Color;\n"
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "    gl_Position = ftransform();\n"
    "}\n";

// Texture coordinate set 0 serves the normal map alone; "tex" is read at the reflected direction.
// P can stay undivided because reflect scales with its input and the lookup normalises the result,
// so a positive factor such as w drops out.
static const char NORM_ENV_FRAGMENT[] = "uniform sampler2D tex;\n"
                                        "uniform sampler2D nmap;\n"
                                        "uniform mat3 envmat;\n"
                                        "varying vec3 N;\n"
                                        "varying vec3 T;\n"
                                        "varying vec3 P;\n"
                                        "void main()\n{\n" NORMAL_MAP_STEP ENV_LOOKUP
                                        "    gl_FragColor = texture2D(tex, st) * gl_Color;\n"
                                        "}\n";

// ---- 5: norm_spec_lit ----

// A specular-map alpha of 1 selects the material's own shininess.
static const char NORM_SPEC_LIT_FRAGMENT[] =
    "uniform sampler2D tex;\n"
    "uniform sampler2D nmap;\n"
    "uniform sampler2D smap;\n" LIT_VARYINGS "varying vec3 T;\n"
    "void main()\n{\n" NORMAL_MAP_STEP LIGHT_TERMS
    "    vec4 s = texture2D(smap, gl_TexCoord[0].st);\n"
    "    float e = s.a * 128.0 + 0.125;\n"
    "    if (e >= 127.875)\n"
    "        e = gl_FrontMaterial.shininess;\n"
    "    colour.rgb += s.rgb * gl_LightSource[0].specular.rgb * pow(rdl, e);\n" FOG_AND_OUTPUT
    "}\n";

// The order must follow the SHADER_ constants, because shader_create_programs uses one index for
// sources and handles. The null entry is never compiled, as that loop starts at SHADER_LIT. The
// last program reuses the norm_lit vertex shader, so its fragment shader must declare the same
// varyings. Its exponent is alpha * 128 + 0.125: an 8-bit alpha of 254 gives about 127.62 and is
// used as it is, while 255 gives 128.125, passes the 127.875 limit and takes the material's
// shininess.
ShaderSource shader_sources[SHADER_COUNT] = {
    {"fixed", nullptr, nullptr},
    {"lit", LIT_VERTEX, LIT_FRAGMENT},
    {"env", ENV_VERTEX, ENV_FRAGMENT},
    {"norm_lit", NORM_LIT_VERTEX, NORM_LIT_FRAGMENT},
    {"norm_env", NORM_ENV_VERTEX, NORM_ENV_FRAGMENT},
    {"norm_spec_lit", NORM_LIT_VERTEX, NORM_SPEC_LIT_FRAGMENT},
};

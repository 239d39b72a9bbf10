// The generated font and the HUD's textures for the display tests, loaded
// once per test program into the world window's context.

#pragma once

#include "graphics/font.h"
#include "graphics/hud.h"

inline void load_hud_assets(void)
{
    static bool loaded;
    if (!loaded) {
        font_load_all();
        hud_load_textures();
        loaded = true;
    }
}

// menu_setup.cpp — the setup screens' hit lists (bike setup, suspension,
// stability, controls, graphics/sound, multiplayer). Screens without an
// implementation here have no items and draw nothing.

#include "frontend/menu.h"

MenuRect *const *menu_hit_list_setup(int screen)
{
    (void)screen;
    return nullptr;
}

// menu_net.cpp — the Graphics/Sound and Multiplayer screens.

#include "frontend/menu.h"
#include "frontend/menu_setup.h"

int menu_setup_key_more(int code)
{
    (void)code;
    return 0;
}

int menu_setup_draw_more(void)
{
    return 0;
}

MenuRect *const *menu_hit_list_more(int screen)
{
    (void)screen;
    return nullptr;
}

// The Multiplayer screen's server field and history, and what it does with
// no network client linked; the Graphics/Sound roost slider.

#include <gtest/gtest.h>
#include <string.h>

#include "frontend/controls.h"
#include "frontend/frame_loop.h"
#include "frontend/menu.h"
#include "frontend/menu_net.h"
#include "frontend/settings.h"
#include "resources/switches.h"
#include "resources/util.h"

// Drives the Multiplayer and Graphics menus through menu_key and checks the globals they change.
// Actions arrive as 300 plus a MENU_KEY index, typed text as plain character codes. Menu, settings
// and history live in globals, so SetUp puts back the ones these tests rely on and selects item 3,
// where typed text goes. Tests that move menu_item must select 3 again before typing.
struct NetMenuFixture : ::testing::Test {
    void SetUp() override
    {
        settings_reset_defaults();
        // Codes from 300 up lie above the typed characters, so text cannot trigger an action.
        for (int i = 0; i < MENU_KEY_COUNT; i++)
            menu_keys.code[i] = 300 + i;
        menu_net_ops = MenuNetOps{};
        server_history_cursor = -1;
        menu_screen_changed = 0;
        menu_screen = MENU_MULTIPLAYER;
        menu_item = 3;
    }
    void TearDown() override
    {
        menu_screen = MENU_CLOSED;
        // Drops a connect hook set by a test, so later tests start unlinked again.
        menu_net_ops = MenuNetOps{};
    }
    // The strcpy calls check no length, so each name must fit its history row.
    void history(const char *a, const char *b, const char *c)
    {
        memset(server_history, 0, sizeof server_history);
        strcpy(server_history[0], a);
        strcpy(server_history[1], b);
        strcpy(server_history[2], c);
    }
    void type(const char *text)
    {
        setting_server.buffer[0] = 0;
        setting_server.cursor = 0;
        for (const char *p = text; *p; p++)
            menu_key(*p);
    }
};

TEST_F(NetMenuFixture, NoPublicServerIsNamedByDefault)
{
    // The only default is this machine.
    EXPECT_STREQ(setting_server.buffer, "localhost");
    for (int i = 0; i < SERVER_HISTORY; i++)
        EXPECT_STREQ(server_history[i], "");
}

TEST_F(NetMenuFixture, PageUpAndDownBrowseTheHistory)
{
    history("a.example", "b.example", "c.example");
    type("typed");
    const char *up[] = {"a.example", "b.example", "c.example", "c.example"};
    for (const char *want : up) {
        menu_key(300 + MENU_KEY_PAGE_UP);
        EXPECT_STREQ(setting_server.buffer, want);
    }
    // The fourth press found no further entry, so the cursor stayed at 2.
    EXPECT_EQ(server_history_cursor, 2);
    menu_key(300 + MENU_KEY_PAGE_DOWN);
    EXPECT_STREQ(setting_server.buffer, "b.example");
    menu_key(300 + MENU_KEY_PAGE_DOWN);
    menu_key(300 + MENU_KEY_PAGE_DOWN);   // from 0: the text stays
    EXPECT_STREQ(setting_server.buffer, "a.example");
    // The cursor went 2, 1, 0, -1; at -1 no entry is selected and browsing starts over.
    EXPECT_EQ(server_history_cursor, -1);
    // The first page up skips an entry equal to the typed text.
    type("a.example");
    menu_key(300 + MENU_KEY_PAGE_UP);
    EXPECT_STREQ(setting_server.buffer, "b.example");
}

TEST_F(NetMenuFixture, ConnectWithoutAClientReportsItAndKeepsTheHistoryRule)
{
    history("a.example", "", "");
    type("a.example");
    message_clear();
    menu_item = 1;
    menu_key(300 + MENU_KEY_ENTER);
    EXPECT_STREQ(server_history[1], "");   // already the newest: unchanged
    // message_next is one past the newest line; adding MESSAGE_LINES first keeps the index
    // non-negative when it is 0.
    EXPECT_NE(strstr(message_ring[(message_next + MESSAGE_LINES - 1) % MESSAGE_LINES],
                     "Not connected"), nullptr);
    EXPECT_EQ(menu_screen, MENU_MULTIPLAYER);
    // A format in a server name is only text.
    static const char *asked;
    // The lambda needs no capture because asked is static.
    menu_net_ops.connect = [](const char *server) { asked = server; };
    menu_item = 3;
    type("%s%n%x");
    menu_item = 1;
    menu_key(300 + MENU_KEY_ENTER);
    EXPECT_STREQ(asked, "%s%n%x");
    EXPECT_STREQ(server_history[0], "%s%n%x");
    // The new name takes row 0 and pushes the older one down.
    EXPECT_STREQ(server_history[1], "a.example");
    EXPECT_EQ(menu_screen, MENU_CLOSED);
}

TEST_F(NetMenuFixture, RoostDensityFollowsItsSliderAtOnce)
{
    menu_screen = MENU_GRAPHICS;
    menu_item = 11;
    double before = *setting_roost_density.value;
    menu_key(300 + MENU_KEY_RIGHT);
    EXPECT_EQ(*setting_roost_density.value, before + 10);
    // The key press alone updates the live value; no separate apply step runs.
    EXPECT_EQ(roost_density, (int)(before + 10));
}

// menu_net.h — what the Multiplayer screen asks of the network client,
// which lives above the front end and fills these in when it is linked.
// A null entry means there is no client: the screen reports "not connected".

#pragma once

struct MenuNetOps {
    int (*online)(void);                   // 1 while the socket is open
    void (*connect)(const char *server);   // names the server; the client connects
    void (*disconnect)(void);              // the goodbye, or a reset while contacting
    void (*request_restart)(void);         // only called while racing online
    // The online race's riders for the player table, in slot order, at most
    // 40 rows; -1 while not racing online (no table).
    int (*players)(struct MenuPlayerRow *rows);
};
struct MenuPlayerRow {
    int slot;
    int ping_ms;
    const char *number, *bike, *name;   // the server's texts, drawn as text
};
extern MenuNetOps menu_net_ops;
extern int server_history_cursor;          // -1 while not browsing

// A connection to text makes it the newest history entry (unless empty or
// already the newest); the oldest drops off.
void menu_server_history_push(const char *text);
// Page up/down browse the history; other keys edit the "Server" field.
void menu_server_history_key(int code);

void menu_draw_graphics(void);
void menu_key_graphics(int code);
void menu_draw_multiplayer(void);
// The table at the current row point: headings, then one row a unit lower each.
void menu_draw_player_table(const MenuPlayerRow *rows, int count);
void menu_key_multiplayer(int code);

// menu_net.h — what the Multiplayer screen asks of the network client,
// which lives above the front end and fills these in when it is linked.
// A null entry means there is no client: the screen reports "not connected".

#pragma once

struct MenuNetOps {
    int (*online)(void);                   // 1 while the socket is open
    void (*connect)(const char *server);   // names the server; the client connects
    void (*disconnect)(void);              // the goodbye, or a reset while contacting
    void (*request_restart)(void);         // only called while racing online
    void (*draw_players)(void);            // the online race's rider table, or null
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
void menu_key_multiplayer(int code);

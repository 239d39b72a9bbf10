// chat.h — the chat line: slash commands and rate-limited chat messages.

#pragma once

enum {
    CHAT_BYTES_MAX = 466,              // of one chat packet's text
    BILLBOARD_LOOKAHEAD_MAX = 64,      // the billboard sort is quadratic in it
};

extern double last_chat_time;   // game-clock s of the last accepted chat line

// Queues a chat line (at most CHAT_BYTES_MAX bytes) with the race server,
// saying so when offline: net_send_chat, set by the program when the network
// client is linked in. Null: "Not connected to server".
extern void (*chat_send)(const char *text);

// A line from the chat screen: 1 when handled (the field empties), 0 when
// refused (the text stays).
int chat_submit(const char *text);
// Writes "@<track>.trackinfo" of the loaded track; 1 when written.
int chat_save_track_info(void);

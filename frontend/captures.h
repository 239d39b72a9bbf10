// captures.h — screenshots, video frames on standard output, and rewinding
// and skipping through a played demo.

#pragma once

#include <stdio.h>

struct MainLoopState;
struct Stream;

extern int screenshot_counter;

// Opens a capture file for writing; a plain path's folder must exist already
// (an '@' name lands in the home folder, made when missing). Null on failure.
Stream *capture_file_open(const char *path);

// The number the next screenshot takes, given the known file names
// (null-terminated; read only while the counter has not started).
int screenshot_next_number(const char *const *names);
// Asks for a screenshot of the next drawn frame (the Screenshot key).
void main_screenshot_save(void);
// Saves the screenshot of the frame just drawn, before its buffer swap.
void screenshot_save_now(void);
// The frame's end, before the swap: a screenshot asked for is taken now.
void captures_frame_drawn(MainLoopState *state);

// Writes one video frame of RGB rows, bottom row first (as OpenGL reads
// them back), as a binary PPM to out. 0 when the write failed.
int video_frame_put(FILE *out, const unsigned char *pixels, int width, int height);
// Reads the window and writes the frame to standard output; a failed write
// (a closed pipe) ends the recording for the rest of the run.
void video_frame_write(void);
// 1 while video frames are still being written.
int video_recording_live(void);
// Where the frames go; standard output unless a test says otherwise.
void video_set_output(FILE *out);

// 1 when the played demo may be rewound or skipped: played, not recorded,
// and every rider slot held by a demo rider.
int replay_jump_allowed(void);
// Moves the demo by steps (negative back), never before its start. 1 when
// it moved.
int replay_jump(int steps);
void replay_rewind(MainLoopState *state);
void replay_skip(MainLoopState *state);

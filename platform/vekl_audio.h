// vekl_audio.h — the game's sound interface and the driver table behind it.
//
// The game opens one driver, makes voices of 8-bit unsigned mono samples (0x80
// is silence) and sets their rate, volume (0..0x7FFF) and pan (-0x8000 left ..
// 0x7FFF right). Three drivers fill the same 16-slot table: the mixing-thread
// driver, the system-mixed driver with one source per voice, and the readback
// driver that mixes a block whenever it is asked, for recording.
//
// Linux mapping: the mixing-thread driver feeds an SDL2 audio device in queue
// mode; the system-mixed driver is OpenAL Soft; readback needs no device.
// At most one driver is open. Calls with a handle of a driver that is not open
// (or a voice of a closed one) are refused: they return 0 or null.

#pragma once

struct VeklDisplay;
typedef struct VeklAudio VeklAudio;
typedef struct VeklSound VeklSound;

// The 16 operations every driver provides, in this order.
struct VeklAudioDriver {
    VeklAudio *(*open)(VeklDisplay *display);
    VeklAudio *(*open_readback)(VeklDisplay *display, int rate, int frames);
    void (*close)(VeklAudio *audio);
    int (*update)(VeklAudio *audio);
    const unsigned char *(*read_block)(VeklAudio *audio);
    VeklSound *(*sound_create)(VeklAudio *audio, int bytes, const unsigned char *samples, int rate);
    VeklSound *(*sound_clone)(VeklSound *sound);
    void (*sound_free)(VeklSound *sound);
    int (*play)(VeklSound *sound);
    int (*stop)(VeklSound *sound);
    int (*set_rate)(VeklSound *sound, int hz);
    int (*set_volume)(VeklSound *sound, int volume);
    int (*set_pan)(VeklSound *sound, int pan);
    int (*set_loop)(VeklSound *sound, int on);
    int (*position)(VeklSound *sound);
    int (*write)(VeklSound *sound, int bytes, const unsigned char *samples, int offset);
};

// Tries the system-mixed driver first when "dsnd" is yes, then the mixing
// thread when "waveout" is yes. Null when a driver is open already or none opens.
VeklAudio *vekl_audio_open(VeklDisplay *display);
// The readback driver: blocks of `frames` stereo 8-bit frames at `rate` Hz.
VeklAudio *vekl_audio_open_readback(VeklDisplay *display, int rate, int frames);
// Returns 0.
int vekl_audio_close(VeklAudio *audio);
int vekl_audio_update(VeklAudio *audio);
// Mixes one block (readback only): frames x 2 bytes, left and right interleaved.
const unsigned char *vekl_audio_read_block(VeklAudio *audio);

// rate 0 means the driver's own rate.
VeklSound *vekl_sound_create(VeklAudio *audio, int bytes, const unsigned char *samples, int rate);
// A second voice sharing the same sample data.
VeklSound *vekl_sound_clone(VeklSound *sound);
void vekl_sound_free(VeklSound *sound);
int vekl_sound_play(VeklSound *sound);
int vekl_sound_stop(VeklSound *sound);
int vekl_sound_set_rate(VeklSound *sound, int hz);
int vekl_sound_set_volume(VeklSound *sound, int volume);
int vekl_sound_set_pan(VeklSound *sound, int pan);
int vekl_sound_set_loop(VeklSound *sound, int on);
// Current play offset in bytes.
int vekl_sound_position(VeklSound *sound);
// Writes into the voice's data as a ring starting at offset (any integer).
int vekl_sound_write(VeklSound *sound, int bytes, const unsigned char *samples, int offset);

// The drivers, for the front end and the tests.
extern const VeklAudioDriver vekl_sdl_audio_driver;       // mixing thread
extern const VeklAudioDriver vekl_openal_audio_driver;    // system-mixed
extern const VeklAudioDriver vekl_readback_audio_driver;

// Replaces the drivers the front end chooses from; null restores a built-in one.
void vekl_audio_set_drivers(const VeklAudioDriver *system_mixed, const VeklAudioDriver *mixing_thread,
                            const VeklAudioDriver *readback);
// The open driver's table, or null.
const VeklAudioDriver *vekl_audio_current_driver(void);

// Mixing-thread driver figures: bytes waiting in the device queue and bytes
// per fragment (0 when the handle is not that driver's open device).
int vekl_sdl_audio_queued_bytes(VeklAudio *audio);
int vekl_sdl_audio_fragment_bytes(VeklAudio *audio);

// System-mixed driver curve: millibels of a linear level 0..0x7FFF (-10000
// below, 0 above), and the volume and pan in millibels for a voice.
int vekl_openal_millibels(int x);
void vekl_openal_levels(int volume, int pan, int *volume_mb, int *pan_mb);

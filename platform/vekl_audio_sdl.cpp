// vekl_audio_sdl.cpp — the audio driver with its own mixing thread.
//
// A thread mixes fragments of 1/64 s with the software mixer and queues them on
// an SDL audio device opened without a callback. It keeps at most "mixahead"
// fragments queued: after each one it waits, 15 ms at a time, until the device
// has taken the oldest of them. The mixer runs under `audio_lock`, which every
// voice call takes too; nothing else is locked while it is held. There is one
// instance; closing asks the thread to stop and joins it.

#include "platform/vekl.h"
#include "platform/vekl_mixer.h"

#include <SDL2/SDL.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

// Turns the software mixer's output into sound on an SDL device, with voice calls arriving on the
// game's side and mixing done on a separate thread. sdl_open fills the static sdl_audio in stages,
// and a stage that fails goes through sdl_release, which undoes just the stages already done.
// Voice calls first pass their handle through sdl_of, then take audio_lock, so a change lands
// between two mixes and is heard from the next fragment on. Closing must keep its order: raise the
// stop flag, join the thread, then release what the thread was using.
static const int FRAGMENTS_PER_SECOND = 64;
static const int MAX_MIXAHEAD = 32;       // fragments
static const int WAIT_MS = 15;
static const int TIMEOUT_MS = 985;
static const int MIN_RATE = 8000;
static const int MAX_RATE = 192000;

struct SdlAudio {
    VeklAudio head;
    int open;
    int sdl_started;
    SDL_AudioDeviceID device;
    int written;           // fragments written since opening
    int mixahead;          // fragments allowed in flight, 1..32
    int fragment_bytes;    // frames x channels
    VeklMixTarget target;  // 8-bit output into one fragment
    VeklMutex *audio_lock;
    pthread_t thread;
    int thread_started;
    // Written by sdl_close and polled by both thread loops, hence atomic; a close during a wait is
    // noticed after the current sleep.
    std::atomic<int> stop;
};

// Static storage starts zeroed, so open is 0 and sdl_release finds null pointers for stages never
// reached.
static SdlAudio sdl_audio;

// Compares addresses without following the handle, so a stale or null pointer is refused rather
// than read. The open test also refuses the right address after a close.
static SdlAudio *sdl_of(VeklAudio *audio)
{
    return audio == &sdl_audio.head && sdl_audio.open ? &sdl_audio : nullptr;
}

// Waits until the device has taken the oldest fragment still allowed in flight.
static void sdl_wait_for_room(SdlAudio *a)
{
    // With 8 fragments of 688 bytes allowed, room is 7 x 688 = 4816: the thread goes on once one
    // fragment's worth has drained. With mixahead 1 room is 0, so the queue must empty first.
    Uint32 room = (Uint32)((a->mixahead - 1) * a->fragment_bytes);
    int waited = 0;
    while (!a->stop.load() && SDL_GetQueuedAudioSize(a->device) > room) {
        vekl_sleep(0, WAIT_MS * 1000);
        waited += WAIT_MS;
        // Reached after 66 sleeps (990 ms) without enough draining. Dropping the queue lets mixing
        // resume instead of waiting forever on a stalled device.
        if (waited >= TIMEOUT_MS) {
            SDL_ClearQueuedAudio(a->device);
            vekl_log("Audio thread: Timeout on fragment %d\n", a->written);
            waited = 0;
        }
    }
}

static void *sdl_audio_thread(void *arg)
{
    SdlAudio *a = (SdlAudio *)arg;
    vekl_log("Audio thread begin\n");
    while (!a->stop.load()) {
        a->written++;
        // The lock covers the mix alone. Queueing and waiting happen outside it, so voice calls
        // are not held up while the device drains.
        vekl_mutex_lock(a->audio_lock);
        vekl_mixer_mix(&a->target);
        vekl_mutex_unlock(a->audio_lock);
        // SDL copies the bytes into its own queue, so the single output buffer can be mixed into
        // again at once.
        if (SDL_QueueAudio(a->device, a->target.out, (Uint32)a->fragment_bytes) != 0)
            vekl_log("Audio thread: Write error\n");
        // The first mixahead - 1 fragments go out back to back to build up the lead; waiting
        // starts with the fragment that fills it.
        if (a->written >= a->mixahead)
            sdl_wait_for_room(a);
    }
    vekl_log("Audio thread end\n");
    return nullptr;
}

// Undoes whatever of the opening has been done; the thread must be stopped.
static void sdl_release(SdlAudio *a)
{
    // Each stage is guarded by its own handle and reset afterwards, so this works after a partial
    // opening as well as a full one.
    if (a->audio_lock) {
        vekl_mutex_destroy(a->audio_lock);
        a->audio_lock = nullptr;
    }
    if (a->device) {
        SDL_ClearQueuedAudio(a->device);
        SDL_CloseAudioDevice(a->device);
        a->device = 0;
    }
    // Voices are detached while the target is still intact, before its buffers are freed and its
    // fields cleared.
    vekl_mixer_detach_all(&a->target);
    free(a->target.out);
    free(a->target.left_acc);
    free(a->target.right_acc);
    memset(&a->target, 0, sizeof(a->target));
    if (a->sdl_started) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        a->sdl_started = 0;
    }
    a->open = 0;
}

static VeklAudio *sdl_fail(SdlAudio *a, const char *message)
{
    vekl_log("%s", message);
    sdl_release(a);
    return nullptr;
}

// Device name and channel count of the default output, where SDL knows them.
static int sdl_default_stereo(char *name, size_t size)
{
    char *found = nullptr;
    SDL_AudioSpec format;
    int stereo = 1;
    const char *driver = SDL_GetCurrentAudioDriver();
    snprintf(name, size, "%s", driver ? driver : "sound device");
    if (SDL_GetDefaultAudioInfo(&found, &format, 0) == 0) {
        if (found)
            snprintf(name, size, "%s", found);
        // Anything but exactly one channel counts as stereo, so a six-channel output still gets
        // two. Stereo also stands when the query fails.
        stereo = format.channels != 1;
    }
    SDL_free(found);
    return stereo;
}

static void sdl_read_options(SdlAudio *a, int stereo)
{
    int rate = vekl_option_int("sound-rate", 22050);
    if (rate < MIN_RATE || rate > MAX_RATE) {
        vekl_log("Bad sound-rate %d, using 22050\n", rate);
        rate = 22050;
    }
    int voices = vekl_option_int("sound-channels", 16);
    // 64-bit, so that a huge option value cannot overflow when multiplied by 64.
    int64_t ms = vekl_option_int("sound-mixahead", 125);
    // The default 125 ms gives 125 x 64 / 1000 = 8 fragments. Division rounds down: 100 ms gives
    // 6, which is logged below as 93 ms.
    int64_t fragments = ms * FRAGMENTS_PER_SECOND / 1000;
    a->mixahead = (int)(fragments < 1 ? 1 : fragments > MAX_MIXAHEAD ? MAX_MIXAHEAD : fragments);
    a->target.max_voices = voices < 0 ? 0 : voices;
    a->target.rate = rate;
    // Rounds down: 22050 / 64 is 344 frames, or 688 bytes in stereo at one byte per sample.
    a->target.frames = rate / FRAGMENTS_PER_SECOND;
    a->target.stereo = stereo;
    a->target.bits16 = 0;
    a->fragment_bytes = a->target.frames * (stereo ? 2 : 1);
    vekl_log("Waveout rate: %d\n", rate);
    vekl_log("Waveout channels: %d\n", voices);
    vekl_log("Waveout mixahead: %d\n", a->mixahead * 1000 / FRAGMENTS_PER_SECOND);
}

static int sdl_open_device(SdlAudio *a)
{
    SDL_AudioSpec want, got;
    memset(&want, 0, sizeof(want));
    want.freq = a->target.rate;
    want.format = AUDIO_U8;
    want.channels = (Uint8)(a->target.stereo ? 2 : 1);
    want.samples = (Uint16)a->target.frames;
    want.callback = nullptr;   // queue mode
    // The 0 for allowed changes makes SDL convert to the device's real format, so the mixer's rate
    // and channels hold and got need not be checked.
    a->device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
    return a->device != 0;
}

static VeklAudio *sdl_open(VeklDisplay *)
{
    SdlAudio *a = &sdl_audio;
    vekl_log("Opening waveOut audio...\n");
    if (a->open) {
        vekl_log("Audio already open\n");
        return nullptr;
    }
    // Set before the first stage; sdl_release clears it again on failure, so a later opening can
    // try anew.
    a->open = 1;
    a->head.driver = &vekl_sdl_audio_driver;
    a->written = 0;
    a->stop.store(0);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return sdl_fail(a, "No audio device\n");
    a->sdl_started = 1;
    char name[256];
    int stereo = sdl_default_stereo(name, sizeof(name));
    vekl_log("Found a %s\n", name);
    sdl_read_options(a, stereo);
    if (!sdl_open_device(a))
        return sdl_fail(a, "Can't open waveOut\n");
    a->target.out = malloc((size_t)a->fragment_bytes);
    if (!a->target.out)
        return sdl_fail(a, "GlobalAlloc() failed\n");
    a->target.left_acc = (int32_t *)malloc(sizeof(int32_t) * (size_t)a->target.frames);
    a->target.right_acc = (int32_t *)malloc(sizeof(int32_t) * (size_t)a->target.frames);
    if (!a->target.left_acc || !a->target.right_acc)
        return sdl_fail(a, "malloc() failed\n");
    a->audio_lock = vekl_mutex_create();
    if (!a->audio_lock)
        return sdl_fail(a, "Can't create mutex\n");
    // SDL opens devices paused; without this the queue would never drain.
    SDL_PauseAudioDevice(a->device, 0);
    if (pthread_create(&a->thread, nullptr, sdl_audio_thread, a) != 0)
        return sdl_fail(a, "Can't create thread\n");
    a->thread_started = 1;
    vekl_log("Audio opened!\n");
    return &a->head;
}

static void sdl_close(VeklAudio *audio)
{
    SdlAudio *a = sdl_of(audio);
    if (!a) {
        vekl_log("Can't close audio, not open\n");
        return;
    }
    vekl_log("Closing audio\n");
    a->stop.store(1);
    if (a->thread_started) {
        // The thread uses the mutex, device and buffers until it returns, so none of them may be
        // released before the join.
        pthread_join(a->thread, nullptr);
        a->thread_started = 0;
    }
    sdl_release(a);
}

static VeklAudio *sdl_open_readback(VeklDisplay *, int, int)
{
    return nullptr;
}

// Nothing to top up here, since the thread keeps the queue filled by itself.
static int sdl_update(VeklAudio *)
{
    return 1;
}

static const unsigned char *sdl_read_block(VeklAudio *)
{
    return nullptr;
}

// ---- voices: the mixer's operations inside audio_lock -------------------------

static VeklSound *sdl_sound_create(VeklAudio *audio, int bytes, const unsigned char *samples, int rate)
{
    SdlAudio *a = sdl_of(audio);
    if (!a)
        return nullptr;
    vekl_mutex_lock(a->audio_lock);
    VeklSound *sound = vekl_mixer_sound_create(&a->target, bytes, samples, rate);
    if (sound) {
        // The mixer was given only the target, so the owner is recorded here; later calls find the
        // instance through sound->audio.
        sound->driver = &vekl_sdl_audio_driver;
        sound->audio = audio;
    }
    vekl_mutex_unlock(a->audio_lock);
    return sound;
}

static VeklSound *sdl_sound_clone(VeklSound *sound)
{
    SdlAudio *a = sound ? sdl_of(sound->audio) : nullptr;
    if (!a)
        return nullptr;
    vekl_mutex_lock(a->audio_lock);
    VeklSound *clone = vekl_mixer_sound_clone(sound);
    vekl_mutex_unlock(a->audio_lock);
    return clone;
}

static void sdl_sound_free(VeklSound *sound)
{
    if (!sound)
        return;
    SdlAudio *a = sdl_of(sound->audio);
    if (!a) {   // the device has closed: nothing mixes it any more
        // No locking on this path, because audio_lock was destroyed with the device.
        vekl_mixer_sound_free(sound);
        return;
    }
    vekl_mutex_lock(a->audio_lock);
    vekl_mixer_sound_free(sound);
    vekl_mutex_unlock(a->audio_lock);
}

// Shared path for operations taking one int: refuses a null or closed voice with 0, otherwise runs
// op under the lock. The mixer_ wrappers below ignore their int so that calls without an argument
// fit the same pointer type.
static int sdl_locked(VeklSound *sound, int (*op)(VeklSound *, int), int value)
{
    SdlAudio *a = sound ? sdl_of(sound->audio) : nullptr;
    if (!a)
        return 0;
    vekl_mutex_lock(a->audio_lock);
    int result = op(sound, value);
    vekl_mutex_unlock(a->audio_lock);
    return result;
}

static int mixer_play(VeklSound *sound, int)
{
    return vekl_mixer_play(sound);
}

static int mixer_stop(VeklSound *sound, int)
{
    return vekl_mixer_stop(sound);
}

static int mixer_position(VeklSound *sound, int)
{
    return vekl_mixer_position(sound);
}

static int sdl_play(VeklSound *sound)
{
    return sdl_locked(sound, mixer_play, 0);
}

static int sdl_stop(VeklSound *sound)
{
    return sdl_locked(sound, mixer_stop, 0);
}

static int sdl_set_rate(VeklSound *sound, int hz)
{
    return sdl_locked(sound, vekl_mixer_set_rate, hz);
}

static int sdl_set_volume(VeklSound *sound, int volume)
{
    return sdl_locked(sound, vekl_mixer_set_volume, volume);
}

static int sdl_set_pan(VeklSound *sound, int pan)
{
    return sdl_locked(sound, vekl_mixer_set_pan, pan);
}

static int sdl_set_loop(VeklSound *sound, int on)
{
    return sdl_locked(sound, vekl_mixer_set_loop, on);
}

static int sdl_position(VeklSound *sound)
{
    return sdl_locked(sound, mixer_position, 0);
}

static int sdl_write(VeklSound *sound, int bytes, const unsigned char *samples, int offset)
{
    SdlAudio *a = sound ? sdl_of(sound->audio) : nullptr;
    if (!a)
        return 0;
    // Held for the whole copy, so the mixer never reads a half-written stretch of the ring.
    vekl_mutex_lock(a->audio_lock);
    int result = vekl_mixer_write(sound, bytes, samples, offset);
    vekl_mutex_unlock(a->audio_lock);
    return result;
}

int vekl_sdl_audio_queued_bytes(VeklAudio *audio)
{
    SdlAudio *a = sdl_of(audio);
    return a ? (int)SDL_GetQueuedAudioSize(a->device) : 0;
}

int vekl_sdl_audio_fragment_bytes(VeklAudio *audio)
{
    SdlAudio *a = sdl_of(audio);
    return a ? a->fragment_bytes : 0;
}

// Slots are filled by position. Several share a signature, such as play, stop and position, so
// swapping two would still compile.
const VeklAudioDriver vekl_sdl_audio_driver = {
    sdl_open,
    sdl_open_readback,
    sdl_close,
    sdl_update,
    sdl_read_block,
    sdl_sound_create,
    sdl_sound_clone,
    sdl_sound_free,
    sdl_play,
    sdl_stop,
    sdl_set_rate,
    sdl_set_volume,
    sdl_set_pan,
    sdl_set_loop,
    sdl_position,
    sdl_write,
};

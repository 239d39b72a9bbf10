// vekl_audio.cpp — the audio front end.
//
// Opening picks the live driver (the system-mixed one first when "dsnd" is
// yes, then the mixing thread when "waveout" is yes) and every later call is
// forwarded to the open driver's table. At most one driver is open. A handle
// that is not the open driver's, or a voice of a driver that has closed, is
// refused rather than followed, so a stale handle cannot crash the game; a
// closed driver's voice may still be freed.

#include "platform/vekl.h"
#include "platform/vekl_mixer.h"

static const VeklAudioDriver *system_mixed_driver = &vekl_openal_audio_driver;
static const VeklAudioDriver *mixing_thread_driver = &vekl_sdl_audio_driver;
static const VeklAudioDriver *readback_driver = &vekl_readback_audio_driver;

static const VeklAudioDriver *current_audio_driver;
static VeklAudio *current_audio;

void vekl_audio_set_drivers(const VeklAudioDriver *system_mixed, const VeklAudioDriver *mixing_thread,
                            const VeklAudioDriver *readback)
{
    system_mixed_driver = system_mixed ? system_mixed : &vekl_openal_audio_driver;
    mixing_thread_driver = mixing_thread ? mixing_thread : &vekl_sdl_audio_driver;
    readback_driver = readback ? readback : &vekl_readback_audio_driver;
}

const VeklAudioDriver *vekl_audio_current_driver(void)
{
    return current_audio_driver;
}

static VeklAudio *audio_opened(const VeklAudioDriver *driver, VeklAudio *audio)
{
    if (audio) {
        current_audio_driver = driver;
        current_audio = audio;
    }
    return audio;
}

VeklAudio *vekl_audio_open(VeklDisplay *display)
{
    if (current_audio_driver)
        return nullptr;
    VeklAudio *audio = nullptr;
    if (vekl_option_bool("dsnd", 1))
        audio = audio_opened(system_mixed_driver, system_mixed_driver->open(display));
    if (!audio && vekl_option_bool("waveout", 1))
        audio = audio_opened(mixing_thread_driver, mixing_thread_driver->open(display));
    return audio;
}

VeklAudio *vekl_audio_open_readback(VeklDisplay *display, int rate, int frames)
{
    if (current_audio_driver)
        return nullptr;
    return audio_opened(readback_driver, readback_driver->open_readback(display, rate, frames));
}

static bool audio_is_open(VeklAudio *audio)
{
    return audio && audio == current_audio;
}

static bool sound_is_live(VeklSound *sound)
{
    return sound && current_audio && sound->audio == current_audio;
}

int vekl_audio_close(VeklAudio *audio)
{
    if (!audio_is_open(audio))
        return 0;
    current_audio_driver->close(audio);
    current_audio_driver = nullptr;
    current_audio = nullptr;
    return 0;
}

int vekl_audio_update(VeklAudio *audio)
{
    return audio_is_open(audio) ? current_audio_driver->update(audio) : 0;
}

const unsigned char *vekl_audio_read_block(VeklAudio *audio)
{
    return audio_is_open(audio) ? current_audio_driver->read_block(audio) : nullptr;
}

VeklSound *vekl_sound_create(VeklAudio *audio, int bytes, const unsigned char *samples, int rate)
{
    return audio_is_open(audio) ? current_audio_driver->sound_create(audio, bytes, samples, rate) : nullptr;
}

VeklSound *vekl_sound_clone(VeklSound *sound)
{
    return sound_is_live(sound) ? current_audio_driver->sound_clone(sound) : nullptr;
}

void vekl_sound_free(VeklSound *sound)
{
    if (sound_is_live(sound))
        current_audio_driver->sound_free(sound);
    else if (sound && !sound->audio && sound->driver)
        sound->driver->sound_free(sound);   // its driver has closed
}

int vekl_sound_play(VeklSound *sound)
{
    return sound_is_live(sound) ? current_audio_driver->play(sound) : 0;
}

int vekl_sound_stop(VeklSound *sound)
{
    return sound_is_live(sound) ? current_audio_driver->stop(sound) : 0;
}

int vekl_sound_set_rate(VeklSound *sound, int hz)
{
    return sound_is_live(sound) ? current_audio_driver->set_rate(sound, hz) : 0;
}

int vekl_sound_set_volume(VeklSound *sound, int volume)
{
    return sound_is_live(sound) ? current_audio_driver->set_volume(sound, volume) : 0;
}

int vekl_sound_set_pan(VeklSound *sound, int pan)
{
    return sound_is_live(sound) ? current_audio_driver->set_pan(sound, pan) : 0;
}

int vekl_sound_set_loop(VeklSound *sound, int on)
{
    return sound_is_live(sound) ? current_audio_driver->set_loop(sound, on) : 0;
}

int vekl_sound_position(VeklSound *sound)
{
    return sound_is_live(sound) ? current_audio_driver->position(sound) : 0;
}

int vekl_sound_write(VeklSound *sound, int bytes, const unsigned char *samples, int offset)
{
    return sound_is_live(sound) ? current_audio_driver->write(sound, bytes, samples, offset) : 0;
}

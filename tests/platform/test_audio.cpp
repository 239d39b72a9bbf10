// Audio front end and drivers: selection, refusals, readback bytes, the
// mixing-thread driver on SDL's dummy and disk drivers, OpenAL's null and wave
// back ends, and a machine without any sound device.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/vekl.h"
#include "platform/vekl_audio.h"
#include "platform/vekl_mixer.h"
#include "tests/support/test_files.h"

namespace {

// The audio tests never reach a real device, even when run by hand.
const bool quiet_back_ends = setenv("SDL_AUDIODRIVER", "dummy", 0) == 0 && setenv("ALSOFT_DRIVERS", "null", 0) == 0;

std::string temp_dir()
{
    // mkdtemp overwrites the six X's in place, so the template has to be a writable array and not
    // a string literal. The name is copied into a std::string before the array goes out of scope.
    char path[] = "/tmp/zv_audio_XXXXXX";
    const char *made = mkdtemp(path);
    return made ? made : "/tmp";
}

// A folder shared by a test and the fresh processes it starts: they inherit it.
std::string shared_dir()
{
    // A fresh process runs the test body again from its start and so calls this too. Finding the
    // variable set, it gets its parent's folder instead of making a second one, and both sides
    // build the same file paths.
    if (const char *dir = getenv("ZV_AUDIO_TEST_DIR"))
        return dir;
    std::string dir = temp_dir();
    setenv("ZV_AUDIO_TEST_DIR", dir.c_str(), 1);
    return dir;
}

// Removes the shared folder once the test's fresh processes are done.
void remove_shared_dir()
{
    if (const char *dir = getenv("ZV_AUDIO_TEST_DIR")) {
        // With an error_code, remove_all reports failure through it instead of throwing. Dropping
        // the variable afterwards lets the next test that asks for a shared folder make a new one.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        unsetenv("ZV_AUDIO_TEST_DIR");
    }
}

// Cuts each line after its first "] ", and keeps a line without that mark whole. A file that can't
// be opened gives an empty list, which the caller's size check catches.
std::vector<std::string> read_lines_without_stamps(const std::string &path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        size_t stamp = line.find("] ");
        lines.push_back(stamp == std::string::npos ? line : line.substr(stamp + 2));
    }
    return lines;
}

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Tests that need their own options, log file or back ends run in a fresh
// process: the options and the libraries' settings are read once per process.
void use_fresh_processes()
{
    // Must run before the test's first EXPECT_EXIT. The style starts the test binary anew and
    // repeats the test up to the exit statement, so code above that statement runs in both parent
    // and child and has to give the same paths and cases.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
}

// ---- fake drivers ------------------------------------------------------------

struct FakeDriver {
    // The address of this member is the handle given to the front end, and fake_of finds the fake
    // again by comparing it.
    VeklAudio audio;
    int opens_ok;
    int open_calls;
    int close_calls;
    int play_calls;
};

// The index ties three things together: the fake, its entry in fake_tables and its place in the
// vekl_audio_set_drivers call.
FakeDriver fakes[3];   // system-mixed, mixing thread, readback

// Callers use the result without a null check, so they may pass only handles that came from one of
// the fakes. A voice whose audio link has been cleared must not get here.
FakeDriver *fake_of(VeklAudio *audio)
{
    for (FakeDriver &f : fakes)
        if (audio == &f.audio)
            return &f;
    return nullptr;
}

// The open slot gets no argument that tells which driver is meant, so the index is compiled into a
// separate function for each fake.
template <int I> VeklAudio *fake_open(VeklDisplay *)
{
    // Counted before the outcome is decided, so a failed attempt shows up as a try. selection_code
    // depends on this.
    fakes[I].open_calls++;
    return fakes[I].opens_ok ? &fakes[I].audio : nullptr;
}

template <int I> VeklAudio *fake_open_readback(VeklDisplay *, int, int)
{
    // Shares the counter and the opens_ok switch with the plain open, so open_calls covers both
    // ways in.
    return fake_open<I>(nullptr);
}

// Voices created and not yet freed. fake_close walks the list to find those that belong to the
// closing driver.
std::vector<VeklSound *> fake_voices;

// Closing detaches the driver's voices but doesn't free them: they stay allocated and listed until
// fake_free. The tests use such leftovers to check that calls on them are refused.
void fake_close(VeklAudio *audio)
{
    fake_of(audio)->close_calls++;
    for (VeklSound *s : fake_voices)
        if (s->audio == audio)
            s->audio = nullptr;
}

int fake_update(VeklAudio *)
{
    return 1;
}

const unsigned char *fake_read_block(VeklAudio *)
{
    static const unsigned char block[2] = {1, 2};
    return block;
}

// Declared early to break a circle: the tables need fake_clone and fake_create, fake_clone calls
// fake_create, and fake_create needs the tables.
VeklSound *fake_create(VeklAudio *audio, int, const unsigned char *, int);

VeklSound *fake_clone(VeklSound *sound)
{
    return fake_create(sound->audio, 0, nullptr, 0);
}

void fake_free(VeklSound *sound)
{
    // The pointer leaves the list before the memory is released, so fake_close can't meet a freed
    // voice. free matches the calloc in fake_create.
    fake_voices.erase(std::remove(fake_voices.begin(), fake_voices.end(), sound), fake_voices.end());
    free(sound);
}

int fake_play(VeklSound *sound)
{
    fake_of(sound->audio)->play_calls++;
    return 1;
}

int fake_op(VeklSound *)
{
    return 1;
}

int fake_set(VeklSound *, int)
{
    return 1;
}

int fake_position(VeklSound *)
{
    // Any value but 0 would do: a refused position call returns 0, so 77 can't be mistaken for a
    // refusal.
    return 77;
}

int fake_write(VeklSound *, int, const unsigned char *, int)
{
    return 1;
}

// The initialiser is positional and must follow the member order of VeklAudioDriver. After play,
// fake_op stands for stop, and the four fake_set entries are rate, volume, pan and loop.
template <int I> constexpr VeklAudioDriver fake_table()
{
    return {fake_open<I>, fake_open_readback<I>, fake_close, fake_update, fake_read_block, fake_create,
            fake_clone, fake_free, fake_play, fake_op, fake_set, fake_set, fake_set, fake_set,
            fake_position, fake_write};
}

const VeklAudioDriver fake_tables[3] = {fake_table<0>(), fake_table<1>(), fake_table<2>()};

VeklSound *fake_create(VeklAudio *audio, int, const unsigned char *, int)
{
    VeklSound *s = (VeklSound *)calloc(1, sizeof(VeklSound));
    s->audio = audio;
    // Subtracting the array start turns the fake's address into its index: a voice of fakes[2]
    // gets fake_tables[2].
    s->driver = &fake_tables[fake_of(audio) - fakes];
    fake_voices.push_back(s);
    return s;
}

// Installs the fakes for the lifetime of one object. Tests close what they opened before it goes
// out of scope, as the destructor changes the driver choice and closes nothing.
struct FakeDrivers {
    FakeDrivers(int system_ok, int thread_ok, int readback_ok = 1)
    {
        // Clears counters left by the previous test. It wipes the driver pointers as well, so
        // these are filled in afterwards.
        memset(fakes, 0, sizeof(fakes));
        fakes[0].opens_ok = system_ok;
        fakes[1].opens_ok = thread_ok;
        fakes[2].opens_ok = readback_ok;
        for (int i = 0; i < 3; i++)
            fakes[i].audio.driver = &fake_tables[i];
        vekl_audio_set_drivers(&fake_tables[0], &fake_tables[1], &fake_tables[2]);
    }
    ~FakeDrivers()
    {
        // Nulls bring the built-in drivers back. The readback and OpenAL tests that run later in
        // the same process depend on it.
        vekl_audio_set_drivers(nullptr, nullptr, nullptr);
    }
};

// Exit code of a selection run: which fake opened (0 none, 1, 2) plus 4 x
// the fakes that were tried (bit 0 system-mixed, bit 1 mixing thread).
int selection_code(const char *options, int system_ok, int thread_ok)
{
    // Set before the first open, because the options are read once per process. For the same
    // reason this function is called in a fresh process for each case.
    setenv("VEKL_OPTIONS", options, 1);
    FakeDrivers drivers(system_ok, thread_ok);
    VeklAudio *audio = vekl_audio_open(nullptr);
    int opened = !audio ? 0 : audio == &fakes[0].audio ? 1 : 2;
    // Worked case: the system-mixed fake fails and the thread fake opens, so opened is 2, both
    // bits are set and tried is 3, and the exit code is 2 + 4 * 3 = 14.
    int tried = (fakes[0].open_calls ? 1 : 0) | (fakes[1].open_calls ? 2 : 0);
    vekl_audio_close(audio);
    return opened + 4 * tried;
}

// A driver whose every operation notes its slot number.
int last_slot = -1;
// The driver pointer is filled in by the test, since slot_table is defined further down.
VeklAudio slot_audio = {nullptr};
VeklSound slot_sound;

template <int N> VeklAudio *slot_open(VeklDisplay *)
{
    last_slot = N;
    return &slot_audio;
}
template <int N> VeklAudio *slot_open_readback(VeklDisplay *, int, int)
{
    last_slot = N;
    return &slot_audio;
}
template <int N> void slot_audio_op(VeklAudio *)
{
    last_slot = N;
}
template <int N> int slot_audio_int(VeklAudio *)
{
    // The assignment's value is the result, so the slot number is both noted and returned.
    return last_slot = N;
}
template <int N> const unsigned char *slot_read_block(VeklAudio *)
{
    last_slot = N;
    return nullptr;
}
template <int N> VeklSound *slot_create(VeklAudio *, int, const unsigned char *, int)
{
    last_slot = N;
    slot_sound.audio = &slot_audio;
    return &slot_sound;
}
template <int N> VeklSound *slot_clone(VeklSound *)
{
    last_slot = N;
    return nullptr;
}
template <int N> void slot_free(VeklSound *)
{
    last_slot = N;
}
// One body serves the slots that share this signature; the table uses it for play, stop and
// position with the numbers 8, 9 and 14.
template <int N> int slot_op(VeklSound *)
{
    return last_slot = N;
}
template <int N> int slot_set(VeklSound *, int)
{
    return last_slot = N;
}
template <int N> int slot_write(VeklSound *, int, const unsigned char *, int)
{
    return last_slot = N;
}

// Each template number must equal the entry's position in VeklAudioDriver. A call forwarded to the
// wrong entry then notes a number that differs from the one the test expects.
const VeklAudioDriver slot_table = {
    slot_open<0>, slot_open_readback<1>, slot_audio_op<2>, slot_audio_int<3>, slot_read_block<4>,
    slot_create<5>, slot_clone<6>, slot_free<7>, slot_op<8>, slot_op<9>, slot_set<10>, slot_set<11>,
    slot_set<12>, slot_set<13>, slot_op<14>, slot_write<15>,
};

} // namespace

// ---- front end -----------------------------------------------------------------

TEST(AudioFrontEnd, EveryCallReachesItsSlot)
{
    slot_audio.driver = &slot_table;
    // The same table goes in all three places, so whichever driver the front end picks, the calls
    // land here.
    vekl_audio_set_drivers(&slot_table, &slot_table, &slot_table);
    VeklAudio *audio = vekl_audio_open(nullptr);
    EXPECT_EQ(last_slot, 0);
    VeklSound *s = vekl_sound_create(audio, 1, nullptr, 0);
    EXPECT_EQ(last_slot, 5);
    // The order matters. The voice is freed and the driver closed after the calls that need them,
    // and the readback open comes last because the front end refuses an open while a driver is
    // open.
    struct Case { int slot; void (*call)(VeklAudio *, VeklSound *); } cases[] = {
        {3, [](VeklAudio *a, VeklSound *) { vekl_audio_update(a); }},
        {4, [](VeklAudio *a, VeklSound *) { vekl_audio_read_block(a); }},
        {6, [](VeklAudio *, VeklSound *v) { vekl_sound_clone(v); }},
        {8, [](VeklAudio *, VeklSound *v) { vekl_sound_play(v); }},
        {9, [](VeklAudio *, VeklSound *v) { vekl_sound_stop(v); }},
        {10, [](VeklAudio *, VeklSound *v) { vekl_sound_set_rate(v, 1); }},
        {11, [](VeklAudio *, VeklSound *v) { vekl_sound_set_volume(v, 1); }},
        {12, [](VeklAudio *, VeklSound *v) { vekl_sound_set_pan(v, 1); }},
        {13, [](VeklAudio *, VeklSound *v) { vekl_sound_set_loop(v, 1); }},
        {14, [](VeklAudio *, VeklSound *v) { vekl_sound_position(v); }},
        {15, [](VeklAudio *, VeklSound *v) { vekl_sound_write(v, 0, nullptr, 0); }},
        {7, [](VeklAudio *, VeklSound *v) { vekl_sound_free(v); }},
        {2, [](VeklAudio *a, VeklSound *) { vekl_audio_close(a); }},
        {1, [](VeklAudio *, VeklSound *) { vekl_audio_open_readback(nullptr, 88320, 690); }},
    };
    for (auto c : cases) {
        // Reset before each call, so one that never reaches the driver leaves -1 and fails instead
        // of passing on an older number.
        last_slot = -1;
        c.call(audio, s);
        EXPECT_EQ(last_slot, c.slot);
    }
    // Closes what the last case opened. Both open functions return the address of slot_audio, so
    // the old handle is valid for it.
    vekl_audio_close(audio);
    vekl_audio_set_drivers(nullptr, nullptr, nullptr);
}

TEST(AudioFrontEnd, OptionsChooseTheDriver)
{
    use_fresh_processes();
    // opened and tried use the encoding of selection_code. With "[waveout:no]" and a failing
    // system-mixed driver the thread isn't tried, so the child exits with 0 + 4 * 1 = 4.
    struct Case { const char *options; int system_ok, thread_ok; int opened, tried; } cases[] = {
        {"", 1, 1, 1, 1},
        {"[dsnd:no]", 1, 1, 2, 2},
        {"[dsnd:no][waveout:no]", 1, 1, 0, 0},
        {"", 0, 1, 2, 3},              // the system-mixed driver fails: the thread next
        {"[waveout:no]", 0, 1, 0, 1},
        {"", 0, 0, 0, 3},
        {"[dsnd:off][waveout:on]", 1, 1, 2, 2},
        {"[dsnd:maybe]", 0, 1, 2, 3},  // unrecognised: the default, yes
    };
    for (auto c : cases)
        EXPECT_EXIT(exit(selection_code(c.options, c.system_ok, c.thread_ok)),
                    testing::ExitedWithCode(c.opened + 4 * c.tried), "")
            << "options " << c.options;
}

TEST(AudioFrontEnd, SecondOpenFailsAndKeepsTheFirst)
{
    FakeDrivers drivers(1, 1);
    VeklAudio *first = vekl_audio_open(nullptr);
    ASSERT_EQ(first, &fakes[0].audio);
    EXPECT_EQ(vekl_audio_open(nullptr), nullptr);
    // The readback open is refused too. The counters below show that the front end turned both
    // calls away by itself, without asking a driver.
    EXPECT_EQ(vekl_audio_open_readback(nullptr, 88320, 690), nullptr);
    EXPECT_EQ(fakes[0].open_calls, 1);
    EXPECT_EQ(fakes[2].open_calls, 0);
    EXPECT_EQ(vekl_audio_current_driver(), &fake_tables[0]);
    VeklSound *s = vekl_sound_create(first, 4, nullptr, 0);
    EXPECT_EQ(vekl_sound_play(s), 1);
    EXPECT_EQ(fakes[0].play_calls, 1);
    vekl_sound_free(s);
    EXPECT_EQ(vekl_audio_close(first), 0);
    EXPECT_EQ(fakes[0].close_calls, 1);
    EXPECT_EQ(vekl_audio_current_driver(), nullptr);
}

TEST(AudioFrontEnd, AfterCloseAnotherDriverMayOpen)
{
    FakeDrivers drivers(1, 1);
    vekl_audio_close(vekl_audio_open(nullptr));
    // The switch can be flipped between opens because opening resets nothing in the fakes. The
    // next open now falls through to the mixing-thread fake.
    fakes[0].opens_ok = 0;
    VeklAudio *audio = vekl_audio_open(nullptr);
    EXPECT_EQ(audio, &fakes[1].audio);
    vekl_audio_close(audio);
    audio = vekl_audio_open_readback(nullptr, 88320, 690);
    EXPECT_EQ(audio, &fakes[2].audio);
    EXPECT_EQ(vekl_audio_current_driver(), &fake_tables[2]);
    vekl_audio_close(audio);
}

TEST(AudioFrontEnd, CallsOnAClosedDriverAreRefused)
{
    FakeDrivers drivers(1, 1);
    VeklAudio *audio = vekl_audio_open(nullptr);
    VeklSound *s = vekl_sound_create(audio, 4, nullptr, 0);
    ASSERT_NE(s, nullptr);
    // fake_close clears the voice's audio link here, while s itself stays allocated for the calls
    // that follow.
    vekl_audio_close(audio);

    // Closing returns 0 whether or not something was open, so the close counter is what tells the
    // two apart.
    EXPECT_EQ(vekl_audio_close(audio), 0);
    EXPECT_EQ(fakes[0].close_calls, 1) << "a second close does not reach the driver";
    EXPECT_EQ(vekl_audio_update(audio), 0);
    EXPECT_EQ(vekl_audio_read_block(audio), nullptr);
    EXPECT_EQ(vekl_sound_create(audio, 4, nullptr, 0), nullptr);
    EXPECT_EQ(vekl_sound_play(s), 0);
    EXPECT_EQ(vekl_sound_stop(s), 0);
    EXPECT_EQ(vekl_sound_set_rate(s, 22050), 0);
    EXPECT_EQ(vekl_sound_set_volume(s, 1), 0);
    EXPECT_EQ(vekl_sound_set_pan(s, 1), 0);
    EXPECT_EQ(vekl_sound_set_loop(s, 1), 0);
    EXPECT_EQ(vekl_sound_position(s), 0);
    EXPECT_EQ(vekl_sound_write(s, 1, (const unsigned char *)"x", 0), 0);
    EXPECT_EQ(vekl_sound_clone(s), nullptr);
    EXPECT_EQ(fakes[0].play_calls, 0);

    // A voice of the closed driver is refused by the next one too, but freed.
    VeklAudio *next = vekl_audio_open(nullptr);
    // The same fake opens again, so next has the address of the closed handle and s still points
    // to its table. The cleared audio link is what sets s apart from a live voice.
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(vekl_sound_play(s), 0);
    vekl_sound_free(s);
    // An empty list shows that the free reached fake_free although the voice's driver had been
    // closed in between.
    EXPECT_TRUE(fake_voices.empty());
    vekl_audio_close(next);
}

TEST(AudioFrontEnd, NullAndForeignHandlesAreRefused)
{
    FakeDrivers drivers(1, 1);
    // These calls come before the open, so they cover null handles while no driver is current.
    EXPECT_EQ(vekl_audio_update(nullptr), 0);
    EXPECT_EQ(vekl_sound_create(nullptr, 4, nullptr, 0), nullptr);
    EXPECT_EQ(vekl_sound_play(nullptr), 0);
    EXPECT_EQ(vekl_sound_position(nullptr), 0);
    vekl_sound_free(nullptr);
    VeklAudio *audio = vekl_audio_open(nullptr);
    EXPECT_EQ(vekl_audio_update(&fakes[1].audio), 0) << "not the open driver";
    // A refused close also returns 0. That the open driver survived it is shown by the two checks
    // after this one.
    EXPECT_EQ(vekl_audio_close(&fakes[1].audio), 0);
    EXPECT_EQ(vekl_audio_current_driver(), &fake_tables[0]);
    EXPECT_EQ(vekl_audio_update(audio), 1);
    vekl_audio_close(audio);
}

// ---- readback driver -------------------------------------------------------------

TEST(AudioReadback, CentredFullVolumeBlockIsExact)
{
    // 88320 frames a second in blocks of 690 make 128 blocks a second. A block has two bytes per
    // frame, left then right, which gives 1380 bytes.
    VeklAudio *audio = vekl_audio_open_readback(nullptr, 88320, 690);
    ASSERT_NE(audio, nullptr);
    // A constant wave makes the expected byte independent of where in the voice the mixer reads.
    std::vector<uint8_t> high(32768, 0xFF);
    VeklSound *s = vekl_sound_create(audio, 32768, high.data(), 0);
    vekl_sound_set_loop(s, 1);
    vekl_sound_play(s);
    // Playing alone moves nothing: this driver mixes when a block is read, so the test needs no
    // sleeps and its bytes are repeatable.
    const unsigned char *block = vekl_audio_read_block(audio);
    ASSERT_NE(block, nullptr);
    // Silence is 128, so 187 is 59 above it. Both sides hold the same byte because the voice is
    // centred.
    for (int i = 0; i < 690 * 2; i++)
        ASSERT_EQ(block[i], 187) << i;
    // A voice made with rate 0 moves one sample per output frame, so one block takes it from 0 to
    // 690.
    EXPECT_EQ(vekl_sound_position(s), 690);
    vekl_sound_free(s);
    vekl_audio_close(audio);
}

TEST(AudioReadback, StreamedVoiceBlocksAreExact)
{
    // The way the engine sound uses a voice: silence, looped, volume 0, then
    // new samples written ahead of the play position and the level raised.
    VeklAudio *audio = vekl_audio_open_readback(nullptr, 88320, 690);
    ASSERT_NE(audio, nullptr);
    std::vector<uint8_t> silence(32768, 0x80);
    VeklSound *s = vekl_sound_create(audio, 32768, silence.data(), 0);
    vekl_sound_set_loop(s, 1);
    vekl_sound_set_volume(s, 0);
    vekl_sound_play(s);
    const unsigned char *block = vekl_audio_read_block(audio);
    for (int i = 0; i < 1380; i++)
        ASSERT_EQ(block[i], 128);
    // The voice moved on through the block although its volume was 0, so its position can be used
    // to place new samples.
    int at = vekl_sound_position(s);
    ASSERT_EQ(at, 690);

    // As 7 and 256 share no factor, the first 256 entries take each byte value once; i = 37 gives
    // 259, stored as 3. The 690 samples therefore try the whole input range of the mixer.
    std::vector<uint8_t> wave(690);
    for (int i = 0; i < 690; i++)
        wave[i] = (uint8_t)(i * 7);
    // Written exactly where the next block starts, so frame i of that block plays wave[i]. The
    // last byte lands at 1379, well inside the 32768-byte ring.
    EXPECT_EQ(vekl_sound_write(s, 690, wave.data(), at), 1);
    vekl_sound_set_volume(s, 0x7FFF);
    vekl_sound_set_pan(s, -0x8000);
    block = vekl_audio_read_block(audio);
    for (int i = 0; i < 690; i++) {
        // Hard left puts the left side at level 31, and the mixer's own level function supplies
        // the expected offset from 128. The right side must stay at plain silence.
        ASSERT_EQ(block[2 * i], 128 + vekl_mixer_level_value(31, wave[i])) << i;
        ASSERT_EQ(block[2 * i + 1], 128) << i;
    }
    vekl_sound_free(s);
    vekl_audio_close(audio);
}

TEST(AudioReadback, BadFormatsOpenNothing)
{
    // The last case is about size: 1 << 30 frames of two bytes make 2^31 bytes, one more than a
    // 32-bit int can hold.
    struct Case { int rate, frames; } cases[] = {{0, 690}, {88320, 0}, {-1, 690}, {88320, -5}, {88320, 1 << 30}};
    for (auto c : cases) {
        EXPECT_EQ(vekl_audio_open_readback(nullptr, c.rate, c.frames), nullptr) << c.rate << "," << c.frames;
        EXPECT_EQ(vekl_audio_current_driver(), nullptr);
    }
}

TEST(AudioReadback, OtherDriversGiveNoBlocks)
{
    // Called through the tables, since the front end would pick a driver itself. A driver supports
    // either playing or readback, and the other kind of open returns null.
    EXPECT_EQ(vekl_sdl_audio_driver.open_readback(nullptr, 88320, 690), nullptr);
    EXPECT_EQ(vekl_openal_audio_driver.open_readback(nullptr, 88320, 690), nullptr);
    EXPECT_EQ(vekl_readback_audio_driver.open(nullptr), nullptr);
}

// ---- mixing-thread driver (SDL) ------------------------------------------------

namespace {

struct SdlLogCase {
    const char *options;
    // The values expected in the log after the driver has applied its defaults and limits, which
    // can differ from what the options ask for.
    int rate, channels, mixahead_ms, fragment_bytes;
    // Null when the case should log no complaint about its rate.
    const char *bad_rate_line;
};

// Opens and closes the driver with its log in `log`; exits 0 when the
// fragment size was right and a second open and a second close were refused.
void sdl_open_close_logged(const SdlLogCase &c, const std::string &log)
{
    // Both variables are set before the first call that reads them; later changes in this process
    // would have no effect.
    setenv("VEKL_OPTIONS", c.options, 1);
    setenv("VEKL_LOGFILE", log.c_str(), 1);
    vekl_log("start\n");
    VeklAudio *audio = vekl_audio_open(nullptr);
    if (!audio || vekl_audio_current_driver() != &vekl_sdl_audio_driver)
        exit(2);
    // Must be read while the driver is open, so the result is kept until the exit at the end.
    int fragment_ok = vekl_sdl_audio_fragment_bytes(audio) == c.fragment_bytes;
    // Goes straight to the driver's table. The front end would refuse the second open itself, and
    // the driver would never log "Audio already open".
    int again = vekl_sdl_audio_driver.open(nullptr) == nullptr;
    // Gives the audio thread time to run before it is told to stop.
    sleep_ms(50);
    vekl_audio_close(audio);
    // Direct again, because the front end doesn't pass a second close on. The driver has to log
    // its own refusal.
    vekl_sdl_audio_driver.close(audio);
    exit(fragment_ok && again ? 0 : 3);
}

} // namespace

TEST(AudioSdl, OpeningLogsItsFormatAndClosingJoinsTheThread)
{
    use_fresh_processes();
    // A fragment is 1/64 second in whole frames of two bytes: 22050 / 64 gives 344 frames and
    // 44100 / 64 gives 689. A mixahead of 1000 is cut to 500 and one of 0 is raised to 15, and a
    // bad rate falls back to 22050.
    SdlLogCase cases[] = {
        {"[dsnd:no]", 22050, 16, 125, 344 * 2, nullptr},
        {"[dsnd:no][sound-mixahead:1000][sound-rate:44100][sound-channels:4]", 44100, 4, 500, 689 * 2, nullptr},
        {"[dsnd:no][sound-mixahead:0]", 22050, 16, 15, 344 * 2, nullptr},
        {"[dsnd:no][sound-rate:5]", 22050, 16, 125, 344 * 2, "Bad sound-rate 5, using 22050"},
    };
    int index = 0;
    for (auto c : cases) {
        // The child repeats this loop up to its own case, so the index advances in step on both
        // sides and they agree on the file name.
        std::string log = shared_dir() + "/sdl-log-" + std::to_string(index++) + ".txt";
        EXPECT_EXIT(sdl_open_close_logged(c, log), testing::ExitedWithCode(0), "") << c.options;
        // The two threads may interleave their lines in different ways from run to run, so each
        // thread's lines are compared separately.
        std::vector<std::string> main_thread, audio_thread;
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        for (const std::string &l : read_lines_without_stamps(log))
            (l.rfind("Audio thread", 0) == 0 ? audio_thread : main_thread).push_back(l);
        std::vector<std::string> want = {"start", "Opening waveOut audio...", "Found a dummy"};
        if (c.bad_rate_line)
            want.push_back(c.bad_rate_line);
        // The last four lines come from the direct second open, the normal close and the direct
        // second close, in that order.
        std::vector<std::string> rest = {
            "Waveout rate: " + std::to_string(c.rate),
            "Waveout channels: " + std::to_string(c.channels),
            "Waveout mixahead: " + std::to_string(c.mixahead_ms),
            "Audio opened!",
            "Opening waveOut audio...",
            "Audio already open",
            "Closing audio",
            "Can't close audio, not open",
        };
        want.insert(want.end(), rest.begin(), rest.end());
        // Two header lines precede "start". The size is checked before they are skipped, and of
        // the two only the version line is compared.
        ASSERT_GE(main_thread.size(), 2u) << c.options;
        EXPECT_EQ(main_thread[1], "VEKL 0.31");
        EXPECT_EQ(std::vector<std::string>(main_thread.begin() + 2, main_thread.end()), want) << c.options;
        // The end line shows that the thread ran to its finish before the process exited.
        std::vector<std::string> thread_want = {"Audio thread begin", "Audio thread end"};
        EXPECT_EQ(audio_thread, thread_want) << c.options;
    }
    remove_shared_dir();
}

namespace {

// A voice whose mixed bytes at level 15 are never 0x80: |s| >= 4 everywhere.
std::vector<uint8_t> loud_pattern(int n)
{
    std::vector<uint8_t> d(n);
    // High bytes lie between 144 and 243 and low ones between 16 and 115, so none comes nearer
    // than 13 to the 0x80 of silence. For example, i = 5 gives 0x10 + 35 = 51.
    for (int i = 0; i < n; i++)
        d[i] = (uint8_t)(i % 9 < 4 ? 0x90 + (i * 13) % 100 : 0x10 + (i * 7) % 100);
    return d;
}

} // namespace

TEST(AudioSdl, DiskFileHoldsTheMixersBlocks)
{
    std::string dir = temp_dir();
    std::string file = dir + "/out.raw";
    // SDL reads these variables when the device is opened, and the disk driver writes its output
    // to the named file.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    // Opened through the table because the front end would choose the system-mixed driver by
    // default.
    VeklAudio *audio = vekl_sdl_audio_driver.open(nullptr);
    // Put back before the assertion, so later tests get the dummy driver even if this open failed.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_NE(audio, nullptr);
    std::vector<uint8_t> data = loud_pattern(1000);
    VeklSound *s = vekl_sdl_audio_driver.sound_create(audio, 1000, data.data(), 0);
    vekl_sdl_audio_driver.set_loop(s, 1);
    vekl_sdl_audio_driver.play(s);
    sleep_ms(400);
    // Closing ends the mixing thread and the output, so the file is complete before it is read.
    // The voice is freed afterwards, which the front end allows for a voice that outlives its
    // driver.
    vekl_sdl_audio_driver.close(audio);
    vekl_sound_free(s);

    // The same voice through the mixer, block by block.
    const int frames = 22050 / 64;
    std::vector<int32_t> left(frames), right(frames);
    std::vector<uint8_t> out(frames * 2), want;
    // The target borrows its buffers from the vectors above, which must outlive it. Rate, frames,
    // stereo and the limit of 16 voices repeat the driver's defaults, as the bytes would differ
    // otherwise.
    VeklMixTarget target{};
    target.left_acc = left.data();
    target.right_acc = right.data();
    target.out = out.data();
    target.max_voices = 16;
    target.stereo = 1;
    target.rate = 22050;
    target.frames = frames;
    VeklSound *ref = vekl_mixer_sound_create(&target, 1000, data.data(), 0);
    vekl_mixer_set_loop(ref, 1);
    vekl_mixer_play(ref);
    // 64 blocks are about one second of sound, while the 400 ms of playing come to roughly 25
    // fragments. The reference is therefore meant to be the longer of the two.
    for (int i = 0; i < 64; i++) {
        vekl_mixer_mix(&target);
        want.insert(want.end(), out.begin(), out.end());
    }
    vekl_mixer_sound_free(ref);

    // Silence the device played before, between and after the fragments is
    // the only 0x80 in the file.
    std::vector<uint8_t> got;
    for (uint8_t b : read_file(file))
        if (b != 0x80)
            got.push_back(b);
    std::filesystem::remove_all(dir);
    ASSERT_GE(got.size(), (size_t)(2 * frames * 2)) << "at least two fragments reached the file";
    // std::equal takes its length from got, so want has to be at least as long or the comparison
    // would read past its end.
    ASSERT_LE(got.size(), want.size());
    // Got may stop early but must match from the first byte. Want needs no filtering, because the
    // voice never mixes to 0x80.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
}

TEST(AudioSdl, QueueStaysWithinTheMixahead)
{
    VeklAudio *audio = vekl_sdl_audio_driver.open(nullptr);
    ASSERT_NE(audio, nullptr);
    std::vector<uint8_t> data = loud_pattern(4000);
    VeklSound *s = vekl_sdl_audio_driver.sound_create(audio, 4000, data.data(), 0);
    vekl_sdl_audio_driver.set_loop(s, 1);
    vekl_sdl_audio_driver.play(s);
    // 125 ms divided by 15.625 ms is 8 fragments; with 344 frames of two bytes that makes 5504
    // bytes.
    int limit = 8 * vekl_sdl_audio_fragment_bytes(audio);   // 125 ms of 1/64 s fragments
    int most = 0;
    // At least 300 ms of polling, more than twice the mixahead, so the queue has time to fill and
    // be refilled while its peak is recorded.
    for (int i = 0; i < 300; i++) {
        int queued = vekl_sdl_audio_queued_bytes(audio);
        most = queued > most ? queued : most;
        sleep_ms(1);
    }
    // Without this the limit below would also hold for a thread that queued nothing.
    EXPECT_GT(most, 0);
    EXPECT_LE(most, limit);
    // The voice loops, so its position wraps and stays below its length of 4000.
    int position = vekl_sdl_audio_driver.position(s);
    EXPECT_GE(position, 0);
    EXPECT_LT(position, 4000);
    vekl_sdl_audio_driver.close(audio);
    vekl_sound_free(s);
    EXPECT_EQ(vekl_sdl_audio_queued_bytes(audio), 0);
}

// ---- system-mixed driver (OpenAL) ------------------------------------------------

TEST(AudioOpenal, MillibelCurve)
{
    // For 32 the ratio is 1/1024, and 2000 log10 of it is -6020.6, cut to -6020. Zero and negative
    // levels count as silence, and levels from 0x8000 up are held at 0.
    struct Case { int x, want; } cases[] = {
        {0x7FFF, 0}, {0x4000, -602}, {0, -10000}, {-1, -10000}, {0x8000, 0}, {0x2000, -1204}, {32, -6020},
    };
    for (auto c : cases)
        EXPECT_EQ(vekl_openal_millibels(c.x), c.want) << c.x;
}

TEST(AudioOpenal, VolumeAndPanInMillibels)
{
    // The curve's own numbers: 2000 log10(x / 32768) millibels, truncated
    // toward zero by its table, -10000 for silence.
    struct Level { int x, mb; } curve[] = {
        {0x7FFF, 0}, {0x4000, -602}, {0x2000, -1204}, {0x1000, -1806}, {0x6000, -249},
        {0x3FFF, -603}, {0, -10000}, {-5, -10000}, {0x9000, 0},
    };
    for (auto c : curve)
        EXPECT_EQ(vekl_openal_millibels(c.x), c.mb) << c.x;
    // A centred voice is set at half its volume (0x3FFF of 0x7FFF: one step
    // below half scale), a fully panned one at full volume with the other side
    // silenced; a half pan keeps three quarters (0x5FFF: -250) and lowers the
    // far side by 0x3FFF's -603.
    struct Case { int volume, pan, want_volume, want_pan; } cases[] = {
        {0x7FFF, 0, -603, 0},
        {0x7FFF, -0x7FFF, 0, -10000},
        {0x7FFF, 0x7FFF, 0, 10000},
        {0, 0, -10000, 0},
        {0x7FFF, -0x4000, -250, -603},
    };
    // The sign of the pan result names the side that is lowered: negative lowers the right,
    // positive the left. Its size is the attenuation in millibels.
    for (auto c : cases) {
        int volume_mb, pan_mb;
        vekl_openal_levels(c.volume, c.pan, &volume_mb, &pan_mb);
        EXPECT_EQ(volume_mb, c.want_volume) << c.volume << "," << c.pan;
        EXPECT_EQ(pan_mb, c.want_pan) << c.volume << "," << c.pan;
    }
}

TEST(AudioOpenal, VoicesOnTheNullDevice)
{
    VeklAudio *audio = vekl_audio_open(nullptr);   // "dsnd" is yes by default
    ASSERT_NE(audio, nullptr);
    ASSERT_EQ(vekl_audio_current_driver(), &vekl_openal_audio_driver);
    std::vector<uint8_t> data = loud_pattern(32768);
    // The two voices differ in their rate argument: 0 leaves the rate open to change, while 11025
    // fixes it for the voice's life.
    VeklSound *engine = vekl_sound_create(audio, 32768, data.data(), 0);
    VeklSound *fixed = vekl_sound_create(audio, 1000, data.data(), 11025);
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(fixed, nullptr);
    // An empty voice is refused at creation.
    EXPECT_EQ(vekl_sound_create(audio, 0, data.data(), 0), nullptr);
    EXPECT_EQ(vekl_sound_create(audio, 10, data.data(), 50), nullptr) << "below the lowest frequency";

    EXPECT_EQ(vekl_sound_set_rate(engine, 44100), 1) << "made with rate 0: its rate can be set";
    EXPECT_EQ(vekl_sound_set_rate(engine, 50), 0);
    EXPECT_EQ(vekl_sound_set_rate(engine, 0), 1) << "0 puts back 22050";
    EXPECT_EQ(vekl_sound_set_rate(fixed, 22050), 0) << "made with a rate: fixed";
    EXPECT_EQ(vekl_sound_set_volume(engine, 0x7FFF), 1);
    EXPECT_EQ(vekl_sound_set_pan(engine, -0x8000), 1);
    EXPECT_EQ(vekl_sound_set_loop(engine, 1), 1);
    EXPECT_EQ(vekl_sound_play(engine), 1);
    EXPECT_EQ(vekl_sound_play(fixed), 1);
    // Cloned while the original is playing; the clone is a voice of its own that has to be started
    // and freed separately.
    VeklSound *clone = vekl_sound_clone(engine);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(vekl_sound_play(clone), 1);

    for (int i = 0; i < 20; i++) {
        int at = vekl_sound_position(engine);
        ASSERT_GE(at, 0);
        ASSERT_LT(at, 32768);
        // Written 100 bytes ahead of the position just read, so playback doesn't overtake the
        // start of the new data during the call.
        EXPECT_EQ(vekl_sound_write(engine, 700, data.data(), at + 100), 1);
        EXPECT_EQ(vekl_audio_update(audio), 1);
        sleep_ms(10);
    }
    EXPECT_GT(vekl_sound_position(engine), 0) << "the null device plays in real time";
    EXPECT_EQ(vekl_sound_stop(engine), 1);
    // Taken after the stop, so a voice that went on playing would show a different position 20 ms
    // later.
    int stopped_at = vekl_sound_position(engine);
    sleep_ms(20);
    EXPECT_EQ(vekl_sound_position(engine), stopped_at);

    // The clone and the fixed voice go while the driver is open. The engine voice is kept on
    // purpose, to be used after the close.
    vekl_sound_free(clone);
    vekl_sound_free(fixed);
    vekl_audio_close(audio);
    // The voice outlived its driver: refused, then freed.
    EXPECT_EQ(vekl_sound_play(engine), 0);
    vekl_sound_free(engine);
}

namespace {

struct WaveFile {
    // The zeros double as the failure result: a file that is no wave leaves rate at 0, and the
    // test's rate check then fails.
    int rate = 0, channels = 0, bits = 0;
    std::vector<int16_t> left, right;
};

// Walks the chunks of a RIFF file and splits 16-bit stereo samples into two channels. Other
// formats leave the sample lists empty.
WaveFile read_wave(const std::string &path)
{
    WaveFile w;
    std::vector<uint8_t> b = read_file(path);
    // Wave files store the low byte first: the bytes 0x44 0xAC give 0xAC44, which is 44100.
    auto u16 = [&](size_t i) { return (int)(b[i] | b[i + 1] << 8); };
    auto u32 = [&](size_t i) { return (uint32_t)u16(i) | (uint32_t)u16(i + 2) << 16; };
    if (b.size() < 12 || memcmp(b.data(), "RIFF", 4) != 0)
        return w;
    // Chunks start after the 12-byte file header. Each has a four-byte name and a four-byte size,
    // so its body begins at i + 8.
    for (size_t i = 12; i + 8 <= b.size();) {
        uint32_t size = u32(i + 4);
        if (memcmp(&b[i], "fmt ", 4) == 0) {
            // Offsets count from the chunk's name: channels at byte 2 of the body, the rate at
            // byte 4 and the bits per sample at byte 14. The data chunk is accepted only once
            // these are known.
            w.channels = u16(i + 10);
            w.rate = (int)u32(i + 12);
            w.bits = u16(i + 22);
        } else if (memcmp(&b[i], "data", 4) == 0 && w.channels == 2 && w.bits == 16) {
            // One step is a frame of two 16-bit samples, left first. The k + 4 bound leaves out an
            // incomplete frame at the end.
            for (size_t k = i + 8; k + 4 <= b.size(); k += 4) {
                // The cast restores the sign: u16 gives 0 to 65535, and 0xFFFF has to become -1.
                w.left.push_back((int16_t)u16(k));
                w.right.push_back((int16_t)u16(k + 2));
            }
            break;
        }
        i += 8 + size;
    }
    return w;
}

// Average frames between upward crossings of zero over [from, to).
double wave_period(const std::vector<int16_t> &s, size_t from, size_t to)
{
    std::vector<size_t> ups;
    // Starts one past from because each step looks back at the previous sample. A range that
    // reaches beyond the data is cut at its end.
    for (size_t i = from + 1; i < to && i < s.size(); i++)
        if (s[i - 1] < 0 && s[i] >= 0)
            ups.push_back(i);
    // Fewer than three crossings give 0, which is far from the periods the test expects and so
    // fails it.
    if (ups.size() < 3)
        return 0;
    // Crossings at 10, 210 and 410 span 400 frames and two periods, giving 200. The division is by
    // gaps, one fewer than the crossings.
    return (double)(ups.back() - ups.front()) / (double)(ups.size() - 1);
}

// Root mean square of the samples in [from, to). n counts the samples really visited, so a range
// cut at the end of the data isn't diluted, and an empty one gives 0.
double rms(const std::vector<int16_t> &s, size_t from, size_t to)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < to && i < s.size(); i++, n++)
        sum += (double)s[i] * s[i];
    return n ? sqrt(sum / (double)n) : 0;
}

// A silent looping voice at rate 0, panned hard left, is filled with a square
// wave of period 100 bytes while it plays; after a while its rate is doubled.
void openal_wave_run(const std::string &dir)
{
    std::string conf = dir + "/alsoft.conf";
    FILE *f = fopen(conf.c_str(), "w");
    // Fixes the output to 16-bit stereo at 44100, which read_wave accepts and the test's periods
    // in frames assume.
    fprintf(f, "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\n[wave]\nfile = %s/out.wav\n",
            dir.c_str());
    fclose(f);
    // Both must be set before the first open, when OpenAL picks its back end. The second replaces
    // the null back end chosen at the top of the file.
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    VeklAudio *audio = vekl_audio_open(nullptr);
    if (vekl_audio_current_driver() != &vekl_openal_audio_driver)
        exit(2);
    std::vector<uint8_t> silence(32768, 0x80), square(32768);
    // Half of each 100 bytes lies 96 above the silence value and half 96 below, so there is one
    // clear upward crossing per period.
    for (int i = 0; i < 32768; i++)
        square[i] = (i % 100) < 50 ? 0xE0 : 0x20;
    VeklSound *s = vekl_sound_create(audio, 32768, silence.data(), 0);
    vekl_sound_set_loop(s, 1);
    vekl_sound_set_pan(s, -0x8000);
    vekl_sound_play(s);
    // Replaces the whole ring at once, so the wave is heard wherever the play position happens to
    // be.
    vekl_sound_write(s, 32768, square.data(), 0);
    // 200 rounds of at least 5 ms: about half a second at the default 22050, then about as long at
    // 44100 from round 100 on. The update runs regularly in between, as in a real main loop.
    for (int i = 0; i < 200; i++) {
        if (i == 100)
            vekl_sound_set_rate(s, 44100);
        vekl_audio_update(audio);
        sleep_ms(5);
    }
    vekl_sound_free(s);
    vekl_audio_close(audio);
    exit(0);
}

} // namespace

TEST(AudioOpenal, WaveBackEndPlaysTheStreamedRingAtItsRate)
{
    use_fresh_processes();
    std::string dir = shared_dir();
    EXPECT_EXIT(openal_wave_run(dir), testing::ExitedWithCode(0), "");
    // The folder may go only after the file has been read into memory.
    WaveFile w = read_wave(dir + "/out.wav");
    remove_shared_dir();
    ASSERT_EQ(w.rate, 44100);
    ASSERT_GT(w.left.size(), 10000u);
    // Skips the quiet lead-in from before the square wave was written. The loop on n below trims
    // the tail in the same way, so both measurements fall on the wave itself.
    size_t start = 0;
    while (start < w.left.size() && abs(w.left[start]) < 1000)
        start++;
    ASSERT_LT(start, w.left.size()) << "the written wave reached the device";
    size_t n = w.left.size();
    while (n > start && abs(w.left[n - 1]) < 1000)
        n--;
    // At 22050 Hz the 100-byte period lasts 200 output frames; doubled, 100.
    EXPECT_NEAR(wave_period(w.left, start, start + 4000), 200.0, 4.0);
    // The last 4000 frames hold about 40 periods at the doubled rate; the first 4000 above hold
    // about 20 and end long before the rate changes.
    EXPECT_NEAR(wave_period(w.left, n - 4000, n), 100.0, 4.0);
    // The right side is compared with the left and not with zero, so a small residue is tolerated.
    EXPECT_LT(rms(w.right, start, n), rms(w.left, start, n) / 50) << "panned hard left";
}

// ---- no device -----------------------------------------------------------------

namespace {

void open_without_devices()
{
    // The last argument replaces the quiet defaults set at the top of the file. With unknown names
    // neither library finds a back end, so both drivers fail to open.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    setenv("ALSOFT_DRIVERS", "no-such-driver", 1);
    VeklAudio *audio = vekl_audio_open(nullptr);
    // Passes on the null handle from the failed open, as a caller that ignores the failure would.
    VeklSound *s = vekl_sound_create(audio, 4, (const unsigned char *)"\x80\x80\x80\x80", 0);
    int refused = !audio && !s && !vekl_audio_current_driver() && vekl_sound_play(s) == 0 &&
                  vekl_audio_update(audio) == 0;
    // A second try must fail the same way, so the first failure may not leave a half-open driver
    // behind.
    VeklAudio *again = vekl_audio_open(nullptr);
    exit(refused && !again ? 0 : 1);
}

} // namespace

TEST(AudioNoDevice, EveryOpenFailsCleanly)
{
    // The child changes the back end settings for its whole process, which would spoil later tests
    // if it ran in this one.
    use_fresh_processes();
    EXPECT_EXIT(open_without_devices(), testing::ExitedWithCode(0), "");
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in synth heard through SDL's disk and dummy drivers and rendered offline. One file:
// the cases share the driver choice and the file's analysis (Goertzel, RMS) kept here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Chords.h"
#include "GmSynth.h"
#include "Limiter.h"
#include "SynthMidiOutput.h"
#include "play.h"

using namespace std::chrono_literals;
using triadora::MidiError;
using triadora::SynthMidiOutput;
namespace fs = std::filesystem;

namespace {

constexpr int Rate = SynthMidiOutput::SampleRate;

// Chooses SDL's audio driver for one test, so no test ever plays through a real device.
class AudioDriver {
public:
    explicit AudioDriver(const char* driver, const fs::path& file = {}) {
        setenv("SDL_AUDIODRIVER", driver, 1);
        if (!file.empty()) {
            setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
            // 24 ms a 42.7 ms buffer: the file runs up to 1.8 times faster than the clock,
            // so a busy machine that oversleeps still writes at least real time.
            setenv("SDL_DISKAUDIODELAY", "24", 1);
        }
    }
    ~AudioDriver() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
    }
    AudioDriver(const AudioDriver&) = delete;
    AudioDriver& operator=(const AudioDriver&) = delete;
};

// A folder of this process's own for the files a case writes: cases run side by side.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::path(::testing::TempDir()) / "synth-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

fs::path TempPath(const std::string& name) {
    static const TempFolder folder;
    return folder.Path() / name;
}

std::size_t FileFrames(const fs::path& file) {
    std::error_code error;
    const auto bytes = fs::file_size(file, error);
    return error ? 0 : static_cast<std::size_t>(bytes / (2 * sizeof(float)));
}

// Left channel of the raw stereo float stream the disk driver writes.
std::vector<float> ReadLeftChannel(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<float> left;
    float frame[2];
    while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) {
        left.push_back(frame[0]);
    }
    return left;
}

std::size_t Frames(double seconds) { return static_cast<std::size_t>(seconds * Rate); }

// Energy of one frequency over a stretch of samples (Goertzel).
double Power(const std::vector<float>& s, std::size_t from, std::size_t to, double hz) {
    const double coeff = 2.0 * std::cos(2.0 * std::numbers::pi * hz / Rate);
    double prev = 0.0;
    double prev2 = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        const double cur = s[i] + coeff * prev - prev2;
        prev2 = prev;
        prev = cur;
    }
    return (prev * prev + prev2 * prev2 - coeff * prev * prev2) / static_cast<double>(to - from);
}

double Rms(const std::vector<float>& s, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        sum += double{s[i]} * s[i];
    }
    return std::sqrt(sum / static_cast<double>(to - from));
}

notation::TChord CMajor() {
    notation::TChord chord;
    for (int diatonic : {35, 37, 39}) {  // middle C, E, G
        notation::TNote n;
        n.SetDiatonic(static_cast<std::uint8_t>(diatonic));
        chord.Add(n);
    }
    return chord;
}

}  // namespace

// The whole road: play unit, synth, SDL callback, sound device (the disk driver's file).
TEST(SynthMidiOutput, ChordIsHeardForASecondThenFallsSilent) {
    const fs::path file = TempPath("chord.raw");
    std::size_t heldUntil = 0;
    {
        AudioDriver driver("disk", file);
        auto output = std::make_unique<SynthMidiOutput>();
        SynthMidiOutput& synth = *output;
        triadora::play::Start(std::move(output));
        triadora::play::SetVelocity(64);
        // As in the program, the soundfont has loaded by the time the button is pressed.
        ASSERT_TRUE(synth.WaitReady()) << synth.ErrorText();
        triadora::play::PlayChord(CMajor());
        // The hold is a second of the clock, and the disk driver may run ahead of the clock or,
        // on a busy machine, behind it: what it wrote by the note-offs is the hold.
        heldUntil = FileFrames(file);
        EXPECT_TRUE(synth.StreamOpen()) << "closed while the release still rings";
        // The stream closes by itself once the release has died away.
        for (int i = 0; i < 300 && synth.StreamOpen(); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_FALSE(synth.StreamOpen()) << "still open three seconds after the note-offs";
        triadora::play::End();
    }
    const std::vector<float> sound = ReadLeftChannel(file);
    fs::remove(file);

    const auto onset = std::find_if(sound.begin(), sound.end(),
                                    [](float s) { return std::fabs(s) > 1e-4F; });
    ASSERT_NE(onset, sound.end()) << "no sound at all";
    // The file holds the hold and the release after it; a buffer (43 ms) may have been
    // rendered ahead of the note-offs.
    const auto start = static_cast<std::size_t>(onset - sound.begin());
    ASSERT_GT(heldUntil, start + Frames(0.4)) << "the device wrote too little of the hold to judge";
    const std::size_t holdEnd = heldUntil - Frames(0.05);
    ASSERT_GT(sound.size(), heldUntil + Frames(0.2)) << "no release after the hold";

    const std::size_t from = start + Frames(0.1);
    const std::size_t to = std::min(start + Frames(0.9), holdEnd - Frames(0.1));
    double weakestChordTone = 1e300;
    for (double hz : {261.63, 329.63, 392.00}) {
        weakestChordTone = std::min(weakestChordTone, Power(sound, from, to, hz));
    }
    for (double hz : {233.08, 293.66, 349.23, 415.30, 440.00}) {  // B flat, D, F, A flat, A
        EXPECT_GT(weakestChordTone, 20.0 * Power(sound, from, to, hz)) << hz << " Hz";
    }

    const float peak = *std::max_element(sound.begin(), sound.end(),
                                         [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_GT(std::fabs(peak), 0.2F) << "too quiet to be heard clearly";
    EXPECT_LT(std::fabs(peak), 0.99F) << "clipped";
    // A second of sound, as a listener hears the hold, or less where the device wrote less.
    const std::size_t heard = std::min(start + Frames(0.95), holdEnd);
    const double beforeRelease = Rms(sound, heard - Frames(0.1), heard);
    EXPECT_GT(beforeRelease, 0.01) << "faded before the hold ended";
    // The stream ends once the release is below -80 dBFS, not before.
    const auto tail = sound.end() - static_cast<std::ptrdiff_t>(Frames(0.1));
    const float tailPeak = std::fabs(*std::max_element(
        tail, sound.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
    EXPECT_LT(tailPeak, 1e-4F) << "cut while the release was still heard";
    EXPECT_GT(Rms(sound, heldUntil + Frames(0.1), heldUntil + Frames(0.2)), 0.0)
        << "closed in the release";
}

// A chord on a closed stream: the stream opens with the chord's notes already in the synth, so
// its very first frames are the chord, every note of it from the same frame, as the synth
// renders it alone.
TEST(SynthMidiOutput, FreshStreamStartsWithTheWholeChord) {
    std::string error;
    const auto alone = triadora::GmSynth::Load(triadora::DefaultSoundfontPaths(), Rate, error);
    ASSERT_TRUE(alone) << error;
    for (int key : {60, 64, 67}) {
        alone->NoteOn(0, key, 64);
    }
    constexpr std::size_t Compared = 4096;
    std::vector<float> expected(2 * Compared);
    alone->Render(expected.data(), Compared);

    {
        const fs::path file = TempPath("fresh.raw");
        {
            AudioDriver driver("disk", file);
            SynthMidiOutput synth;
            ASSERT_TRUE(synth.Open());
            ASSERT_TRUE(synth.WaitReady()) << synth.ErrorText();
            for (int i = 0; i < 300 && synth.StreamOpen(); ++i) {
                std::this_thread::sleep_for(10ms);
            }
            ASSERT_FALSE(synth.StreamOpen()) << "a silent stream stays open";
            synth.NotesOn(std::vector<std::uint8_t>{60, 64, 67}, 64);
            std::this_thread::sleep_for(200ms);
            synth.Close();
        }
        const std::vector<float> sound = ReadLeftChannel(file);
        fs::remove(file);
        // SDL plays whole buffers of silence while a device it has just opened is not yet
        // unpaused; a busy machine may let one through before the first callback.
        constexpr std::size_t Buffer = SynthMidiOutput::BufferFrames;
        std::size_t first = 0;
        while (first + Buffer <= sound.size() &&
               std::all_of(sound.begin() + static_cast<std::ptrdiff_t>(first),
                           sound.begin() + static_cast<std::ptrdiff_t>(first + Buffer),
                           [](float sample) { return sample == 0.0F; })) {
            first += Buffer;
        }
        ASSERT_GE(sound.size(), first + Compared);
        float worst = 0.0F;
        for (std::size_t i = 0; i < Compared; ++i) {
            worst = std::max(worst, std::fabs(sound[first + i] - expected[2 * i]));
        }
        EXPECT_LT(worst, 1e-6F) << "the stream does not start with the chord, all notes at once";
    }
}

// "Послушать" again while the last chord's release still sounds: the chord plays on the open
// stream, and every note-off reaches the synth, so the stream falls silent and closes.
TEST(SynthMidiOutput, ChordRightAfterAnotherPlaysOnTheOpenStream) {
    AudioDriver driver("dummy");
    SynthMidiOutput synth;
    ASSERT_TRUE(synth.Open());
    ASSERT_TRUE(synth.WaitReady()) << synth.ErrorText();
    const std::vector<std::uint8_t> chord{60, 64, 67};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("chord " + std::to_string(i + 1));
        ASSERT_NO_THROW(synth.NotesOn(chord, 64));
        EXPECT_TRUE(synth.StreamOpen());
        std::this_thread::sleep_for(200ms);
        synth.NotesOff(chord, 64);
    }
    for (int i = 0; i < 300 && synth.StreamOpen(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(synth.StreamOpen()) << "a note still sounds three seconds after its note-off";
    synth.Close();
}

// Played as an instrument, the stream stays open between keys, so the next key is not held up
// by a resume; once the keyboard goes, it pauses as after any sound.
TEST(SynthMidiOutput, StreamStaysOpenBetweenKeysUntilTheKeyboardGoes) {
    AudioDriver driver("dummy");
    SynthMidiOutput synth;
    ASSERT_TRUE(synth.Open());
    ASSERT_TRUE(synth.WaitReady()) << synth.ErrorText();
    synth.SetPlayedLive(true);
    const std::uint8_t key = 60;
    ASSERT_NO_THROW(synth.NotesOn(std::span(&key, 1), 90));
    std::this_thread::sleep_for(200ms);
    synth.NotesOff(std::span(&key, 1), 0);
    // The release dies away in about 0.7 s; a stream played as chords would pause then.
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(synth.StreamOpen()) << "paused between two keys";
    synth.SetPlayedLive(false);
    for (int i = 0; i < 300 && synth.StreamOpen(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(synth.StreamOpen()) << "still open three seconds after the keyboard went";
    synth.Close();
}

TEST(SynthMidiOutput, BrokenSoundfontIsPassedOverForTheNextOne) {
    const fs::path junk = TempPath("junk.sf2");
    std::ofstream(junk) << "RIFF, but not a soundfont";
    AudioDriver driver("dummy");
    SynthMidiOutput synth({TempPath("missing.sf2"), junk, "/usr/share/sounds/sf2/TimGM6mb.sf2"});
    ASSERT_TRUE(synth.Open());
    ASSERT_TRUE(synth.WaitReady()) << synth.ErrorText();
    const std::uint8_t key = 60;
    EXPECT_NO_THROW(synth.NotesOn(std::span(&key, 1), 64));
    EXPECT_NO_THROW(synth.NotesOff(std::span(&key, 1), 64));
    EXPECT_EQ(synth.Soundfont(), "/usr/share/sounds/sf2/TimGM6mb.sf2");
    synth.Close();
    fs::remove(junk);
}

TEST(SynthMidiOutput, CannotPlayWithAClearRussianReason) {
    const fs::path junk = TempPath("not-a-soundfont.sf2");
    std::ofstream(junk) << "plain text";
    const fs::path missing = TempPath("nowhere.sf2");
    struct Case {
        const char* driver;
        std::vector<fs::path> soundfonts;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"no-such-driver", triadora::DefaultSoundfontPaths(), "Нет звукового устройства"},
        {"dummy", {missing}, "Не найден файл SoundFont с инструментами General MIDI (искали: " + missing.string()},
        {"dummy", {missing, junk}, "Файл «" + junk.string() + "» не является файлом SoundFont."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        AudioDriver driver(c.driver);
        auto output = std::make_unique<SynthMidiOutput>(c.soundfonts);
        SynthMidiOutput& failing = *output;
        triadora::play::Start(std::move(output));
        triadora::play::SetVelocity(64);
        // Past the soundfont's load, whose wait at the button is bounded.
        EXPECT_FALSE(failing.WaitReady());
        try {
            triadora::play::PlayChord(CMajor(), 10s);
            ADD_FAILURE() << "played without a device or soundfont";
        } catch (const MidiError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        triadora::play::End();

        SynthMidiOutput synth(c.soundfonts);
        EXPECT_TRUE(synth.Open()) << "the device opens in the background";
        EXPECT_FALSE(synth.WaitReady());
        EXPECT_NE(synth.ErrorText().find(c.reason), std::string::npos) << synth.ErrorText();
    }
    fs::remove(junk);
}

namespace {

bool ClosesWithin(SynthMidiOutput& synth, std::chrono::milliseconds limit) {
    for (auto waited = 0ms; waited < limit && synth.StreamOpen(); waited += 10ms) {
        std::this_thread::sleep_for(10ms);
    }
    return !synth.StreamOpen();
}

}  // namespace

// A key is on or off, as in the synth: whatever the count of note-ons, the stream rests once
// a note-off and the sound's end have come, for a chord and for a keyboard that goes.
TEST(SynthMidiOutput, NoteOnsAndNoteOffsNeedNotBalanceForTheStreamToRest) {
    AudioDriver driver("dummy");
    struct Case {
        const char* what;
        std::vector<triadora::NoteEvent> keys;  // played on a keyboard, then it goes
        int chordNoteOns;                       // NotesOn of middle C, then one NotesOff
        bool playing;                           // unplugged once the stream plays, or at once
    };
    const std::vector<triadora::NoteEvent> twiceOnOnceOff{{60, 90, true}, {60, 90, true},
                                                          {60, 0, false}};
    const Case cases[] = {
        {"a chord's key switched on twice, off once", {}, 2, true},
        {"a key with two note-ons and one note-off, the keyboard unplugged", twiceOnOnceOff, 0,
         true},
        {"the same, unplugged while the stream is still opening", twiceOnOnceOff, 0, false},
        {"keys and the pedal still down when the keyboard is unplugged",
         {{64, 127, true, 0, true}, {60, 90, true}, {67, 90, true}}, 0, false},
        {"keys of both at once", twiceOnOnceOff, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SynthMidiOutput synth;
        ASSERT_TRUE(synth.Open());
        ASSERT_TRUE(synth.WaitReady()) << synth.ErrorText();
        const std::uint8_t key = 60;
        for (int i = 0; i < c.chordNoteOns; ++i) synth.NotesOn(std::span(&key, 1), 64);
        if (!c.keys.empty()) {
            synth.SetPlayedLive(true);  // a keyboard plugged in
            for (const triadora::NoteEvent& e : c.keys) {
                synth.Keys()->Played(e);
                synth.KeysPlayed(e);
            }
            // Unplugged at once, the stream still opening, or once it plays.
            if (c.playing) {
                for (int i = 0; i < 500 && !synth.StreamOpen(); ++i) std::this_thread::sleep_for(10ms);
                EXPECT_TRUE(synth.StreamOpen()) << "the keys did not start the stream";
                std::this_thread::sleep_for(200ms);
            }
        }
        if (c.chordNoteOns > 0) synth.NotesOff(std::span(&key, 1), 64);
        if (!c.keys.empty()) synth.SetPlayedLive(false);  // and unplugged
        EXPECT_TRUE(ClosesWithin(synth, 5s)) << "a key holds the stream open";
        synth.Close();
    }
}

// A chord of "Послушать" and a keyboard's keys are on channels of their own: the chord's
// note-offs leave a held key sounding, and the key's note-off leaves the chord.
TEST(SynthMidiOutput, AChordAndTheKeysHeldDoNotEndEachOther) {
    const fs::path file = TempPath("triadora-channels-" + std::to_string(getpid()) + ".raw");
    {
        AudioDriver driver("disk", file);
        SynthMidiOutput synth({"/usr/share/sounds/sf2/TimGM6mb.sf2"});
        ASSERT_TRUE(synth.Open());
        ASSERT_TRUE(synth.WaitReady()) << synth.ErrorText();
        synth.SetPlayedLive(true);
        const triadora::NoteEvent down{48, 100, true};  // low C, held throughout
        synth.Keys()->Played(down);
        synth.KeysPlayed(down);
        const std::vector<std::uint8_t> chord{48, 64, 67};  // the held key in the chord too
        synth.NotesOn(chord, 64);
        std::this_thread::sleep_for(300ms);
        synth.NotesOff(chord, 64);
        std::this_thread::sleep_for(1500ms);
        synth.Close();
    }
    const std::vector<float> sound = ReadLeftChannel(file);
    fs::remove(file);
    // Long after the chord's release has died away the held C (130.8 Hz) still sounds, its
    // chord tones (E, G) do not.
    ASSERT_GT(sound.size(), Frames(2.0));
    const std::size_t from = sound.size() - Frames(0.4);
    const double c = Power(sound, from, sound.size(), 130.81);
    EXPECT_GT(c, 1e-6) << "the chord's note-off ended the key held";
    EXPECT_GT(c, 100.0 * Power(sound, from, sound.size(), 329.63)) << "the chord sounds on";
}

// However many keys a keyboard plays however hard, nothing passes the limiter's ceiling, with
// either Debian soundfont; a chord of "Послушать", and keys played as usual, are left as they
// were (the limiter never acts).
TEST(SynthMidiOutput, NoKeysClipAndAChordIsLeftAsItWas) {
    struct Case {
        const char* what;
        std::vector<int> keys;
        int velocity;
        bool limited;  // whether the limiter may act
    };
    const Case cases[] = {
        {"a chord of \"Послушать\"", {60, 64, 67}, 64, false},
        {"a wide chord of \"Послушать\"", {36, 48, 52, 55, 60}, 64, false},
        {"three keys played at 90", {60, 64, 67}, 90, false},
        {"five keys forte", {48, 55, 60, 64, 67}, 110, true},
        {"ten keys at full velocity", {36, 40, 43, 48, 52, 55, 60, 64, 67, 72}, 127, true},
    };
    for (const char* soundfont :
         {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"}) {
        if (!fs::exists(soundfont)) {
            ADD_FAILURE() << soundfont << " is not installed (tools/install-deps.sh)";
            continue;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(soundfont) + ": " + c.what);
            std::string error;
            const auto synth = triadora::GmSynth::Load({soundfont}, Rate, error);
            ASSERT_TRUE(synth) << error;
            const int channel = c.velocity == 64 ? 0 : 1;  // "Послушать", or a keyboard
            for (int key : c.keys) synth->NoteOn(channel, key, c.velocity);
            std::vector<float> out(2 * Frames(1.0));
            synth->Render(out.data(), static_cast<int>(Frames(1.0)));
            float peak = 0.0F;
            for (float s : out) peak = std::max(peak, std::fabs(s));
            EXPECT_LE(peak, triadora::Limiter::Ceiling);
            if (!c.limited) {
                EXPECT_EQ(synth->LimiterSeen().framesLimited, 0) << "peak in " << synth->LimiterSeen().peakIn;
                EXPECT_GT(peak, 0.1F) << "too quiet";
            }
        }
    }
}

// A keyboard played with the pedal down until the synth runs out of voices takes none of the
// chord's: its own oldest go first.
TEST(SynthMidiOutput, AKeyboardOutOfVoicesTakesNoneOfTheChords) {
    std::string error;
    const auto synth = triadora::GmSynth::Load(triadora::DefaultSoundfontPaths(), Rate, error);
    ASSERT_TRUE(synth) << error;
    for (int key : {60, 64, 67}) synth->NoteOn(0, key, 64);
    std::vector<float> block(2 * 480);
    synth->Render(block.data(), 480);
    const int chord = synth->VoicesOn(0);
    ASSERT_GT(chord, 0);
    synth->Sustain(1, true);
    for (int i = 0; i < 2 * triadora::GmSynth::Polyphony; ++i) {
        synth->NoteOn(1, 21 + i % 88, 100);
        synth->Render(block.data(), 48);
    }
    EXPECT_GT(synth->VoicesOn(1), triadora::GmSynth::Polyphony / 2) << "the keyboard did not fill the synth";
    EXPECT_EQ(synth->VoicesOn(0), chord);
}

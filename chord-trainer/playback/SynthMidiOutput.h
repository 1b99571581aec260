// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MidiOutput.h"

namespace triadora {

// The built-in General MIDI synth: one FluidSynth, heard through the program's one sound
// stream (suite::SoundDevice). Open() returns at once: the soundfont loads on a thread of its
// own. The stream is set up paused on the sound server while the window comes up, plays from
// a chord's notes on, and pauses once the sound has died away.
//
// A chord's road: NotesOn checks the soundfont has loaded (waiting a second at most, right
// after the start) and writes the note-ons into a lock-free queue; the stream is held, and
// what the server held of the last sound is dropped; the notes are published to the audio
// thread at that same moment, under the stream's lock, so the chord is the first thing the
// server plays next, all its notes from one sample. The audio thread applies queued notes to
// the synth and renders. A stream that cannot open within a tenth of a second (a server that
// is slow or hung) is an error the student sees, not a frozen window; the notes are then
// silenced, and a soundfont or a stream that failed is tried again at the next chord.
//
// A key's road, while a keyboard is played live: the MIDI thread gives it to Keys(), which
// writes it into a ring the audio thread reads at its next Render, whatever the window's
// thread is doing (holding a chord of "Послушать", say). When the window's thread hears of it
// (KeysPlayed), it holds the stream, resuming one paused since the last key, and, if the key
// is still in the ring, drops what the server held so the key sounds at once. Keys sound on a
// channel of their own, with their pedal; the chord's on another, so neither ends the other's
// notes. A key is on or off, as in the synth: keys hold the stream by their sound, never by a
// count, so a note-on doubled or a note-off lost leaves nothing holding it; a keyboard that
// goes, or whose sound is turned off, lets go of what still sounds.
//
// Threads: every method on the window's thread, but Keys()'s Played, on any MIDI thread (no
// lock, no allocation, no wait). The synth is touched by the loader thread until it hands it
// over, then only by the audio thread (Render); chords reach it through NoteQueue, keys through
// the keys' ring (EventRing: any thread writes, the audio thread reads). Locks: the loader's,
// taken by the window's thread and the loader; none reaches the audio thread or the MIDI
// threads. The loader is joined by Close (or by the next load).
class SynthMidiOutput : public MidiOutput {
public:
    static constexpr int SampleRate = 48000;
    // SDL's device buffer, 43 ms, where there is no sound server.
    static constexpr int BufferFrames = 2048;
    // The longest a chord waits on the window's thread for the sound stream, and for the
    // soundfont still loading from disk at the first chord right after the start.
    static constexpr std::chrono::milliseconds DeviceWait{100};
    static constexpr std::chrono::milliseconds SoundfontWait{1000};
    // The stream pauses when the release has stayed below -80 dBFS this long after the last
    // note-off, about 0.7 s after it.
    static constexpr std::chrono::milliseconds QuietClose{100};
    // What the sound server holds of ours: enough to ride out a stalled machine while chords
    // are played by "Послушать"; while a keyboard is played, short, since a key pressed while
    // others sound throws away what was rendered ahead of them (their sound would jump on by
    // that much).
    static constexpr std::chrono::milliseconds PlayQueue{200};
    static constexpr std::chrono::milliseconds LiveQueue{30};
    // While a keyboard is played, the stream stays open this long after the last key's sound
    // has died away: the next key goes into a stream that plays, as fast as into a held one.
    // Resuming a paused stream makes PipeWire's graph change its cycle first, or wake the
    // sound card; that is paid only after a pause this long.
    static constexpr std::chrono::milliseconds LiveQuietClose{30000};

    explicit SynthMidiOutput(std::vector<std::filesystem::path> soundfonts = DefaultSoundfontPaths());
    ~SynthMidiOutput() override;
    SynthMidiOutput(const SynthMidiOutput&) = delete;
    SynthMidiOutput& operator=(const SynthMidiOutput&) = delete;

    bool Open() override;
    void NotesOn(std::span<const std::uint8_t> keys, std::uint8_t velocity) override;
    void NotesOff(std::span<const std::uint8_t> keys, std::uint8_t velocity) override;
    void SetPlayedLive(bool live) override;
    NoteSink* Keys() override;
    void KeysPlayed(const NoteEvent& event) override;
    void Close() override;

    // For tests and measuring, without a time limit: waits for the soundfont and opens the
    // stream once, releasing it again; false when the output cannot play (see ErrorText).
    bool WaitReady();
    // Why the output cannot play, in Russian; empty while nothing has failed.
    const std::string& ErrorText() const;
    // The soundfont in use, once loaded.
    std::filesystem::path Soundfont() const;
    // Whether the stream plays now (it pauses once the sound has died away).
    bool StreamOpen() const;
    // What the sound server holds of the stream, as it last said (zero off a server).
    std::chrono::milliseconds ServerQueue() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace triadora

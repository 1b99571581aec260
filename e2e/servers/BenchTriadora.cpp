// SPDX-License-Identifier: GPL-3.0-or-later
// Triadora's rows: click to sound, chords with a gap, a MIDI key to sound, CPU when idle.
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

#include "Bench.h"
#include "ChordTrainerWindow.h"
#include "JackKeyboard.h"
#include "JackServer.h"
#include "RtMidiInput.h"
#include "SoundAnalysis.h"
#include "StaffArt.h"
#include "SynthMidiOutput.h"
#include "play.h"

namespace bench {

namespace {

// A key of the fifth octave whose pitch none of the chord's notes has among its first
// harmonics, so that it is heard apart from the chord.
std::uint8_t KeyApartFrom(const notation::TChord& chord) {
    for (int key = 72; key < 84; ++key) {
        bool apart = true;
        for (int i = 0; i < chord.Count(); ++i)
            for (int harmonic : {0, 7, 12, 19, 24})
                if ((chord.NoteAt(i).Pitch() + harmonic - key) % 12 == 0) apart = false;
        if (apart) return static_cast<std::uint8_t>(key);
    }
    return 72;
}

double Hz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

}  // namespace

void Bench::Triadora() {
    triadora::play::Start(triadora::MakeDefaultMidiOutput());
    std::optional<triadora::ChordTrainerWindow> form;
    form.emplace(7U);
    notation::SpriteSet notesForm;
    notation::SetDrawSettings({&notesForm.Store(true), true});
    form->show();
    Wait(1s);
    MonitorRecorder& recorder = Record();
    // Presses a second after the last chord's note-offs, when its release has died away
    // and the stream has closed; then presses right after a chord, into the open stream.
    struct Series {
        std::chrono::milliseconds after;
        const char* name;
    };
    std::optional<double> firstClick;
    for (const Series& series : {Series{700ms, "a second after the last chord"},
                                 Series{0ms, "0.3 s after the last chord (stream still open)"}}) {
        std::vector<double> latencies;
        int gaps = 0;
        Wait(2s);
        for (int i = 0; i < options_.presses; ++i) {
            const auto pressed = Clock::now();
            QTest::mouseClick(form->listenButton, Qt::LeftButton);  // returns after the 1 s hold
            Wait(300ms);
            recorder.WaitUntilRecorded(Clock::now());
            const auto left = recorder.Samples(0, recorder.FrameAt(Clock::now()));
            // Over a release still ringing, the chord is its attack.
            const auto from = recorder.FrameAt(pressed - 20ms);
            if (const auto onset = series.after == 0ms ? servers::FirstAttack(left, from)
                                                       : servers::FirstSound(left, from, 0.01F)) {
                latencies.push_back(Ms(recorder.TimeOf(*onset) - pressed));
                if (i == 0 && series.after == 700ms) firstClick = latencies.back();
                if (!servers::SilentRuns(left, *onset, *onset + 43200, 8).empty()) ++gaps;
            }
            Wait(series.after);
        }
        Row(Format("Triadora click to sound, %s", series.name),
            LatencyFigure(latencies, options_.presses), "<= 15 ms median");
        if (series.after == 700ms)
            Row("Triadora click to sound, the first click after start",
                firstClick ? Format("%.1f ms", *firstClick) : std::string("no sound"), "<= 15 ms");
        Row(Format("Triadora chords with a gap, no added load, %s", series.name),
            Format("%d of %zu", gaps, latencies.size()), "0");
    }
    MidiKeyToSound(*form, recorder);
    Wait(5s);
    const auto start = Clock::now();
    const auto cpu = OwnCpu(recorder);
    Wait(20s);
    Row("Triadora CPU idle (5 s after a chord)",
        Format("%.2f %% of a core", Percent(OwnCpu(recorder) - cpu, Clock::now() - start)), "0");
    form.reset();
    triadora::play::End();
}

// A MIDI keyboard played into Triadora through a private jackd with 64-frame cycles (JACK
// hands MIDI on once a cycle, 1.3 ms): from the note-on sent to its sound heard, from
// silence, while another key is held, and so again with both cores busy, and the first key
// after a pause long enough for the stream to pause; and whether the keys' sound broke in the
// quarter second after the new key (a hole where the held key's queued sound was dropped).
void Bench::MidiKeyToSound(triadora::ChordTrainerWindow& form, MonitorRecorder& recorder) {
    triadora::test::JackServer jack(64);
    if (!jack.Start()) {
        Row("Triadora MIDI key to sound", "jackd did not start: " + jack.Log(), "<= 10 ms median");
        return;
    }
    jack.Export();
    triadora::RtMidiInput input;
    form.SetMidiInput(&input);
    triadora::test::JackKeyboard keyboard("bench-keyboard");
    (void)QTest::qWaitFor([&] { return !input.Sources().isEmpty(); }, 5000);
    struct Series {
        const char* name;
        bool held;
        bool loaded;
        // Before each key: none sounded for this long.
        std::chrono::milliseconds quiet{1500};
        int presses;
        bool duringListen = false;  // sent 0.3 s into "Послушать", which holds this thread
    };
    // The stream stays open between keys; after a longer pause it has to be resumed first.
    const auto paused = triadora::SynthMidiOutput::LiveQuietClose + 10s;
    const int few = std::min(options_.presses, 3);
    for (const Series series :
         {Series{"from silence", false, false, 1500ms, options_.presses},
          Series{"another key held", true, false, 1500ms, options_.presses},
          Series{"another key held, under load", true, true, 1500ms, options_.presses},
          Series{"the first after a pause of 40 s (the stream paused)", false, false, paused, few},
          Series{"0.3 s into \"Послушать\"", false, false, 1500ms, options_.presses, true}}) {
        std::optional<servers::BusyLoad> load;
        if (series.loaded) load.emplace();
        std::vector<double> latencies;
        int broken = 0;
        Wait(2s);
        for (int i = 0; i < series.presses; ++i) {
            if (series.quiet > 1500ms) Wait(series.quiet - 1500ms);
            if (series.held) {
                keyboard.Send({0x90, 48, 90});
                Wait(300ms);
            }
            auto pressed = Clock::now();
            const std::uint8_t apart = KeyApartFrom(form.task.Chord);
            if (series.duringListen) {
                // The key's pitch is looked for over the chord.
                std::thread player([&] {
                    std::this_thread::sleep_for(300ms);
                    pressed = Clock::now();
                    keyboard.Send({0x90, apart, 90});
                });
                QTest::mouseClick(form.listenButton, Qt::LeftButton);  // returns after the hold
                player.join();
            } else {
                keyboard.Send({0x90, 64, 90});
            }
            Wait(300ms);
            recorder.WaitUntilRecorded(Clock::now());
            const auto left = recorder.Samples(0, recorder.FrameAt(Clock::now()));
            const auto from = recorder.FrameAt(pressed - 20ms);
            const auto onset =
                series.duringListen
                    ? servers::PitchArrives(left, recorder.FrameAt(pressed), Hz(apart))
                : series.held ? servers::FirstAttack(left, from)
                              : servers::FirstSound(left, from, 0.01F);
            if (onset) {
                latencies.push_back(Ms(recorder.TimeOf(*onset) - pressed));
                const std::uint64_t end =
                    std::min<std::uint64_t>(left.size(), *onset + MonitorRecorder::Rate / 4);
                if (!servers::SilentRuns(left, *onset, end, 8).empty() ||
                    !servers::EnvelopeBreaks(left, *onset, end).empty())
                    ++broken;
            }
            keyboard.Send({0x80, series.duringListen ? apart : std::uint8_t{64}, 0});
            if (series.held) keyboard.Send({0x80, 48, 0});
            Wait(1500ms);
        }
        // Through "Послушать" the window's thread is held: the key waits behind what the server
        // holds (30 ms; 43 on PipeWire), not for the hold's end (0.7 s).
        Row(Format("Triadora MIDI key to sound, %s", series.name),
            LatencyFigure(latencies, series.presses),
            series.duringListen ? "<= 60 ms median" : "<= 10 ms median");
        Row(Format("Triadora MIDI keys whose sound broke, %s", series.name),
            Format("%d of %zu", broken, latencies.size()), "0");
    }
    // Between keys the stream stays open, rendering silence; later it pauses. Both with the
    // keyboard's own cost: its port on jackd, woken every 1.3 ms cycle here.
    struct Idle {
        std::chrono::seconds wait;  // before the 10 s measured
        const char* name;
        const char* target;
    };
    for (const Idle idle :
         {Idle{5s, "5 s after its last key (the stream open)", "<= 1 % more than paused"},
          Idle{15s, "35 s after its last key (the stream paused)", "(the keyboard's own cost)"}}) {
        Wait(idle.wait);
        const auto start = Clock::now();
        const auto cpu = OwnCpu(recorder);
        Wait(10s);
        Row(Format("Triadora CPU with a keyboard connected, %s", idle.name),
            Format("%.2f %% of a core", Percent(OwnCpu(recorder) - cpu, Clock::now() - start)),
            idle.target);
    }
    form.SetMidiInput(nullptr);
}

}  // namespace bench

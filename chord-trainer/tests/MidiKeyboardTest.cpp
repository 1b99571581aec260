// SPDX-License-Identifier: GPL-3.0-or-later
// Triadora's window hearing a MIDI keyboard for real: a private jackd (dummy backend) carries
// the notes of a keyboard played from this process into the window's MIDI input.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QtTest>
#include <chrono>
#include <functional>
#include <optional>
#include <set>

#include "Canvas.h"
#include "ChordTrainerWindow.h"
#include "JackKeyboard.h"
#include "JackServer.h"
#include "Keyboard.h"
#include "KeyboardStrip.h"
#include "RecordingMidiOutput.h"
#include "RtMidiInput.h"
#include "StaffArt.h"
#include "StealWatch.h"
#include "TestEnvironment.h"
#include "play.h"

namespace {

using namespace std::chrono_literals;
using triadora::RecordingMidiOutput;
using triadora::ChordTrainerWindow;
using Clock = std::chrono::steady_clock;
using Message = RecordingMidiOutput::Message;

bool RunUntil(const std::function<bool()>& done, Clock::duration limit = 10s) {
    return QTest::qWaitFor(done, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count()));
}

std::set<int> Pitches(const notation::TChord& chord) {
    std::set<int> pitches;
    for (int i = 0; i < chord.Count(); ++i) pitches.insert(chord.NoteAt(i).Pitch());
    return pitches;
}

// Two keys that make the task's chord with its given note, found by trying them all as the
// strip would take them; the task is left with its given note alone.
std::set<int> RightKeys(triadora::ChordTask& task) {
    task.RemoveUserNotes();
    const int given = task.Chord.NoteAt(0).Pitch();
    for (int a = given - 24; a <= given + 24; ++a) {
        for (int b = a + 1; b <= given + 24; ++b) {
            if (a == given || b == given || a < triadora::LowestKey || b > triadora::HighestKey) continue;
            for (int key : {a, b}) {
                notation::TNote note;
                triadora::SpellKey(static_cast<std::uint8_t>(key), note);
                task.ToggleAtPitch(note);
            }
            const bool right = task.Judge(true) == triadora::Verdict::Right;
            task.RemoveUserNotes();
            if (right) return {a, b};
        }
    }
    return {};
}

class MidiKeyboardInTriadora : public ::testing::Test {
protected:
    void SetUp() override {
        // The choice of the keys' sound is kept in this process's own settings folder
        // (UseTestEnvironment), cleared for each case.
        QSettings(QStringLiteral("music-trainers"), QStringLiteral("Triadora")).clear();
        const servers::StealWatch stops;
        const auto from = Clock::now();
        if (!jack_.Start()) {
            const auto stood = stops.Within(from, Clock::now());
            if (stood >= 100ms) GTEST_SKIP() << "jackd did not come up while a CPU stood still " << stood.count() << " ms";
            FAIL() << "jackd did not come up; its log:\n" << jack_.Log();
        }
        jack_.Export();
        auto output = std::make_unique<RecordingMidiOutput>();
        sound_ = output.get();
        triadora::play::Start(std::move(output));
        form_.emplace(11U);
        notation::SetDrawSettings({&noteSprites_.Store(true), true});
        form_->show();
        form_->OnShown();
        // "На клавиатуре".
        form_->targetChoice->findChildren<QRadioButton*>().at(2)->click();
        // Only the test's own server: the machine's ALSA keyboards would play into it too.
        triadora::RtMidiInput::Options jackOnly;
        jackOnly.sequencerDevice.clear();
        input_.emplace(jackOnly);
        form_->SetMidiInput(&*input_);
    }

    void TearDown() override {
        input_.reset();
        form_.reset();
        triadora::play::End();
    }

    // The keyboard found and heard. Its source is shown once its port is connected, but JACK
    // takes a new connection into its graph at a later cycle, and what is sent before that is
    // lost: note-offs of key 0, which change no answer, go out until the input hears one, and
    // then one on channel 16 that ends them.
    bool Found(triadora::test::JackKeyboard& keyboard) {
        if (!RunUntil([&] { return form_->midiSoundBox->isVisible(); })) return false;
        std::vector<triadora::NoteEvent> heard;
        const auto listening = QObject::connect(&*input_, &triadora::MidiInput::NoteReceived,
                                                [&heard](triadora::NoteEvent e) { heard.push_back(e); });
        const bool through = RunUntil([&] {
            keyboard.Send({0x80, 0, 0});
            QTest::qWait(20);
            return !heard.empty();
        });
        keyboard.Send({0x8F, 0, 0});
        const bool ended =
            RunUntil([&] { return !heard.empty() && heard.back().channel == 15; });
        QObject::disconnect(listening);
        return through && ended;
    }

    // Presses the keys together and lets them go once they have arrived: once they all sound,
    // or, with the keyboard's sound off, once `arrived` holds.
    void Play(triadora::test::JackKeyboard& keyboard, const std::set<int>& keys,
              const std::function<bool()>& arrived = {}) {
        for (int key : keys) keyboard.Send({0x90, static_cast<std::uint8_t>(key), 90});
        // Both cores may be busy with other tests: the notes get a while to arrive.
        RunUntil([&] { return arrived ? arrived() : sound_->SoundingKeys().size() == keys.size(); },
                 5s);
        for (int key : keys) keyboard.Send({0x80, static_cast<std::uint8_t>(key), 0});
        RunUntil([&] { return sound_->SoundingKeys().empty(); }, 5s);
    }

    triadora::test::JackServer jack_;
    RecordingMidiOutput* sound_ = nullptr;
    notation::SpriteSet noteSprites_;
    std::optional<ChordTrainerWindow> form_;
    std::optional<triadora::RtMidiInput> input_;
};

TEST_F(MidiKeyboardInTriadora, AChordPlayedIsTheAnswerOnTheStripAndSounds) {
    EXPECT_FALSE(form_->midiSoundBox->isVisible()) << "shown with no keyboard";
    triadora::test::JackKeyboard keyboard("piano");
    ASSERT_TRUE(Found(keyboard)) << "the keyboard was not found, or the choice of its sound not shown";

    // A wrong chord first: the given note and two keys a semitone above it.
    const int given = form_->task.Chord.NoteAt(0).Pitch();
    Play(keyboard, {given + 1, given + 2});
    EXPECT_EQ(Pitches(form_->task.Chord), (std::set<int>{given, given + 1, given + 2}));
    QTest::mouseClick(form_->checkButton, Qt::LeftButton);
    EXPECT_EQ(
        form_->taskMemo->toPlainText().count(QStringLiteral("Ошибка. Вы указали что-то не то.")),
        1);

    // The right one, played as a chord: a new answer starts, the given note stays.
    const std::set<int> right = RightKeys(form_->task);
    ASSERT_EQ(right.size(), 2U);
    Play(keyboard, right);
    std::set<int> expected = right;
    expected.insert(given);
    EXPECT_EQ(Pitches(form_->task.Chord), expected);
    form_->grab().save(QStringLiteral(MIDI_TEST_OUTPUT "/triadora-midi-chord-before.png"));
    const QString task = form_->task.TaskText.c_str();
    QTest::mouseClick(form_->checkButton, Qt::LeftButton);
    form_->grab().save(QStringLiteral(MIDI_TEST_OUTPUT "/triadora-midi-chord-after.png"));
    EXPECT_EQ(form_->taskMemo->toPlainText().count(QStringLiteral("Ошибка")), 1) << "judged wrong";
    EXPECT_EQ(form_->task.Chord.Count(), 1) << "the next task holds its given note alone";

    // Every key sounded at its velocity, and was let go.
    const auto& sent = sound_->Messages();
    ASSERT_FALSE(sent.empty());
    for (int key : right) {
        EXPECT_NE(std::find(sent.begin(), sent.end(), Message{0x91, static_cast<std::uint8_t>(key), 90, {}}),
                  sent.end()) << key;
    }
    EXPECT_TRUE(RunUntil([&] { return sound_->SoundingKeys().empty(); }, 5s))
        << "a key sounds on after its note-off";
}

TEST_F(MidiKeyboardInTriadora, WithItsSoundOffKeysAnswerInSilenceAndTheChoiceIsKept) {
    triadora::test::JackKeyboard keyboard("piano");
    ASSERT_TRUE(Found(keyboard));
    ASSERT_TRUE(form_->midiSoundBox->isChecked()) << "sounds by default";
    QTest::mouseClick(form_->midiSoundBox, Qt::LeftButton);
    const int given = form_->task.Chord.NoteAt(0).Pitch();
    Play(keyboard, {given + 3}, [&] { return form_->task.Chord.Count() == 2; });
    const auto sent = sound_->Messages();
    EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const Message& m) { return m.Status == 0x91; }))
        << "a key sounded with the sound off";
    EXPECT_EQ(Pitches(form_->task.Chord), (std::set<int>{given, given + 3}));

    // The next session starts with the sound off.
    input_.reset();
    form_.emplace(12U);
    EXPECT_FALSE(form_->midiSoundBox->isChecked());
}

// The synth keeps what it renders ahead short while a keyboard sounds through it, so a key
// pressed while others sound does not make them jump on.
TEST_F(MidiKeyboardInTriadora, TheSynthPlaysLiveOnlyWhileAKeyboardSoundsThroughIt) {
    EXPECT_FALSE(sound_->PlayedLive()) << "no keyboard yet";
    std::optional<triadora::test::JackKeyboard> keyboard(std::in_place, "piano");
    ASSERT_TRUE(Found(*keyboard));
    EXPECT_TRUE(sound_->PlayedLive());
    QTest::mouseClick(form_->midiSoundBox, Qt::LeftButton);
    EXPECT_FALSE(sound_->PlayedLive()) << "the keyboard's sound turned off";
    QTest::mouseClick(form_->midiSoundBox, Qt::LeftButton);
    EXPECT_TRUE(sound_->PlayedLive());
    // Unplugged with a key down: its note-off never comes, and the key is let go.
    keyboard->Send({0x90, 60, 90});
    ASSERT_TRUE(RunUntil([&] { return !sound_->SoundingKeys().empty(); }));
    keyboard.reset();
    ASSERT_TRUE(RunUntil([&] { return !form_->midiSoundBox->isVisible(); }));
    EXPECT_FALSE(sound_->PlayedLive()) << "the keyboard unplugged";
    EXPECT_TRUE(sound_->SoundingKeys().empty()) << "a key sounds on after its keyboard went";
}

// With the pedal down, keys played one after another are one answer, and sound on; the pedal
// lifted, the next key starts a new one.
TEST_F(MidiKeyboardInTriadora, WithThePedalDownABrokenChordIsOneAnswer) {
    triadora::test::JackKeyboard keyboard("piano");
    ASSERT_TRUE(RunUntil([&] { return form_->midiSoundBox->isVisible(); }));
    const int given = form_->task.Chord.NoteAt(0).Pitch();
    const auto sent = [&](std::uint8_t status, std::uint8_t data2) {
        return [this, status, data2] {
            const auto all = sound_->Messages();
            return std::any_of(all.begin(), all.end(), [&](const Message& m) {
                return m.Status == status && m.Data2 == data2;
            });
        };
    };
    keyboard.Send({0xB0, 64, 127});
    ASSERT_TRUE(RunUntil(sent(0xB1, 127), 5s)) << "the pedal did not reach the synth";
    Play(keyboard, {given + 3});
    Play(keyboard, {given + 7});
    EXPECT_TRUE(RunUntil([&] { return Pitches(form_->task.Chord) == std::set<int>{given, given + 3, given + 7}; }, 5s));
    keyboard.Send({0xB0, 64, 0});
    ASSERT_TRUE(RunUntil(sent(0xB1, 0), 5s));
    Play(keyboard, {given + 4});
    EXPECT_EQ(Pitches(form_->task.Chord), (std::set<int>{given, given + 4}));
}

TEST_F(MidiKeyboardInTriadora, OnAStaffTheKeysOnlySound) {
    form_->targetChoice->findChildren<QRadioButton*>().at(0)->click();  // "басовом стане"
    triadora::test::JackKeyboard keyboard("piano");
    ASSERT_TRUE(Found(keyboard));
    const auto before = Pitches(form_->task.Chord);
    const int given = form_->task.Chord.NoteAt(0).Pitch();
    Play(keyboard, {given + 4, given + 7});
    EXPECT_EQ(Pitches(form_->task.Chord), before);
    const auto sent = sound_->Messages();
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const Message& m) { return m.Status == 0x91; }), 2);
}

}  // namespace

int main(int argc, char** argv) {
    triadora::test::JackServer::PrivateSharedMemory();
    suite::UseTestEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The chord trainer's window hearing MIDI keyboards through a stand-in input: what the strip
// shows after each key, pedal, check, click and unplug, and what the keys sound.
#include <QPushButton>
#include <set>
#include <variant>
#include <vector>

#include "Keyboard.h"
#include "KeyboardStrip.h"
#include "StandInMidiInput.h"
#include "WindowDriver.h"

using triadora::KeyboardLayout;
using triadora::RecordingMidiOutput;
using triadora::test::StandInMidiInput;
using triadora::test::WindowDriver;

namespace {

// Keys are written from the task's given note up, in semitones: its pitch changes with the
// task, what the test plays on it does not.
struct Down { int key; std::uint16_t source = 1; };
struct Up { int key; std::uint16_t source = 1; };
struct PedalDown { std::uint16_t source = 1; };
struct PedalUp { std::uint16_t source = 1; };
struct Plug { std::uint16_t source; };
struct Unplug { std::uint16_t source; };
struct Check {};        // "Готово", with a wrong chord: the given note stays alone
struct ClickKey { int key; };  // the mouse on the strip
// The strip now: the given note and these, from it.
struct Shows { std::set<int> keys; };
// A key off the piano, an absolute MIDI key rather than one from the given note.
struct Absolute { int key; bool down; };
using Step = std::variant<Down, Up, PedalDown, PedalUp, Plug, Unplug, Check, ClickKey, Shows,
                          Absolute>;

}  // namespace

Q_DECLARE_METATYPE(std::vector<Step>)

class ChordTrainerWindowMidiTest : public QObject, private WindowDriver {
    Q_OBJECT

private slots:
    void init() {
        Start();
        Open(21);
        Choose(Window().targetChoice, 2);  // "клавиатуре"
        input_ = std::make_unique<StandInMidiInput>();
        Window().SetMidiInput(input_.get());
        input_->Plug(1);
    }
    void cleanup() {
        Window().SetMidiInput(nullptr);
        input_.reset();
        End();
    }

    void theStripFollowsWhatIsPlayed_data() {
        QTest::addColumn<std::vector<Step>>("steps");
        QTest::newRow("a chord, then another started once all keys are up")
            << std::vector<Step>{Down{3}, Down{7}, Shows{{3, 7}}, Up{3}, Up{7}, Shows{{3, 7}},
                                 Down{4}, Shows{{4}}};
        // After the check took them off, keys held on and pressed again are the answer.
        QTest::newRow("a key pressed again after \"Готово\" while the given one is held")
            << std::vector<Step>{Down{0}, Down{3}, Down{6}, Check{}, Shows{{}}, Up{3}, Up{6},
                                 Down{3}, Down{7}, Shows{{3, 7}}};
        QTest::newRow("a key pressed again after the mouse took it away")
            << std::vector<Step>{Down{0}, Down{3}, Down{7}, ClickKey{3}, Shows{{7}}, Up{3},
                                 Down{3}, Shows{{3, 7}}};
        QTest::newRow("a keyboard unplugged with a key held, another one plays on")
            << std::vector<Step>{Plug{2}, Down{5, 1}, Down{1, 2}, Up{1, 2}, Shows{{1, 5}},
                                 Unplug{1}, Down{3, 2}, Up{3, 2}, Shows{{3}}, Down{4, 2},
                                 Shows{{4}}, Up{4, 2}};
        QTest::newRow("keys off the piano keep the answer")
            << std::vector<Step>{Down{3}, Up{3}, Absolute{20, true}, Absolute{20, false},
                                 Shows{{3}}, Absolute{109, true}, Shows{{3}}, Absolute{109, false},
                                 Down{4}, Shows{{4}}};
        QTest::newRow("a chord played broken with the pedal down is one answer")
            << std::vector<Step>{PedalDown{}, Down{3}, Up{3}, Down{7}, Up{7}, Shows{{3, 7}},
                                 PedalUp{}, Down{4}, Shows{{4}}};
        QTest::newRow("a keyboard unplugged with its pedal down lets its keys go")
            << std::vector<Step>{Plug{2}, PedalDown{1}, Down{3, 1}, Up{3, 1}, Unplug{1},
                                 Down{4, 2}, Shows{{4}}};
    }
    void theStripFollowsWhatIsPlayed() {
        QFETCH(std::vector<Step>, steps);
        const int given = Window().task.Chord.NoteAt(0).Pitch();
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const QByteArray where = "step " + QByteArray::number(static_cast<int>(i));
            std::visit(
                [&](const auto& step) {
                    using T = std::decay_t<decltype(step)>;
                    const auto key = [&](int k) { return static_cast<std::uint8_t>(given + k); };
                    if constexpr (std::is_same_v<T, Down>) input_->Key(step.source, key(step.key), true);
                    if constexpr (std::is_same_v<T, Up>) input_->Key(step.source, key(step.key), false);
                    if constexpr (std::is_same_v<T, PedalDown>) input_->Pedal(step.source, true);
                    if constexpr (std::is_same_v<T, PedalUp>) input_->Pedal(step.source, false);
                    if constexpr (std::is_same_v<T, Plug>) input_->Plug(step.source);
                    if constexpr (std::is_same_v<T, Unplug>) input_->Unplug(step.source);
                    if constexpr (std::is_same_v<T, Absolute>)
                        input_->Key(1, static_cast<std::uint8_t>(step.key), step.down);
                    if constexpr (std::is_same_v<T, Check>) {
                        QTest::mouseClick(Window().checkButton, Qt::LeftButton);
                        QVERIFY2(triadora::test::LastLine(Window()) == Window().task.TaskText.c_str(),
                                 where);
                    }
                    if constexpr (std::is_same_v<T, ClickKey>) ClickStripKey(key(step.key));
                    if constexpr (std::is_same_v<T, Shows>) {
                        std::set<int> expected{given};
                        for (int k : step.keys) expected.insert(given + k);
                        QCOMPARE(Shown(), expected);
                    }
                },
                steps[i]);
            if (QTest::currentTestFailed()) {
                qWarning("at %s", where.constData());
                return;
            }
        }
    }

    // A key sounds as it is played, at its velocity, on the keyboard's own channel (also one
    // off the strip: the synth has it); the pedal goes to the synth too, and a keyboard that
    // goes lets go of both.
    void keysSoundOnTheirOwnChannel() {
        using Message = RecordingMidiOutput::Message;
        input_->Key(1, 60, true, 101);
        input_->Key(1, 15, true);
        input_->Pedal(1, true);
        input_->Key(1, 60, false);
        input_->Unplug(1);
        const std::vector<Message> expected{{0x91, 60, 101, {}}, {0x91, 15, 90, {}},
                                            {0xB1, 64, 127, {}}, {0x81, 60, 0, {}},
                                            {0x81, 15, 0, {}},   {0xB1, 64, 0, {}}};
        QCOMPARE(Midi().Messages(), expected);
        QVERIFY(!Midi().PlayedLive());
    }

private:
    std::set<int> Shown() {
        std::set<int> pitches;
        for (int i = 0; i < Window().task.Chord.Count(); ++i)
            pitches.insert(Window().task.Chord.NoteAt(i).Pitch());
        // What the strip paints agrees with the chord.
        for (const auto& key : KeyboardLayout(Window().task.Chord)) {
            const bool marked = key.colour == triadora::KeyColour::Given ||
                                key.colour == triadora::KeyColour::Student;
            if (marked != (pitches.count(key.pitch) == 1)) return {-1};
        }
        return pitches;
    }
    void ClickStripKey(std::uint8_t pitch) {
        for (const auto& key : KeyboardLayout(Window().task.Chord)) {
            if (key.pitch != pitch) continue;
            // Low on a white key, clear of the black ones.
            const QPoint at(key.x + key.width / 2, key.black ? key.height / 2 : key.height - 8);
            QTest::mouseMove(Window().keyboardStrip, at);
            QTest::mouseClick(Window().keyboardStrip, Qt::LeftButton, {}, at);
            return;
        }
        QFAIL("no such key on the strip");
    }

    std::unique_ptr<StandInMidiInput> input_;
};

QTEST_MAIN(ChordTrainerWindowMidiTest)
#include "ChordTrainerWindowMidiTest.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

#include "ChordTask.h"
#include "KeyboardAnswer.h"
#include "Notes.h"
#include "Random.h"
#include "TrainerForm.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;


namespace triadora {

class KeyboardStrip;
class MidiInput;

// The one window of Triadora: two staves, the keyboard strip, the choices and the task memo.
// Image1, Image2, Task and the clean staff copies come with the parts both trainers share.
class TForm1 : public QWidget, public notation::StaffFormParts {
    Q_OBJECT

public:
    // seed: the random generator's seed; the program leaves it to the clock.
    explicit TForm1(std::optional<std::uint32_t> seed = std::nullopt, QWidget* parent = nullptr);
    ~TForm1() override;

    QGroupBox* RadioGroup1 = nullptr;
    QGroupBox* RadioGroup2 = nullptr;
    KeyboardStrip* PB = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    // Shown once a MIDI keyboard is connected: whether its keys sound through the built-in
    // synth (off for a piano with a sound of its own). Kept between sessions.
    QCheckBox* midiSoundBox = nullptr;

    ChordTask Tasks;  // ChordKind, GivenPosition, TaskText and the Chord
    notation::TNote CursorNote;
    // How long "Послушать" holds the chord; tests that press it thousands of times shorten it.
    std::chrono::milliseconds PlayHold{1000};

    int CheckIndex() const;   // "Проверить"
    int TargetIndex() const;  // "На"

    void FormShow();
    void RadioGroup1Click();
    void RadioGroup2Click();
    void CheckBox1Click();
    void Image1MouseMove(notation::StaffPicture* sender, int x, int y);
    void Image1MouseDown();
    void FormMouseMove();
    void TaskKeyPress(QChar key);
    void Button1Click();
    void Button2Click();
    void PBMouseMove(int x, int y);
    void PBMouseDown();

    // The MIDI keyboards heard, if any; the window does not own them.
    void SetMidiInput(MidiInput* input);
    // A key of a MIDI keyboard: it sounds, and on the keyboard strip it enters the answer.
    void OnMidiNote(const NoteEvent& event);

private:
    void FormCreate(std::optional<std::uint32_t> seed);
    void NewTask();
    void RestoreCleanPictures();
    TaskModes Modes() const;

    class MemoLines;
    std::unique_ptr<MemoLines> memo_;
    notation::TrainerForm* form_ = nullptr;
    notation::Random random_;
    QButtonGroup* checkItems_ = nullptr;
    QButtonGroup* targetItems_ = nullptr;
    MidiInput* midi_ = nullptr;
    KeyboardAnswer midiAnswer_;
};

}  // namespace triadora

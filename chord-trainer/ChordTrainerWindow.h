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
#include "TrainingSession.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;




namespace training {
class AnswerStore;
class ProgressWindow;
}  // namespace training

namespace triadora {

class KeyboardStrip;
class MidiInput;

// The one window of Triadora: two staves, the keyboard strip, the choices and the task memo.
// bassStaff, trebleStaff, taskMemo and the clean staff copies come with the parts both
// trainers share.
class ChordTrainerWindow : public QWidget, public notation::StaffFormParts {
    Q_OBJECT

public:
    // seed: the random generator's seed; the program leaves it to the clock.
    explicit ChordTrainerWindow(std::optional<std::uint32_t> seed = std::nullopt,
                                QWidget* parent = nullptr);
    ~ChordTrainerWindow() override;

    QGroupBox* checkChoice = nullptr;        // "Проверить": which chords the tasks ask for
    QGroupBox* targetChoice = nullptr;       // "На": bass staff, treble staff or keyboard
    KeyboardStrip* keyboardStrip = nullptr;  // the answer on the keys; shown for "клавиатуре"
    QPushButton* listenButton = nullptr;     // "Послушать": plays the chord
    QPushButton* checkButton = nullptr;      // "Готово": checks the answer
    QCheckBox* highLevelBox = nullptr;       // "высший пилотаж": the given note in any role
    // Shown once a MIDI keyboard is connected: whether its keys sound through the built-in
    // synth (off for a piano with a sound of its own). Kept between sessions.
    QCheckBox* midiSoundBox = nullptr;
    QPushButton* progressButton = nullptr;  // "Успехи": the progress window

    ChordTask task;  // ChordKind, GivenPosition, TaskText and the Chord
    notation::TNote cursorNote;
    // How long "Послушать" holds the chord; tests that press it thousands of times shorten it.
    std::chrono::milliseconds playHold{1000};

    int CheckIndex() const;   // "Проверить"
    int TargetIndex() const;  // "На"

    void OnShown();
    void OnCheckChoiceChanged();
    void OnTargetChoiceChanged();
    void OnHighLevelClicked();
    void OnStaffMouseMove(notation::StaffPicture* sender, int x, int y);
    void OnStaffMouseDown();
    void OnBareFormMouseMove();
    void OnMemoKeyPress(QChar key);
    void OnCheckClicked();
    void OnListenClicked();
    void OnKeyboardMouseMove(int x, int y);
    void OnKeyboardMouseDown();
    void OnProgressClicked();

    // Keeps every judged answer in store (not owned), and the choice of "работа над
    // ошибками" between sessions. Without it nothing is kept.
    void KeepAnswersIn(training::AnswerStore* store);
    training::ProgressWindow* Progress() const { return progress_; }

    // The MIDI keyboards heard, if any; the window does not own them.
    void SetMidiInput(MidiInput* input);
    // A key or the pedal of a MIDI keyboard, after it sounded: on the keyboard strip a key
    // enters the answer.
    void OnMidiNote(const NoteEvent& event);

private:
    void Create(std::optional<std::uint32_t> seed);
    void NewTask();
    void RestoreCleanPictures();
    TaskModes Modes() const;
    // The sound box shown while a MIDI keyboard is connected, and the synth told whether one
    // is played through it.
    void FollowMidiSources();

    class MemoLines;
    std::unique_ptr<MemoLines> memo_;

public:
    // Takes each judged answer: the memo's verdict, and the store when one is given.
    std::unique_ptr<training::TrainingSession> session;

private:
    notation::TrainerForm* form_ = nullptr;
    notation::Random random_;
    QButtonGroup* checkItems_ = nullptr;
    QButtonGroup* targetItems_ = nullptr;
    MidiInput* midi_ = nullptr;
    KeyboardAnswer midiAnswer_;
    training::ProgressWindow* progress_ = nullptr;
};

}  // namespace triadora

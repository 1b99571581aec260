// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "IntervalTask.h"
#include "Notes.h"
#include "Random.h"
#include "StaffArt.h"
#include "TaskMemo.h"
#include "TrainerForm.h"
#include "TrainingSession.h"

class QButtonGroup;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;

namespace training {
class AnswerStore;
class ProgressWindow;
}  // namespace training

namespace Ui {
class IntervalTrainerWindow;
}

namespace stupelka {

// The memo as the tasks write to it.
class MemoLines : public training::TaskMemo {
public:
    void Clear() override;
    void AppendLine(const std::string& line) override;
    QPlainTextEdit* memo = nullptr;
};

// The one window of Stupelka: two staves, the two choices and the task memo.
// bassStaff, trebleStaff, taskMemo and the clean staff copies come with the parts both
// trainers share.
class IntervalTrainerWindow : public QWidget, public notation::StaffFormParts {
    Q_OBJECT

    // Made before the tasks, which write to the memo and draw from the generator.
    std::unique_ptr<Ui::IntervalTrainerWindow> ui_;
    notation::Random random_;
    MemoLines memo_;

public:
    // Takes each judged answer: the memo's verdict, and the store when one is given.
    training::TrainingSession session;

public:
    // seed: the random generator's seed; the program leaves it to the clock.
    explicit IntervalTrainerWindow(std::optional<std::uint32_t> seed = std::nullopt,
                                   QWidget* parent = nullptr);
    ~IntervalTrainerWindow() override;

    QGroupBox* checkChoice = nullptr;  // "Проверить": step size or semitone size
    QGroupBox* staffChoice = nullptr;  // "На": bass staff or treble staff
    // "Успехи": the progress window. In the caption row of "На", where the form has room.
    QPushButton* progressButton = nullptr;

    interval::IntervalTask task;  // GivenNote, TargetNote and TaskText
    notation::TNote cursorNote;

    int CheckIndex() const;  // "Проверить": 0 step size, 1 semitone size
    int StaffIndex() const;  // "На": 0 bass, 1 treble

    void OnStaffMouseMove(notation::StaffPicture* sender, int x, int y);
    void OnBareFormMouseMove();
    void OnCheckChoiceChanged();
    void OnShown();
    void OnStaffChoiceChanged();
    void OnStaffMouseDown();
    void OnMemoKeyPress(QChar key);
    void OnProgressClicked();

    // Keeps every judged answer in store (not owned), and the choice of "работа над
    // ошибками" between sessions. Without it nothing is kept.
    void KeepAnswersIn(training::AnswerStore* store);
    training::ProgressWindow* Progress() const { return progress_; }

private:
    void Create(std::optional<std::uint32_t> seed);
    void NewTask();
    void RestoreCleanPictures();

    // The note sprites, kept on the window and never shown; the drawing takes them from here.
    notation::SpriteSet sprites_;
    QButtonGroup* checkItems_ = nullptr;
    QButtonGroup* staffItems_ = nullptr;
    notation::TrainerForm* form_ = nullptr;
    training::ProgressWindow* progress_ = nullptr;
};

}  // namespace stupelka

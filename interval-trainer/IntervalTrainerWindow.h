// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

#include "IntervalTask.h"
#include "Notes.h"
#include "Random.h"
#include "StaffArt.h"
#include "TaskMemo.h"
#include "TrainerForm.h"
#include "ui_IntervalTrainerWindow.h"

class QButtonGroup;
class QGroupBox;
class QPlainTextEdit;

namespace stupelka {

// The memo as the tasks write to it.
class MemoLines : public interval::TaskMemo {
public:
    void Clear() override;
    void Add(const std::string& line) override;
    QPlainTextEdit* Memo = nullptr;
};

// The one window of Stupelka: two staves, the two choices and the task memo.
// Image1, Image2, Task and the clean staff copies come with the parts both trainers share.
class TForm1 : public QWidget, public notation::StaffFormParts {
    Q_OBJECT

    // Made before the tasks, which write to the memo and draw from the generator.
    Ui::TForm1 ui_;
    notation::Random random_;
    MemoLines memo_;

public:
    // seed: the random generator's seed; the program leaves it to the clock.
    explicit TForm1(std::optional<std::uint32_t> seed = std::nullopt, QWidget* parent = nullptr);
    ~TForm1() override;

    QGroupBox* RadioGroup1 = nullptr;
    QGroupBox* RadioGroup2 = nullptr;

    interval::IntervalTask Tasks;  // GivenNote, TargetNote and TaskText
    notation::TNote CursorNote;

    int CheckIndex() const;  // "Проверить": 0 step size, 1 semitone size
    int StaffIndex() const;  // "На": 0 bass, 1 treble

    void Image1MouseMove(notation::StaffPicture* sender, int x, int y);
    void FormMouseMove();
    void CheckBox1Click();
    void FormShow();
    void RadioGroup2Click();
    void Image1MouseDown();
    void TaskKeyPress(QChar key);

private:
    void FormCreate(std::optional<std::uint32_t> seed);
    void FormDestroy();
    void NewTask();
    void RestoreCleanPictures();

    // The note sprites, kept on the form and never shown; the drawing takes them from here.
    notation::SpriteSet Sprites;
    QButtonGroup* checkItems_ = nullptr;
    QButtonGroup* staffItems_ = nullptr;
    notation::TrainerForm* form_ = nullptr;
};

}  // namespace stupelka

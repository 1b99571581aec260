// SPDX-License-Identifier: GPL-3.0-or-later
#include "IntervalTrainerWindow.h"

#include <QButtonGroup>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <exception>

#include "AnswerStore.h"
#include "Canvas.h"
#include "ProgressWindow.h"
#include "QImageCanvas.h"
#include "Staff.h"
#include "StaffPicture.h"
#include "TrainerForm.h"
#include "ui_IntervalTrainerWindow.h"

namespace stupelka {

namespace {

using notation::StaffTopLineY;
constexpr int GivenNoteX = 80;

// Opened anew at each use, so the reading in KeepAnswersIn and the writing in OnProgressClicked
// reach the same stored settings. QSettings can't be copied; returning it like this relies on the
// guaranteed elision of C++17.
QSettings Settings() { return QSettings(QStringLiteral("music-trainers"), QStringLiteral("Stupelka")); }
const QString PractiseMistakesKey = QStringLiteral("progress/practiseMistakes");

}  // namespace

void MemoLines::Clear() { memo->clear(); }

void MemoLines::AppendLine(const std::string& line) {
    notation::AppendMemoLine(*memo, QString::fromStdString(line));
}

// The generator built here is only a placeholder until Create assigns the seeded one. The task's
// lambda reads random_ through the window at each draw, so it picks up the replacement. No task is
// made in the constructor; the first one comes through OnShown.
IntervalTrainerWindow::IntervalTrainerWindow(std::optional<std::uint32_t> seed, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::IntervalTrainerWindow>()),
      random_(0),
      session("Stupelka", training::MemoStyle::LatestOnly, memo_),
      task([this](int n) { return random_(n); }, memo_) {
    ui_->setupUi(this);
    bassStaff = ui_->bassStaff;
    trebleStaff = ui_->trebleStaff;
    taskMemo = ui_->taskMemo;
    checkChoice = ui_->checkChoice;
    staffChoice = ui_->staffChoice;
    // Must be set before the first task is shown, because MemoLines uses this pointer without a
    // check.
    memo_.memo = taskMemo;

    setFixedSize(427, 367);
    setFont(notation::FormFont(11));

    bassStaff->SetPicture(notation::BassStaffPicture());
    trebleStaff->SetPicture(notation::TrebleStaffPicture());

    // The ids double as the mode and staff numbers in IntervalTask.h, since CheckIndex and
    // StaffIndex return them unchanged. Keep them equal to those constants.
    checkItems_ = new QButtonGroup(this);
    checkItems_->addButton(ui_->stepSizeItem, 0);
    checkItems_->addButton(ui_->semitoneSizeItem, 1);
    staffItems_ = new QButtonGroup(this);
    staffItems_->addButton(ui_->bassStaffItem, 0);
    staffItems_->addButton(ui_->trebleStaffItem, 1);

    form_ = notation::TrainerForm::AttachTo(*this);
    form_->AddChoiceGroup(*checkItems_, [this] { OnCheckChoiceChanged(); });
    form_->AddChoiceGroup(*staffItems_, [this] { OnStaffChoiceChanged(); });
    progressButton = notation::MakeLinkButton(QStringLiteral("Успехи"), this);
    progressButton->setGeometry(345, 215, 80, 16);
    connect(progressButton, &QPushButton::clicked, this, [this] { OnProgressClicked(); });
    // The session gets the window's own generator, so any number it draws here also shifts the
    // draws for later notes. With a fixed seed, the sequence of tasks depends on both.
    task.asks = [this](const std::string& key) {
        return session.Asks(key, [this](int n) { return random_(n); });
    };

    form_->KeepArrowOffTheStaves();

    Create(seed);
    notation::CentreOnScreen(*this);
}

IntervalTrainerWindow::~IntervalTrainerWindow() {
    // The notes go with the window; leave the drawing no sprites that go with it too.
    if (notation::GetDrawSettings().Sprites == &sprites_.Store(false))
        notation::SetDrawSettings({});
}

// An exception ends the setup at the step that threw and is shown in a message box; it does not
// leave the constructor. The seed is tested for presence, not value, so 0 is a seed like any
// other.
void IntervalTrainerWindow::Create(std::optional<std::uint32_t> seed) {
    try {
        random_ = seed ? notation::Random(*seed) : notation::Random::FromClock();
        notation::SetDrawSettings({&sprites_.Store(false), /*TransparentLabel*/ false});
        // Copied before any note is drawn, so these hold the bare staves.
        cleanBass = bassStaff->Picture().copy();
        cleanTreble = trebleStaff->Picture().copy();
        task.GivenNote = notation::TNote();
        task.TargetNote = notation::TNote();
        cursorNote = notation::TNote();
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    }
}

int IntervalTrainerWindow::CheckIndex() const { return checkItems_->checkedId(); }
int IntervalTrainerWindow::StaffIndex() const { return staffItems_->checkedId(); }

void IntervalTrainerWindow::OnShown() { OnStaffChoiceChanged(); }

// The staves are switched before the new task is made, because NewTask draws through
// OnStaffMouseMove on the enabled staves. In the other order the notes would land on the staff
// just left.
void IntervalTrainerWindow::OnStaffChoiceChanged() {
    bassStaff->setEnabled(StaffIndex() == interval::BassStaff);
    trebleStaff->setEnabled(StaffIndex() == interval::TrebleStaff);
    OnCheckChoiceChanged();  // a new task, and the focus to the memo
}

void IntervalTrainerWindow::OnCheckChoiceChanged() {
    NewTask();
    // Clicking a choice can take the focus away; the memo needs it back for the accidental keys to
    // reach OnMemoKeyPress.
    taskMemo->setFocus();
}

void IntervalTrainerWindow::NewTask() {
    task.NewTask(CheckIndex(), StaffIndex());
    session.TaskShown();
    // Far above the staff: the clean staves get the given note, the cursor note is parked.
    OnStaffMouseMove(bassStaff, 40, -1000);
}

void IntervalTrainerWindow::RestoreCleanPictures() { form_->RestoreCleanPictures(); }

// The height picks the cursor note, so FollowPointer has to run before the drawing. The horizontal
// position only decides where that note is drawn, while the given note keeps its fixed column.
void IntervalTrainerWindow::OnStaffMouseMove(notation::StaffPicture* sender, int x, int y) {
    form_->FollowPointer(sender, y, cursorNote);
    form_->DrawOnEnabledStaves([&](notation::QImageCanvas& canvas, int topLine) {
        cursorNote.Draw(x, canvas, StaffTopLineY, topLine, true);
        task.GivenNote.Draw(GivenNoteX, canvas, StaffTopLineY, topLine, true);
    });
}

void IntervalTrainerWindow::OnBareFormMouseMove() { setCursor(Qt::ArrowCursor); }

void IntervalTrainerWindow::OnStaffMouseDown() {
    // Whichever button, wherever: the cursor note as the last move left it is the answer.
    const training::JudgedAnswer answer = CheckIndex() == interval::SemitoneSizeMode
                                              ? task.CheckSemitoneAnswer(cursorNote)
                                              : task.CheckStepAnswer(cursorNote);
    // Handed over before NewTask replaces the task sentence in the memo and reports the next task
    // to the session. After a wrong answer the same task stays, and the next click is judged
    // against it again.
    session.Take(answer, {CheckIndex(), StaffIndex(), -1});
    if (answer.right) NewTask();
}

void IntervalTrainerWindow::KeepAnswersIn(training::AnswerStore* store) {
    session.KeepAnswersIn(store);
    // The saved choice is read only when there is a store. The handler in OnProgressClicked
    // follows the same rule for writing, so a window without a store leaves the user's setting
    // untouched.
    if (store != nullptr) session.practiseMistakes = Settings().value(PractiseMistakesKey, false).toBool();
}

// The progress window is made at the first click and reused later, when Refresh brings it up to
// date. If it is already open behind another window, show alone changes nothing, hence raise and
// activateWindow.
void IntervalTrainerWindow::OnProgressClicked() {
    if (progress_ == nullptr) {
        progress_ = new training::ProgressWindow(session, this);
        connect(progress_, &training::ProgressWindow::PractiseMistakesChanged, this, [this](bool on) {
            if (session.Store() != nullptr) Settings().setValue(PractiseMistakesKey, on);
        });
    } else {
        progress_->Refresh();
    }
    progress_->show();
    progress_->raise();
    progress_->activateWindow();
}

// A key that changes no accidental returns early and leaves the picture as it is. Otherwise the
// staves are cleaned first, or the old sign would remain under the new one. There is no pointer
// position here, so both notes are redrawn from the place and staff line values they hold from
// their last drawing.
void IntervalTrainerWindow::OnMemoKeyPress(QChar key) {
    if (!notation::ApplyAccidentalKey(cursorNote, key.unicode())) return;
    RestoreCleanPictures();
    form_->DrawOnActiveStaff([this](notation::QImageCanvas& canvas) {
        for (notation::TNote* note : {&task.GivenNote, &cursorNote})
            note->Draw(note->X, canvas, note->TopLineY, note->TopLineDiatonic, note->ShowName);
    });
}

}  // namespace stupelka

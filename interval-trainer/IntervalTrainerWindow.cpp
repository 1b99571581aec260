// SPDX-License-Identifier: GPL-3.0-or-later
#include "IntervalTrainerWindow.h"

#include <QButtonGroup>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <exception>

#include "Canvas.h"
#include "QImageCanvas.h"
#include "Staff.h"
#include "StaffPicture.h"
#include "TrainerForm.h"

namespace stupelka {

namespace {

using notation::StaffTopLineY;
constexpr int GivenNoteX = 80;

}  // namespace

void MemoLines::Clear() { Memo->clear(); }

void MemoLines::Add(const std::string& line) {
    notation::AppendMemoLine(*Memo, QString::fromStdString(line));
}

TForm1::TForm1(std::optional<std::uint32_t> seed, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      random_(0),
      Tasks([this](int n) { return random_(n); }, memo_) {
    ui_.setupUi(this);
    Image1 = ui_.Image1;
    Image2 = ui_.Image2;
    Task = ui_.Task;
    RadioGroup1 = ui_.RadioGroup1;
    RadioGroup2 = ui_.RadioGroup2;
    memo_.Memo = Task;

    setFixedSize(427, 367);
    setFont(notation::FormFont(11));

    Image1->SetPicture(notation::BassStaffPicture());
    Image2->SetPicture(notation::TrebleStaffPicture());

    checkItems_ = new QButtonGroup(this);
    checkItems_->addButton(ui_.RadioGroup1Item0, 0);
    checkItems_->addButton(ui_.RadioGroup1Item1, 1);
    staffItems_ = new QButtonGroup(this);
    staffItems_->addButton(ui_.RadioGroup2Item0, 0);
    staffItems_->addButton(ui_.RadioGroup2Item1, 1);

    form_ = notation::TrainerForm::Of(*this);
    form_->AddChoiceGroup(*checkItems_, [this] { CheckBox1Click(); });
    form_->AddChoiceGroup(*staffItems_, [this] { RadioGroup2Click(); });
    form_->KeepArrowOffTheStaves();

    FormCreate(seed);
    notation::CentreOnScreen(*this);
}

TForm1::~TForm1() { FormDestroy(); }

void TForm1::FormDestroy() {
    // The notes go with the form; leave the drawing no sprites that go with it too.
    if (notation::GetDrawSettings().Sprites == &Sprites.Store(false))
        notation::SetDrawSettings({});
}

void TForm1::FormCreate(std::optional<std::uint32_t> seed) {
    try {
        random_ = seed ? notation::Random(*seed) : notation::Random::FromClock();
        notation::SetDrawSettings({&Sprites.Store(false), /*TransparentLabel*/ false});
        CleanBass = Image1->Picture().copy();
        CleanTreble = Image2->Picture().copy();
        Tasks.GivenNote = notation::TNote();
        Tasks.TargetNote = notation::TNote();
        CursorNote = notation::TNote();
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    }
}

int TForm1::CheckIndex() const { return checkItems_->checkedId(); }
int TForm1::StaffIndex() const { return staffItems_->checkedId(); }

void TForm1::FormShow() { RadioGroup2Click(); }

void TForm1::RadioGroup2Click() {
    Image1->setEnabled(StaffIndex() == interval::BassStaff);
    Image2->setEnabled(StaffIndex() == interval::TrebleStaff);
    CheckBox1Click();  // a new task, and the focus to the memo
}

void TForm1::CheckBox1Click() {
    NewTask();
    Task->setFocus();
}

void TForm1::NewTask() {
    Tasks.NewTask(CheckIndex(), StaffIndex());
    // Far above the staff: the clean staves get the given note, the cursor note is parked.
    Image1MouseMove(Image1, 40, -1000);
}

void TForm1::RestoreCleanPictures() { form_->RestoreCleanPictures(); }

void TForm1::Image1MouseMove(notation::StaffPicture* sender, int x, int y) {
    form_->FollowPointer(sender, y, CursorNote);
    form_->DrawOnEnabledStaves([&](notation::QImageCanvas& canvas, int topLine) {
        CursorNote.Draw(x, canvas, StaffTopLineY, topLine, true);
        Tasks.GivenNote.Draw(GivenNoteX, canvas, StaffTopLineY, topLine, true);
    });
}

void TForm1::FormMouseMove() { setCursor(Qt::ArrowCursor); }

void TForm1::Image1MouseDown() {
    // Whichever button, wherever: the cursor note as the last move left it is the answer.
    const bool right = CheckIndex() == interval::SemitoneSizeMode
                           ? Tasks.CheckSemitoneAnswer(CursorNote)
                           : Tasks.CheckStepAnswer(CursorNote);
    if (right) NewTask();
}

void TForm1::TaskKeyPress(QChar key) {
    if (!notation::ApplyAccidentalKey(CursorNote, key.unicode())) return;
    RestoreCleanPictures();
    form_->DrawOnActiveStaff([this](notation::QImageCanvas& canvas) {
        for (notation::TNote* note : {&Tasks.GivenNote, &CursorNote})
            note->Draw(note->X, canvas, note->TopLineY, note->TopLineDiatonic, note->ShowName);
    });
}

}  // namespace stupelka

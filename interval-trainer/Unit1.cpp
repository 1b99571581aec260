#include "Unit1.h"

#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <exception>
#include <utility>

#include "Canvas.h"
#include "QImageCanvas.h"
#include "Staff.h"
#include "StaffPicture.h"

namespace stupelka {

namespace {

using notation::BassTopLineDiatonic;
using notation::StaffTopLineY;
using notation::TrebleTopLineDiatonic;
constexpr int GivenNoteX = 80;

}  // namespace

void MemoLines::Clear() { Memo->clear(); }

void MemoLines::Add(const std::string& line) {
    Memo->appendPlainText(QString::fromStdString(line));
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
    // "MS Sans Serif" of 11 pixels: the platform's own UI font at that height.
    QFont font = QApplication::font();
    font.setPixelSize(11);
    setFont(font);
    setMouseTracking(true);
    // The platform's UI font runs wider than the one the form was laid out with: shrink an
    // item a little rather than cut it off.
    for (QRadioButton* item : {ui_.RadioGroup1Item0, ui_.RadioGroup1Item1, ui_.RadioGroup2Item0,
                               ui_.RadioGroup2Item1}) {
        QFont itemFont = font;
        while (itemFont.pixelSize() > 8 && item->sizeHint().width() > item->width()) {
            itemFont.setPixelSize(itemFont.pixelSize() - 1);
            item->setFont(itemFont);
        }
    }

    Image1->SetPicture(notation::BassStaffPicture());
    Image2->SetPicture(notation::TrebleStaffPicture());
    // Only the enabled staff hides the pointer; the memo's scroll bar would inherit it.
    Task->verticalScrollBar()->setCursor(Qt::ArrowCursor);

    checkItems_ = new QButtonGroup(this);
    checkItems_->addButton(ui_.RadioGroup1Item0, 0);
    checkItems_->addButton(ui_.RadioGroup1Item1, 1);
    staffItems_ = new QButtonGroup(this);
    staffItems_->addButton(ui_.RadioGroup2Item0, 0);
    staffItems_->addButton(ui_.RadioGroup2Item1, 1);

    // A group's click means its choice changed, as with a framework radio group.
    connect(checkItems_, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on) CheckBox1Click();
    });
    connect(staffItems_, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on) RadioGroup2Click();
    });
    // A click on the item already chosen makes no task, but the keys must still reach the memo.
    for (QButtonGroup* group : {checkItems_, staffItems_})
        connect(group, &QButtonGroup::idClicked, this, [this] { Task->setFocus(); });
    for (notation::StaffPicture* staff : {Image1, Image2}) {
        connect(staff, &notation::StaffPicture::MouseMoved, this,
                [this, staff](int x, int y) { Image1MouseMove(staff, x, y); });
        connect(staff, &notation::StaffPicture::MousePressed, this,
                [this](Qt::MouseButton, int, int) { Image1MouseDown(); });
    }
    Task->installEventFilter(this);

    FormCreate(seed);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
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

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TForm1::FormShow() { RadioGroup2Click(); }

void TForm1::RadioGroup2Click() {
    Image1->setEnabled(StaffIndex() == interval::BassStaff);
    Image2->setEnabled(StaffIndex() == interval::TrebleStaff);
    NewTask();
    Task->setFocus();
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

void TForm1::RestoreCleanPictures() {
    Image1->SetPicture(CleanBass);
    Image2->SetPicture(CleanTreble);
}

void TForm1::Image1MouseMove(notation::StaffPicture* sender, int x, int y) {
    RestoreCleanPictures();
    setCursor(Qt::BlankCursor);
    const std::uint8_t i =
        notation::StaffPositionAt(sender == Image1 ? BassTopLineDiatonic : TrebleTopLineDiatonic, y);
    CursorNote.SetStep(static_cast<std::uint8_t>(i % 7));
    CursorNote.SetOctave(static_cast<std::uint8_t>(i / 7));
    const std::pair<notation::StaffPicture*, int> staves[] = {{Image1, BassTopLineDiatonic},
                                                              {Image2, TrebleTopLineDiatonic}};
    for (const auto& [staff, topLine] : staves) {
        if (!staff->isEnabled()) continue;
        notation::QImageCanvas canvas(staff->Picture());
        CursorNote.Draw(x, canvas, StaffTopLineY, topLine, true);
        Tasks.GivenNote.Draw(GivenNoteX, canvas, StaffTopLineY, topLine, true);
        staff->update();
    }
}

void TForm1::FormMouseMove() { setCursor(Qt::ArrowCursor); }

void TForm1::mouseMoveEvent(QMouseEvent* event) {
    FormMouseMove();
    QWidget::mouseMoveEvent(event);
}

void TForm1::Image1MouseDown() {
    // Whichever button, wherever: the cursor note as the last move left it is the answer.
    const bool right = CheckIndex() == interval::SemitoneSizeMode
                           ? Tasks.CheckSemitoneAnswer(CursorNote)
                           : Tasks.CheckStepAnswer(CursorNote);
    if (right) NewTask();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Task && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (text.size() == 1) TaskKeyPress(text[0]);
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::TaskKeyPress(QChar key) {
    if (!notation::ApplyAccidentalKey(CursorNote, key.unicode())) return;
    RestoreCleanPictures();
    notation::StaffPicture* staff = Image1->isEnabled() ? Image1 : Image2;
    notation::QImageCanvas canvas(staff->Picture());
    for (notation::TNote* note : {&Tasks.GivenNote, &CursorNote})
        note->Draw(note->X, canvas, note->TopLineY, note->TopLineDiatonic, note->ShowName);
    staff->update();
}

}  // namespace stupelka

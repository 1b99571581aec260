// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrainerForm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <utility>

#include "QImageCanvas.h"
#include "Staff.h"
#include "StaffPicture.h"

namespace notation {

// The first installed family in the order of FormFontFamilies wins; with none installed the
// application font's family stays, and only the size changes.
QFont FormFont(int pixelSize) {
    QFont font = QApplication::font();
    for (const char* family : FormFontFamilies) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(family))) {
            font.setFamilies({QString::fromLatin1(family)});
            break;
        }
    }
    font.setPixelSize(pixelSize);
    return font;
}

void CentreOnScreen(QWidget& window) {
    // Wayland does not let a client place its own top-level windows, so the compositor decides.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
}

// The parent owns the button. Without a focus policy, clicking it leaves the keyboard focus where
// it was.
QPushButton* MakeLinkButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { border: none; padding: 0; color: #1a5fb4; text-decoration: underline;"
        " text-align: right; } QPushButton:pressed { color: #0b3a75; }"));
    return button;
}

void AppendMemoLine(QPlainTextEdit& memo, const QString& line) {
    memo.appendPlainText(line);
    // appendPlainText follows the text only when the view was already at the end.
    memo.moveCursor(QTextCursor::End);
    QScrollBar* bar = memo.verticalScrollBar();
    bar->setValue(bar->maximum());
}

// Being a child of the form, this object is deleted with it. The staves and the memo are
// dereferenced here and kept by reference, so they must be non-null and outlive any use of this
// object. Mouse tracking makes the form report moves with no button held, which eventFilter relies
// on.
TrainerForm::TrainerForm(QWidget& form, const StaffFormParts& parts, Handlers handlers)
    : QObject(&form),
      form_(form),
      bass_(*parts.bassStaff),
      treble_(*parts.trebleStaff),
      memo_(*parts.taskMemo),
      parts_(parts),
      handlers_(std::move(handlers)) {
    form_.setMouseTracking(true);
    form_.installEventFilter(this);
    memo_.installEventFilter(this);
    for (StaffPicture* staff : {&bass_, &treble_}) {
        connect(staff, &StaffPicture::MouseMoved, this,
                [this, staff](int x, int y) { handlers_.onStaffMouseMove(staff, x, y); });
        connect(staff, &StaffPicture::MousePressed, this,
                [this](Qt::MouseButton, int, int) { handlers_.onStaffMouseDown(); });
    }
}

void TrainerForm::AddChoiceGroup(QButtonGroup& group, std::function<void()> changed) {
    // A framework radio group's click means its choice changed.
    connect(&group, &QButtonGroup::idToggled, this,
            [changed = std::move(changed)](int, bool on) {
                // One change toggles two buttons, the old one off and the new one on; reacting to
                // the latter alone runs the callback once.
                if (on) changed();
            });
    // A click on the item already chosen toggles nothing but still has to hand the focus back,
    // hence the separate signal.
    connect(&group, &QButtonGroup::idClicked, this, [this] {
        memo_.setFocus();
        // An arrow key clicks the next item and only then moves the focus onto it: take the
        // focus back once that is done.
        QMetaObject::invokeMethod(
            &memo_, [memo = &memo_] { memo->setFocus(); }, Qt::QueuedConnection);
    });
}

// A child without a cursor of its own shows its parent's, so the blank cursor FollowPointer sets
// on the form would spread to every control. The staves are left out to inherit it. Only direct
// children that exist at the time of the call are covered.
void TrainerForm::KeepArrowOffTheStaves() {
    for (QWidget* child : form_.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (qobject_cast<StaffPicture*>(child) == nullptr) child->setCursor(Qt::ArrowCursor);
    }
    // The memo's frame and scroll bar take the memo's arrow; its text area keeps its own.
    memo_.verticalScrollBar()->setCursor(Qt::ArrowCursor);
}

// This wipes whatever was drawn on either staff, so notes that should stay visible must be drawn
// again afterwards.
void TrainerForm::RestoreCleanPictures() {
    bass_.SetPicture(parts_.cleanBass);
    treble_.SetPicture(parts_.cleanTreble);
}

// Moves the cursor note to the pointer's row but draws nothing and keeps its accidental. On the
// treble staff y = 80 gives 45 - 1 - 1 = 43, so step 1, octave 6; TNote::Draw then puts the head's
// top row at 77. Any sender other than the bass staff counts as treble.
void TrainerForm::FollowPointer(const StaffPicture* sender, int y, TNote& cursorNote) {
    RestoreCleanPictures();
    form_.setCursor(Qt::BlankCursor);
    const std::uint8_t position =
        StaffPositionAt(sender == &bass_ ? BassTopLineDiatonic : TrebleTopLineDiatonic, y);
    cursorNote.SetStep(static_cast<std::uint8_t>(position % 7));
    cursorNote.SetOctave(static_cast<std::uint8_t>(position / 7));
}

// Draws straight into the widget's own picture, so successive calls add up until the clean
// pictures return. The callback gets each staff's top line because the same note lies on different
// rows in the two clefs.
void TrainerForm::DrawOnEnabledStaves(const std::function<void(QImageCanvas&, int)>& draw) {
    const std::pair<StaffPicture*, int> staves[] = {{&bass_, BassTopLineDiatonic},
                                                    {&treble_, TrebleTopLineDiatonic}};
    for (const auto& [staff, topLine] : staves) {
        if (!staff->isEnabled()) continue;
        QImageCanvas canvas(staff->Picture());
        draw(canvas, topLine);
        // Changing the image does not repaint the widget by itself.
        staff->update();
    }
}

void TrainerForm::DrawOnActiveStaff(const std::function<void(QImageCanvas&)>& draw) {
    // With both staves enabled the bass one is taken; the treble one is the fallback and its
    // enabled state is not checked.
    StaffPicture& staff = bass_.isEnabled() ? bass_ : treble_;
    QImageCanvas canvas(staff.Picture());
    draw(canvas);
    staff.update();
}

// Observes without consuming: the base filter returns false, so the form and the memo still handle
// each event themselves.
bool TrainerForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &form_) {
        // Spontaneous show events come from the window system, such as restoring a minimised
        // window, and must not count as the form being shown by the program.
        if (event->type() == QEvent::Show && !event->spontaneous()) handlers_.onShown();
        // Moves over a disabled staff arrive here too, since they pass to the parent.
        if (event->type() == QEvent::MouseMove) handlers_.onBareFormMouseMove();
    } else if (watched == &memo_ && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Keys such as Shift or the arrows carry no text, and a character outside the basic plane
        // takes two QChars; both are passed over.
        if (text.size() == 1) handlers_.onMemoKeyPress(text[0]);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace notation

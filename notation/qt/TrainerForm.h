// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QImage>
#include <QObject>
#include <QString>
#include <array>
#include <functional>

#include "Notes.h"

class QButtonGroup;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace notation {

class QImageCanvas;
class StaffPicture;

// The faces the trainers' forms are written in, the first one installed. They stand in for
// the original forms' "MS Sans Serif", whose letters run about as wide: at the forms' own
// pixel sizes every caption and item fits its control, where the platform's usual UI face
// runs wider and would be cut off. FreeSans (fonts-freefont-ttf) fits both forms;
// Liberation Sans, a little wider in Cyrillic, is the second choice.
inline constexpr std::array<const char*, 2> FormFontFamilies = {"FreeSans", "Liberation Sans"};

// The forms' font at the given pixel height: the first of FormFontFamilies that is
// installed, otherwise the platform's UI font at that height.
QFont FormFont(int pixelSize);

// Puts a window in the middle of the primary screen's free area. On Wayland it does
// nothing: there the compositor places every window, and a client cannot place its own.
void CentreOnScreen(QWidget& window);

// A button drawn as a link, for a control the forms have no room for as a button: it reads
// as something to click without the frame of one. It takes no focus, so the memo keeps it.
QPushButton* MakeLinkButton(const QString& text, QWidget* parent);

// Appends a line to a task memo and brings the memo's last line into view, also when the
// student had scrolled up: the new line is the one to read.
void AppendMemoLine(QPlainTextEdit& memo, const QString& line);

// The two staves and the task memo of either trainer's window, by the names both windows
// give them, with the clean copies of the staff pictures (taken when the window is created).
struct StaffFormParts {
    StaffPicture* bassStaff = nullptr;
    StaffPicture* trebleStaff = nullptr;
    QPlainTextEdit* taskMemo = nullptr;
    QImage cleanBass;
    QImage cleanTreble;
};

// What both trainers' windows do alike around their two staves and the task memo. It routes
// the form's events to the form's own handlers, keeps the memo as the place the accidental
// keys go, and draws on the staves for the handlers. The form owns it (as a child object).
class TrainerForm : public QObject {
    Q_OBJECT

  public:
    struct Handlers {
        std::function<void()> onShown;                // the window is shown (not a restore)
        std::function<void()> onBareFormMouseMove;    // the pointer moves over the bare window
        std::function<void(QChar)> onMemoKeyPress;    // a character typed into the memo
        std::function<void(StaffPicture*, int, int)> onStaffMouseMove;  // over either staff
        std::function<void()> onStaffMouseDown;                         // on either staff
    };

    // parts belong to form and outlive this object.
    TrainerForm(QWidget& form, const StaffFormParts& parts, Handlers handlers);

    // Made for, and owned by, a window of either trainer, whose handlers bear the same names.
    template <class Window>
    static TrainerForm* AttachTo(Window& window) {
        return new TrainerForm(
            window, window,
            {[&window] { window.OnShown(); }, [&window] { window.OnBareFormMouseMove(); },
             [&window](QChar key) { window.OnMemoKeyPress(key); },
             [&window](StaffPicture* staff, int x, int y) {
                 window.OnStaffMouseMove(staff, x, y);
             },
             [&window] { window.OnStaffMouseDown(); }});
    }

    // A group of radio items that works as one choice: changed runs when another item
    // becomes the chosen one, by mouse or by the arrow keys. After every click on an item,
    // the chosen one too, the memo has the focus, so that the accidental keys reach it.
    void AddChoiceGroup(QButtonGroup& group, std::function<void()> changed);

    // Gives every control but the staff pictures the arrow of its own, so that only the
    // enabled staff, where the drawn cursor note is the pointer, hides it.
    void KeepArrowOffTheStaves();

    // Puts the clean pictures back on both staves.
    void RestoreCleanPictures();

    // The staff mouse-move handler's common start: the clean pictures back, the pointer
    // hidden, and the cursor note moved to the staff position under row y of sender (its
    // accidental stays).
    void FollowPointer(const StaffPicture* sender, int y, TNote& cursorNote);

    // Draws on each enabled staff, handing draw its canvas and top-line diatonic index, and
    // shows the result.
    void DrawOnEnabledStaves(const std::function<void(QImageCanvas&, int)>& draw);

    // Draws on the bass staff when it is enabled, otherwise on the treble staff.
    void DrawOnActiveStaff(const std::function<void(QImageCanvas&)>& draw);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget& form_;
    StaffPicture& bass_;
    StaffPicture& treble_;
    QPlainTextEdit& memo_;
    const StaffFormParts& parts_;
    Handlers handlers_;
};

}  // namespace notation

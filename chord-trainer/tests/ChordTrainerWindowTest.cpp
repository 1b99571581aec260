// SPDX-License-Identifier: GPL-3.0-or-later
// The chord trainer's window driven as a student would: mouse over the staves and the
// strip, the accidental keys, "Готово" and "Послушать".
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

#include "Canvas.h"
#include "ChordTrainerWindow.h"
#include "Keyboard.h"
#include "KeyboardStrip.h"
#include "RecordingMidiOutput.h"
#include "StaffArt.h"
#include "StaffPicture.h"
#include "play.h"

using notation::StaffPicture;
using triadora::ChordTrainerWindow;

namespace {

constexpr QRgb Red = 0xFFFF0000;
constexpr QRgb Black = 0xFF000000;

int TopLineOf(const ChordTrainerWindow& form, const StaffPicture* staff) {
    return staff == form.bassStaff ? 33 : 45;
}

// The pointer row that puts the cursor note on diatonic index d.
int RowFor(const ChordTrainerWindow& form, const StaffPicture* staff, int d) {
    return 70 + 7 * (TopLineOf(form, staff) - 1 - d);
}

int HeadTop(const ChordTrainerWindow& form, const StaffPicture* staff, int d) {
    return 70 + 7 * (TopLineOf(form, staff) - d - 1);
}

int CountPixels(const QImage& image, QRect box, QRgb colour) {
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (image.valid(x, y) && image.pixel(x, y) == colour) ++n;
    return n;
}

QStringList MemoLines(const ChordTrainerWindow& form) {
    return form.taskMemo->toPlainText().split('\n');
}

QString LastLine(const ChordTrainerWindow& form) {
    return MemoLines(form).last();
}

const notation::TNote& Given(const ChordTrainerWindow& form) {
    for (int i = 0; i < form.task.Chord.Count(); ++i)
        if (form.task.Chord.NoteAt(i).IsGiven) return form.task.Chord.NoteAt(i);
    qFatal("no given note");
}

// Closes the next modal box and keeps its text.
QString* CatchMessageBox() {
    auto* text = new QString;
    QTimer::singleShot(50, [text] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            *text = box->text();
            box->done(QMessageBox::Ok);
        }
    });
    return text;
}

}  // namespace

class ChordTrainerWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<notation::SpriteSet> sprites_;
    triadora::RecordingMidiOutput* midi_ = nullptr;
    std::unique_ptr<ChordTrainerWindow> form_;

    ChordTrainerWindow& Form() { return *form_; }
    void Open(std::uint32_t seed) {
        form_ = std::make_unique<ChordTrainerWindow>(seed);
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }
    void Choose(QGroupBox* group, int item) {
        auto* button = group->findChildren<QRadioButton*>().at(item);
        // On the indicator: a radio button only answers on its indicator and label.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    }
    void MoveTo(StaffPicture* staff, int x, int y) { QTest::mouseMove(staff, QPoint(x, y)); }
    void ClickAt(StaffPicture* staff, int x, int y, Qt::MouseButton button = Qt::LeftButton) {
        MoveTo(staff, x, y);
        QTest::mouseClick(staff, button, {}, QPoint(x, y));
    }
    void Type(const char* keys) {
        for (const char* k = keys; *k; ++k) QTest::keyClicks(Form().taskMemo, QString(QChar(*k)));
    }
    // Writes a note with the mouse and the accidental keys, from whatever accidental the
    // cursor note has now.
    void Write(StaffPicture* staff, int diatonic, int accidental) {
        while (Form().cursorNote.Accidental() < accidental) Type("+");
        while (Form().cursorNote.Accidental() > accidental) Type("-");
        ClickAt(staff, 30, RowFor(Form(), staff, diatonic));
    }
    // The right answer of the current task, spelled on the staff.
    void AnswerRight(StaffPicture* staff) {
        const auto& t = Form().task;
        const notation::TNote given = Given(Form());
        const auto [steps, semis] = triadora::ChordToneOffsets(t.ChordKind);
        const auto p = static_cast<std::size_t>(t.GivenPosition);
        for (std::size_t i = 0; i < 3; ++i) {
            if (i == p) continue;
            notation::TNote n;
            n.SetDiatonic(static_cast<std::uint8_t>(given.Diatonic() + steps[i] - steps[p]));
            const int accidental = given.Pitch() + semis[i] - semis[p] - n.Pitch();
            Write(staff, n.Diatonic(), accidental);
        }
    }

private slots:
    void init() {
        sprites_ = std::make_unique<notation::SpriteSet>();
        notation::SetDrawSettings({&sprites_->Store(true), true});
        auto midi = std::make_unique<triadora::RecordingMidiOutput>();
        midi_ = midi.get();
        triadora::play::Start(std::move(midi));
    }
    void cleanup() {
        form_.reset();
        triadora::play::End();
    }

    void startsWithABassTaskAndCleanStaves() {
        Open(1);
        QCOMPARE(Form().windowTitle(), QString("Triadora"));
        QCOMPARE(Form().size(), QSize(711, 561));
        QCOMPARE(MemoLines(Form()).size(), 1);
        QVERIFY(LastLine(Form()).startsWith("укажите "));
        QVERIFY(Form().bassStaff->isEnabled());
        QVERIFY(!Form().trebleStaff->isEnabled());
        QVERIFY(!Form().keyboardStrip->isVisible());
        QCOMPARE(Form().focusWidget(), Form().taskMemo);
        QCOMPARE(Form().bassStaff->Picture(), Form().cleanBass);
        QCOMPARE(Form().trebleStaff->Picture(), Form().cleanTreble);
        QCOMPARE(Form().task.Chord.Count(), 1);
        QVERIFY(Given(Form()).Pitch() - Given(Form()).Accidental() >= 40);
        QVERIFY(Given(Form()).Pitch() - Given(Form()).Accidental() <= 55);
    }

    void cursorNoteFollowsThePointer() {
        Open(2);
        struct Row {
            int y, index;
        };
        for (Row r : {Row{70, 32}, Row{66, 32}, Row{77, 31}, Row{63, 33}}) {
            MoveTo(Form().bassStaff, 40, r.y);
            QCOMPARE(int{Form().cursorNote.Diatonic()}, r.index);
        }
        // The given note in red at the chord's column, the cursor head in black with its name.
        MoveTo(Form().bassStaff, 30, 77);
        const QImage& pic = Form().bassStaff->Picture();
        const int givenTop = HeadTop(Form(), Form().bassStaff, Given(Form()).Diatonic());
        QVERIFY(CountPixels(pic, QRect(104, givenTop, 23, 14), Red) > 20);
        const int cursorTop = HeadTop(Form(), Form().bassStaff, 31);
        QCOMPARE(cursorTop, 77);
        QVERIFY(CountPixels(pic, QRect(30, cursorTop, 23, 14), Black) >
                CountPixels(Form().cleanBass, QRect(30, cursorTop, 23, 14), Black) + 20);
        QVERIFY(CountPixels(pic, QRect(60, cursorTop, 40, 20), Black) > 10);  // "Фа"
        // The treble staff stays clean while disabled.
        QCOMPARE(Form().trebleStaff->Picture(), Form().cleanTreble);
    }

    void pointerHiddenOnlyOverTheEnabledStaff() {
        Open(3);
        MoveTo(Form().bassStaff, 50, 100);
        QCOMPARE(Form().cursor().shape(), Qt::BlankCursor);
        // Leaving the staff downward, or "Готово" (which redraws through the staff's handler),
        // reaches the controls without the form's own move: each keeps a visible pointer,
        // the memo's scroll bar too.
        QTest::mouseClick(Form().checkButton, Qt::LeftButton);
        QCOMPARE(Form().cursor().shape(), Qt::BlankCursor);
        for (QWidget* w : Form().findChildren<QWidget*>()) {
            if (qobject_cast<StaffPicture*>(w) != nullptr) continue;
            QVERIFY2(w->cursor().shape() != Qt::BlankCursor, w->metaObject()->className());
        }
        QCOMPARE(Form().taskMemo->verticalScrollBar()->cursor().shape(), Qt::ArrowCursor);
        QTest::mouseMove(Form().trebleStaff, QPoint(50, 100));  // disabled: the form gets the move
        QCOMPARE(Form().cursor().shape(), Qt::ArrowCursor);
        MoveTo(Form().bassStaff, 50, 100);
        QTest::mouseMove(&Form(), QPoint(600, 300));
        QCOMPARE(Form().cursor().shape(), Qt::ArrowCursor);
    }

    void clicksAddAndRemoveButNeverTheGivenNote() {
        Open(4);
        StaffPicture* staff = Form().bassStaff;
        const int given = Given(Form()).Diatonic();
        const int other = given + 2;
        ClickAt(staff, 30, RowFor(Form(), staff, other), Qt::RightButton);
        QCOMPARE(Form().task.Chord.Count(), 2);
        Type("+");
        ClickAt(staff, 30, RowFor(Form(), staff, other));  // any accidental removes
        QCOMPARE(Form().task.Chord.Count(), 1);
        ClickAt(staff, 30, RowFor(Form(), staff, given));
        QCOMPARE(Form().task.Chord.Count(), 1);
        QVERIFY(Form().task.Chord.NoteAt(0).IsGiven);
    }

    void accidentalKeysStopAtDoubleAccidentals() {
        Open(5);
        StaffPicture* staff = Form().bassStaff;
        MoveTo(staff, 40, RowFor(Form(), staff, 20));
        Type("+++");
        QCOMPARE(Form().cursorNote.Accidental(), 2);
        // Only the cursor note is drawn after a key: no red head until the pointer moves.
        const int givenTop = HeadTop(Form(), staff, Given(Form()).Diatonic());
        QCOMPARE(CountPixels(staff->Picture(), QRect(104, givenTop, 23, 14), Red), 0);
        Type("-----");
        QCOMPARE(Form().cursorNote.Accidental(), -2);
        Type("++");
        QCOMPARE(Form().cursorNote.Accidental(), 0);
        const QImage before = staff->Picture();
        Type("*");
        QVERIFY(Form().cursorNote.ShowNatural);
        const int top = HeadTop(Form(), staff, 20);
        // The natural sign sits 12 px left of the head.
        QVERIFY(CountPixels(staff->Picture(), QRect(28, top - 10, 8, 35), Black) >
                CountPixels(before, QRect(28, top - 10, 8, 35), Black) + 10);
        Type("x");
        QCOMPARE(Form().cursorNote.Accidental(), 0);
        QCOMPARE(Form().taskMemo->toPlainText().count('\n'), 0);  // the memo keeps its text
    }

    // Tab into a group and choose with the arrow keys: the new task is made and the memo
    // has the focus again, so the accidental keys work at once.
    void arrowKeysInAGroupMakeATaskAndFocusTheMemo() {
        Open(14);
        QVERIFY(QTest::qWaitForWindowActive(&Form()));
        struct Case {
            QGroupBox* group;
            int from, key, to;
        };
        const Case cases[] = {
            {Form().checkChoice, 0, Qt::Key_Down, 1},
            {Form().checkChoice, 1, Qt::Key_Up, 0},
            {Form().targetChoice, 0, Qt::Key_Down, 1},
            {Form().targetChoice, 1, Qt::Key_Down, 2},
        };
        for (const Case& c : cases) {
            const auto items = c.group->findChildren<QRadioButton*>();
            items.at(c.from)->setFocus(Qt::TabFocusReason);
            QCOMPARE(QApplication::focusWidget(), items.at(c.from));
            const qsizetype lines = MemoLines(Form()).size();
            QTest::keyClick(items.at(c.from), static_cast<Qt::Key>(c.key));
            QVERIFY(items.at(c.to)->isChecked());
            QCOMPARE(MemoLines(Form()).size(), lines + 1);
            QTRY_COMPARE(QApplication::focusWidget(), Form().taskMemo);
            const int accidental = Form().cursorNote.Accidental();
            QTest::keyClick(QApplication::focusWidget(), '+');
            QCOMPARE(Form().cursorNote.Accidental(), std::min(accidental + 1, 2));
        }
        QVERIFY(Form().keyboardStrip->isVisible());
    }

    // A student who scrolled the memo up still sees each new verdict and task.
    void memoShowsItsLastLineAfterEveryAppend() {
        Open(15);
        QScrollBar* bar = Form().taskMemo->verticalScrollBar();
        while (bar->maximum() < 3) QTest::mouseClick(Form().checkButton, Qt::LeftButton);
        for (QWidget* change :
             std::initializer_list<QWidget*>{Form().checkButton, Form().highLevelBox}) {
            bar->setValue(0);
            QTest::mouseClick(change, Qt::LeftButton);
            QCOMPARE(bar->value(), bar->maximum());
            const QTextCursor last = Form().taskMemo->cursorForPosition(
                QPoint(2, Form().taskMemo->viewport()->height() - 4));
            QCOMPARE(last.blockNumber(), Form().taskMemo->document()->blockCount() - 1);
        }
    }

    // Every control at the form's 14 pixels, each text whole inside its control.
    void everyTextFitsAtTheFormsPixelSize() {
        Open(16);
        QCOMPARE(Form().font().family(), QStringLiteral("FreeSans"));
        for (QWidget* w : Form().findChildren<QWidget*>()) {
            QCOMPARE(w->font().pixelSize(), 14);
            if (auto* button = qobject_cast<QAbstractButton*>(w))
                QVERIFY2(button->sizeHint().width() <= button->width() &&
                             button->geometry().right() < button->parentWidget()->width(),
                         qPrintable(button->text()));
        }
    }

    void rightAnswerLeadsToTheNextTask() {
        for (int target : {0, 1}) {
            Open(6 + static_cast<std::uint32_t>(target));
            if (target == 1) Choose(Form().targetChoice, 1);
            StaffPicture* staff = target == 0 ? Form().bassStaff : Form().trebleStaff;
            const auto linesBefore = MemoLines(Form()).size();
            AnswerRight(staff);
            QCOMPARE(Form().task.Chord.Count(), 3);
            QTest::mouseClick(Form().checkButton, Qt::LeftButton);
            QCOMPARE(MemoLines(Form()).size(), linesBefore + 1);
            QCOMPARE(LastLine(Form()), QString::fromStdString(Form().task.TaskText));
            QCOMPARE(Form().task.Chord.Count(), 1);
            QCOMPARE(Form().focusWidget(), Form().taskMemo);
            // The staff shows the new given note alone, the cursor parked out of sight.
            const int top = HeadTop(Form(), staff, Given(Form()).Diatonic());
            QVERIFY(CountPixels(staff->Picture(), QRect(104, top, 23, 14), Red) > 20);
        }
    }

    void wrongAnswersGetTheirMessages() {
        Open(8);
        ChooseHighLevel(true);
        StaffPicture* staff = Form().bassStaff;
        const QString task = QString::fromStdString(Form().task.TaskText);
        const int given = Given(Form()).Diatonic();
        // Two notes: the given one at its index gets one message, elsewhere the other.
        ClickAt(staff, 30, RowFor(Form(), staff, given + 7));
        QTest::mouseClick(Form().checkButton, Qt::LeftButton);
        const QStringList lines = MemoLines(Form());
        QCOMPARE(lines.last(), task);
        const bool inversionMessage =
            lines.at(lines.size() - 2) ==
            QString("Похоже, что вы указали не то обращение, а то и вовсе не тот аккорд");
        QCOMPARE(inversionMessage, Form().task.GivenPosition != 0);
        if (!inversionMessage)
            QCOMPARE(lines.at(lines.size() - 2), QString("Вы указали нечто неудобоваримое"));
        QCOMPARE(Form().task.Chord.Count(), 1);
    }

    void wrongMessagesOnABassTask() {
        Open(9);
        StaffPicture* staff = Form().bassStaff;
        const QString task = QString::fromStdString(Form().task.TaskText);
        const int given = Given(Form()).Diatonic();
        struct Case {
            std::vector<int> positions;
            const char* message;
        };
        for (const Case& c : {Case{{}, "Вы указали нечто неудобоваримое"},
                              Case{{given - 2, given + 2}, "Похоже, что вы указали не то обращение, а то и вовсе не тот аккорд"},
                              Case{{given + 2, given + 11}, "Ошибка. Вы указали что-то не то."}}) {
            for (int d : c.positions) ClickAt(staff, 30, RowFor(Form(), staff, d));
            QTest::mouseClick(Form().checkButton, Qt::LeftButton);
            const QStringList lines = MemoLines(Form());
            QCOMPARE(lines.at(lines.size() - 2), QString(c.message));
            QCOMPARE(lines.last(), task);
            QCOMPARE(Form().task.Chord.Count(), 1);
        }
    }

    void keyboardTaskShowsTheGivenKeyAndTakesClicks() {
        Open(10);
        Choose(Form().targetChoice, 2);
        QVERIFY(Form().keyboardStrip->isVisible());
        QVERIFY(!Form().bassStaff->isEnabled());
        QVERIFY(!Form().trebleStaff->isEnabled());
        QCOMPARE(Form().focusWidget(), Form().taskMemo);
        const int givenPitch = Given(Form()).Pitch();
        QImage strip = Form().keyboardStrip->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Exactly one red key, the given pitch's, wherever it is spelled.
        const auto keys = triadora::KeyboardLayout(Form().task.Chord);
        for (const auto& k : keys) {
            const QPoint centre(k.x + k.width / 2, k.black ? 15 : 40);
            const QRgb expected = k.pitch == givenPitch ? Red : k.black ? Black : 0xFFFFFFFF;
            QCOMPARE(strip.pixel(centre) | 0xFF000000, expected | 0xFF000000);
        }
        QCOMPARE(strip.pixel(600, 20), Form().keyboardStrip->palette().window().color().rgb());

        // A click on a free key adds a green key; again removes it; the red key stays.
        const auto freeKey = std::find_if(keys.begin(), keys.end(), [&](const auto& k) {
            return !k.black && std::abs(k.pitch - givenPitch) > 2;
        });
        const QPoint at(freeKey->x + 5, 45);
        QTest::mouseMove(Form().keyboardStrip, at);
        QTest::mouseClick(Form().keyboardStrip, Qt::LeftButton, {}, at);
        QCOMPARE(Form().task.Chord.Count(), 2);
        strip = Form().keyboardStrip->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(strip.pixel(at) | 0xFF000000, 0xFF008000u);
        QTest::mouseClick(Form().keyboardStrip, Qt::LeftButton, {}, at);
        QCOMPARE(Form().task.Chord.Count(), 1);

        // A right answer by pitch, whatever the spelling.
        const auto semis = triadora::ChordToneOffsets(Form().task.ChordKind).Semitones;
        const auto p = static_cast<std::size_t>(Form().task.GivenPosition);
        for (std::size_t i = 0; i < 3; ++i) {
            if (i == p) continue;
            const int pitch = givenPitch + semis[i] - semis[p];
            const auto key = std::find_if(keys.begin(), keys.end(),
                                          [&](const auto& k) { return k.pitch == pitch; });
            const QPoint kp(key->x + key->width / 2, key->black ? 10 : 45);
            QTest::mouseMove(Form().keyboardStrip, kp);
            QTest::mouseClick(Form().keyboardStrip, Qt::LeftButton, {}, kp);
        }
        const auto lines = MemoLines(Form()).size();
        QTest::mouseClick(Form().checkButton, Qt::LeftButton);
        QCOMPARE(MemoLines(Form()).size(), lines + 1);
        QCOMPARE(Form().task.Chord.Count(), 1);

        // Back to a staff hides the strip.
        Choose(Form().targetChoice, 0);
        QVERIFY(!Form().keyboardStrip->isVisible());
    }

    void accidentalKeyInKeyboardModeDrawsOnTheTrebleStaff() {
        Open(11);
        Choose(Form().targetChoice, 2);
        QTest::mouseMove(Form().keyboardStrip, QPoint(300, 45));
        Type("+");
        QCOMPARE(Form().bassStaff->Picture(), Form().cleanBass);
    }

    void listenPlaysTheChordAndRefocusesTheMemo() {
        Open(12);
        StaffPicture* staff = Form().bassStaff;
        ClickAt(staff, 30, RowFor(Form(), staff, Given(Form()).Diatonic() + 2));
        QTest::mouseClick(Form().listenButton, Qt::LeftButton);
        const auto& sent = midi_->Messages();
        QCOMPARE(sent.size(), std::size_t{4});
        QCOMPARE(int{sent[0].Status}, 0x90);
        QCOMPARE(int{sent[0].Data1}, int{Form().task.Chord.NoteAt(0).Pitch()});
        QCOMPARE(int{sent[0].Data2}, 64);
        QCOMPARE(int{sent[1].Data1}, int{Form().task.Chord.NoteAt(1).Pitch()});
        QCOMPARE(int{sent[2].Status}, 0x80);
        QVERIFY(sent[2].Time - sent[1].Time >= std::chrono::milliseconds(1000));
        QCOMPARE(Form().focusWidget(), Form().taskMemo);
    }

    void listenWithoutAnOutputShowsTheCause() {
        cleanup();
        sprites_ = std::make_unique<notation::SpriteSet>();
        notation::SetDrawSettings({&sprites_->Store(true), true});
        auto midi = std::make_unique<triadora::RecordingMidiOutput>();
        midi->FailOpen("Не найден звуковой шрифт");
        midi_ = midi.get();
        triadora::play::Start(std::move(midi));
        Open(13);
        std::unique_ptr<QString> text(CatchMessageBox());
        QTest::mouseClick(Form().listenButton, Qt::LeftButton);
        QVERIFY(text->contains("звуковой шрифт"));
        QVERIFY(midi_->SoundingKeys().empty());
        QCOMPARE(Form().focusWidget(), Form().taskMemo);
    }

private:
    void ChooseHighLevel(bool on) {
        if (Form().highLevelBox->isChecked() != on)
            QTest::mouseClick(Form().highLevelBox, Qt::LeftButton);
    }
};

QTEST_MAIN(ChordTrainerWindowTest)
#include "ChordTrainerWindowTest.moc"

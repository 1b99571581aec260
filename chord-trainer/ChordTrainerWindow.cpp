// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChordTrainerWindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QVBoxLayout>
#include <exception>

#include "AnswerStore.h"
#include "ChordAnswer.h"
#include "Keyboard.h"
#include "KeyboardStrip.h"
#include "MidiInput.h"
#include "ProgressWindow.h"
#include "QImageCanvas.h"
#include "Staff.h"
#include "StaffArt.h"
#include "StaffPicture.h"
#include "TrainerForm.h"
#include "play.h"

namespace triadora {

namespace {

using notation::StaffTopLineY;

// Where the choice of hearing a MIDI keyboard through the synth is kept between sessions.
QSettings Settings() { return QSettings(QStringLiteral("music-trainers"), QStringLiteral("Triadora")); }
const QString MidiSoundKey = QStringLiteral("midi/soundKeys");
const QString PractiseMistakesKey = QStringLiteral("progress/practiseMistakes");

// The new button group goes back through the reference and belongs to the box. The item list must
// not be empty, because button 0 is checked without a test.
QGroupBox* MakeRadioGroup(QWidget* parent, const QString& caption, const QStringList& items,
                          QButtonGroup*& group, QRect geometry) {
    auto* box = new QGroupBox(caption, parent);
    box->setGeometry(geometry);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(6, 2, 2, 2);
    layout->setSpacing(0);
    group = new QButtonGroup(box);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], box);
        layout->addWidget(button);
        // The id is the item's index, so checkedId() gives the CheckIndex and TargetIndex values
        // that TaskModes expects.
        group->addButton(button, i);
    }
    layout->addStretch();
    group->button(0)->setChecked(true);
    return box;
}

}  // namespace

class ChordTrainerWindow::MemoLines : public Memo {
public:
    explicit MemoLines(QPlainTextEdit* memo) : memo_(memo) {}
    void Clear() override { memo_->clear(); }
    void AppendLine(const std::string& line) override {
        notation::AppendMemoLine(*memo_, QString::fromStdString(line));
    }

private:
    QPlainTextEdit* memo_;
};

ChordTrainerWindow::ChordTrainerWindow(std::optional<std::uint32_t> seed, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      random_(0) {
    setWindowTitle(QStringLiteral("Triadora"));
    setFixedSize(711, 561);
    setFont(notation::FormFont(14));

    bassStaff = new notation::StaffPicture(this);
    bassStaff->setGeometry(0, 0, 209, 215);
    bassStaff->SetPicture(notation::BassStaffPicture());
    trebleStaff = new notation::StaffPicture(this);
    trebleStaff->setGeometry(267, 0, 209, 215);
    trebleStaff->SetPicture(notation::TrebleStaffPicture());
    trebleStaff->setEnabled(false);

    QStringList groups;
    for (const TaskGroup& group : TaskGroups) groups << QString::fromUtf8(group.Item);
    // Each item past the first three takes the room of one more line above the group, so
    // the group still ends where "На" does and nothing below it moves. The longest item
    // wants a few pixels more than the group's 257: taken from its margin and the gap.
    const int extraItems = static_cast<int>(TaskGroups.size()) - 3;
    checkChoice = MakeRadioGroup(this, QStringLiteral("Проверить"), groups, checkItems_,
                                 QRect(0, 266 - 20 * extraItems, 260, 90 + 20 * extraItems));
    checkChoice->layout()->setContentsMargins(3, 2, 2, 2);
    targetChoice = MakeRadioGroup(
        this, QStringLiteral("На"),
        {QStringLiteral("басовом стане"), QStringLiteral("скрипичном стане"),
         QStringLiteral("клавиатуре")},
        targetItems_, QRect(266, 266, 257, 90));

    keyboardStrip = new KeyboardStrip(task.Chord, this);
    keyboardStrip->setGeometry(5, 366, 703, 61);
    keyboardStrip->hide();

    listenButton = new QPushButton(QStringLiteral("Послушать"), this);
    listenButton->setGeometry(10, 433, 92, 31);
    checkButton = new QPushButton(QStringLiteral("Готово"), this);
    checkButton->setGeometry(108, 433, 93, 31);

    taskMemo = new QPlainTextEdit(this);
    taskMemo->setGeometry(0, 471, 711, 90);
    taskMemo->setReadOnly(true);
    taskMemo->setFocusPolicy(Qt::StrongFocus);
    taskMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    highLevelBox = new QCheckBox(QStringLiteral("высший пилотаж"), this);
    highLevelBox->setGeometry(532, 10, 178, 21);

    midiSoundBox = new QCheckBox(QStringLiteral("звук MIDI-клавиатуры"), this);
    midiSoundBox->setGeometry(532, 35, 178, 21);
    midiSoundBox->setChecked(Settings().value(MidiSoundKey, true).toBool());
    midiSoundBox->hide();

    setTabOrder(taskMemo, checkChoice);
    setTabOrder(checkChoice, targetChoice);
    setTabOrder(targetChoice, checkButton);
    setTabOrder(checkButton, listenButton);
    setTabOrder(listenButton, highLevelBox);
    progressButton = new QPushButton(QStringLiteral("Успехи"), this);
    progressButton->setGeometry(610, 433, 93, 31);

    setTabOrder(highLevelBox, midiSoundBox);
    setTabOrder(midiSoundBox, progressButton);

    memo_ = std::make_unique<MemoLines>(taskMemo);
    session = std::make_unique<training::TrainingSession>("Triadora", training::MemoStyle::History,
                                                          *memo_);
    task.asks = [this](const std::string& key) { return session->Asks(key, random_.Source()); };

    form_ = notation::TrainerForm::AttachTo(*this);
    form_->AddChoiceGroup(*checkItems_, [this] { OnCheckChoiceChanged(); });
    form_->AddChoiceGroup(*targetItems_, [this] { OnTargetChoiceChanged(); });
    form_->KeepArrowOffTheStaves();
    connect(highLevelBox, &QCheckBox::clicked, this, [this] { OnHighLevelClicked(); });
    connect(midiSoundBox, &QCheckBox::clicked, this, [this](bool on) {
        Settings().setValue(MidiSoundKey, on);
        FollowMidiSources();
        taskMemo->setFocus();
    });
    connect(checkButton, &QPushButton::clicked, this, [this] { OnCheckClicked(); });
    connect(listenButton, &QPushButton::clicked, this, [this] { OnListenClicked(); });
    connect(progressButton, &QPushButton::clicked, this, [this] { OnProgressClicked(); });
    connect(keyboardStrip, &KeyboardStrip::MouseMoved, this,
            [this](int x, int y) { OnKeyboardMouseMove(x, y); });
    connect(keyboardStrip, &KeyboardStrip::MousePressed, this,
            [this](Qt::MouseButton, int, int) { OnKeyboardMouseDown(); });

    Create(seed);
    notation::CentreOnScreen(*this);
}

ChordTrainerWindow::~ChordTrainerWindow() = default;

void ChordTrainerWindow::Create(std::optional<std::uint32_t> seed) {
    try {
        // A fixed seed makes the sequence of tasks repeatable; without one the clock decides.
        random_ = seed ? notation::Random(*seed) : notation::Random::FromClock();
        play::SetVelocity(64);
        task.ChordKind = 0;
        // Notes are painted straight onto the staff pictures, so the clean copies must be taken
        // before the first drawing. They are real copies and do not change with the originals.
        cleanBass = bassStaff->Picture().copy();
        cleanTreble = trebleStaff->Picture().copy();
        cursorNote = notation::TNote();
        task.Chord.Clear();
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    }
}

int ChordTrainerWindow::CheckIndex() const { return checkItems_->checkedId(); }
int ChordTrainerWindow::TargetIndex() const { return targetItems_->checkedId(); }

TaskModes ChordTrainerWindow::Modes() const {
    return {CheckIndex(), TargetIndex(), highLevelBox->isChecked()};
}

// Goes the way of a target change, so the first task and the enabled state of the staves and strip
// are set up together.
void ChordTrainerWindow::OnShown() { OnTargetChoiceChanged(); }

void ChordTrainerWindow::NewTask() {
    task.NewTask(Modes(), random_.Source(), *memo_);
    session->TaskShown();
    if (keyboardStrip->isVisible()) keyboardStrip->repaint();
    QCoreApplication::processEvents();
}

void ChordTrainerWindow::RestoreCleanPictures() { form_->RestoreCleanPictures(); }

void ChordTrainerWindow::OnCheckChoiceChanged() {
    NewTask();
    taskMemo->setFocus();
}

void ChordTrainerWindow::OnHighLevelClicked() { OnCheckChoiceChanged(); }

// By now the radio group holds the new choice, so NewTask already picks a note in the range of the
// new staff or keyboard.
void ChordTrainerWindow::OnTargetChoiceChanged() {
    NewTask();
    const int index = TargetIndex();
    // One of the three answer surfaces is enabled at a time: index 1 leaves just the treble staff
    // on. OnCheckClicked goes by these flags when it redraws.
    bassStaff->setEnabled(index == 0);
    trebleStaff->setEnabled(index == 1);
    keyboardStrip->setEnabled(index == 2);
    keyboardStrip->setVisible(index == 2);
    RestoreCleanPictures();
    taskMemo->setFocus();
}

void ChordTrainerWindow::OnStaffMouseMove(notation::StaffPicture* sender, int x, int y) {
    // The cursor note must follow the pointer's height before it is drawn, and a later click
    // enters the note left here.
    form_->FollowPointer(sender, y, cursorNote);
    form_->DrawOnEnabledStaves([&](notation::QImageCanvas& canvas, int topLine) {
        cursorNote.Draw(x, canvas, StaffTopLineY, topLine, true);
        // The chord stands in the middle of the staff and takes its placement from the cursor
        // note's TopLine fields, so it comes after the cursor note has been drawn for this staff.
        task.Chord.Draw(bassStaff->width() / 2, canvas, cursorNote.TopLineY,
                        cursorNote.TopLineDiatonic);
    });
}

void ChordTrainerWindow::OnBareFormMouseMove() { setCursor(Qt::ArrowCursor); }

void ChordTrainerWindow::OnStaffMouseDown() {
    task.ToggleAtPosition(cursorNote);
    // Index 2 is the keyboard, which has no staff picture; going on would draw on the treble
    // staff.
    if (TargetIndex() > 1) return;
    notation::StaffPicture* staff = TargetIndex() == 0 ? bassStaff : trebleStaff;
    // Drawn over the current picture: a removed note shows until the pointer moves.
    notation::QImageCanvas canvas(staff->Picture());
    task.Chord.Draw(staff->width() / 2, canvas, cursorNote.TopLineY, cursorNote.TopLineDiatonic);
    cursorNote.Draw(cursorNote.X, canvas, cursorNote.TopLineY, cursorNote.TopLineDiatonic, true);
    staff->update();
}

void ChordTrainerWindow::OnMemoKeyPress(QChar key) {
    if (!notation::ApplyAccidentalKey(cursorNote, key.unicode())) return;
    // Drawing only adds to a picture, so without the clean copy the old accidental would stay
    // visible beside the new one.
    RestoreCleanPictures();
    form_->DrawOnActiveStaff([this](notation::QImageCanvas& canvas) {
        cursorNote.Draw(cursorNote.X, canvas, cursorNote.TopLineY, cursorNote.TopLineDiatonic,
                        cursorNote.ShowName);
    });
}

void ChordTrainerWindow::OnCheckClicked() {
    // Described before the check, which clears the chord and may make the next task.
    const TaskModes modes = Modes();
    const training::JudgedAnswer answer =
        DescribeAnswer(task, modes, task.Judge(modes.TargetIndex == 2));
    task.Check(modes, random_.Source(), *memo_);
    session->Take(answer, {modes.CheckIndex, modes.TargetIndex, modes.HighLevel ? 1 : 0});
    if (answer.right) session->TaskShown();
    taskMemo->setFocus();
    // The point lies outside both pictures: the clean staff gets the chord, the cursor note
    // is parked out of sight.
    for (notation::StaffPicture* staff : {bassStaff, trebleStaff})
        if (staff->isEnabled()) OnStaffMouseMove(staff, 500, 500);
    if (keyboardStrip->isVisible()) keyboardStrip->repaint();
}

void ChordTrainerWindow::OnListenClicked() {
    try {
        // Plays whatever the chord holds, even an unfinished answer. A MidiError ends in a message
        // box, and the memo still gets the focus afterwards.
        play::PlayChord(task.Chord, playHold);
    } catch (const MidiError& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    }
    taskMemo->setFocus();
}

void ChordTrainerWindow::OnKeyboardMouseMove(int x, int y) {
    // The key under the pointer is spelled into cursorNote on each move. OnKeyboardMouseDown takes
    // that note and ignores the coordinates of the press.
    if (!SpellKey(KeyAt(x, y), cursorNote))
        QMessageBox::information(this, windowTitle(), QStringLiteral("Conversion error"));
}

void ChordTrainerWindow::OnKeyboardMouseDown() {
    task.ToggleAtPitch(cursorNote);
    keyboardStrip->repaint();
    QCoreApplication::processEvents();
}

void ChordTrainerWindow::SetMidiInput(MidiInput* input) {
    if (midi_ != nullptr) {
        disconnect(midi_, nullptr, this, nullptr);
        midi_->SetNoteSink(nullptr);
    }
    midi_ = input;
    FollowMidiSources();
    if (midi_ == nullptr) return;
    // The keys sound from the MIDI thread, while this one may be busy ("Послушать" holds it).
    midi_->SetNoteSink(&play::Keys());
    connect(midi_, &MidiInput::NoteReceived, this, [this](const NoteEvent& event) { OnMidiNote(event); });
    connect(midi_, &MidiInput::SourcesChanged, this, [this] { FollowMidiSources(); });
}

void ChordTrainerWindow::FollowMidiSources() {
    const bool connected = midi_ != nullptr && !midi_->Sources().isEmpty();
    midiSoundBox->setVisible(connected);
    // A source that goes lets go of its own keys; with none left, nothing can be held.
    if (!connected) midiAnswer_.LetGo();
    play::SetPlayedLive(connected && midiSoundBox->isChecked());
}

void ChordTrainerWindow::OnMidiNote(const NoteEvent& event) {
    // The key has sounded already, from the MIDI thread (if its sound is on); here the synth
    // sees that its stream plays. A key that cannot sound (no sound device) still answers: an
    // error box at every key would stop the student playing.
    play::KeysPlayed(event);
    const KeyboardAnswer::Step step = midiAnswer_.Take(event);
    // On the staves the keys only sound: spelling is the student's work there.
    if (TargetIndex() != 2 || (!step.restart && !step.joins)) return;
    if (step.restart) task.RemoveUserNotes();
    // The check or the mouse may have taken the key off since it was last pressed.
    if (step.joins && task.Chord.IndexOfPitch(*step.joins) == -1) {
        notation::TNote note;
        if (SpellKey(*step.joins, note)) task.ToggleAtPitch(note);
    }
    keyboardStrip->repaint();
}

void ChordTrainerWindow::KeepAnswersIn(training::AnswerStore* store) {
    session->KeepAnswersIn(store);
    if (store != nullptr)
        session->practiseMistakes = Settings().value(PractiseMistakesKey, false).toBool();
}

void ChordTrainerWindow::OnProgressClicked() {
    if (progress_ == nullptr) {
        progress_ = new training::ProgressWindow(*session, this);
        connect(progress_, &training::ProgressWindow::PractiseMistakesChanged, this, [this](bool on) {
            if (session->Store() != nullptr) Settings().setValue(PractiseMistakesKey, on);
        });
    } else {
        progress_->Refresh();
    }
    progress_->show();
    progress_->raise();
    progress_->activateWindow();
    taskMemo->setFocus();
}

}  // namespace triadora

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

#include "Keyboard.h"
#include "KeyboardStrip.h"
#include "MidiInput.h"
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
        group->addButton(button, i);
    }
    layout->addStretch();
    group->button(0)->setChecked(true);
    return box;
}

}  // namespace

class TForm1::MemoLines : public Memo {
public:
    explicit MemoLines(QPlainTextEdit* memo) : memo_(memo) {}
    void AppendLine(const std::string& line) override {
        notation::AppendMemoLine(*memo_, QString::fromStdString(line));
    }

private:
    QPlainTextEdit* memo_;
};

TForm1::TForm1(std::optional<std::uint32_t> seed, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      random_(0) {
    setWindowTitle(QStringLiteral("Triadora"));
    setFixedSize(711, 561);
    setFont(notation::FormFont(14));

    Image1 = new notation::StaffPicture(this);
    Image1->setGeometry(0, 0, 209, 215);
    Image1->SetPicture(notation::BassStaffPicture());
    Image2 = new notation::StaffPicture(this);
    Image2->setGeometry(267, 0, 209, 215);
    Image2->SetPicture(notation::TrebleStaffPicture());
    Image2->setEnabled(false);

    RadioGroup1 = MakeRadioGroup(
        this, QStringLiteral("Проверить"),
        {QStringLiteral("мажорное и минорное трезвучия"), QStringLiteral("все трезвучия"),
         QStringLiteral("обращения трезвучий")},
        checkItems_, QRect(0, 266, 257, 90));
    RadioGroup2 = MakeRadioGroup(
        this, QStringLiteral("На"),
        {QStringLiteral("басовом стане"), QStringLiteral("скрипичном стане"),
         QStringLiteral("клавиатуре")},
        targetItems_, QRect(266, 266, 257, 90));

    PB = new KeyboardStrip(Tasks.Chord, this);
    PB->setGeometry(5, 366, 703, 61);
    PB->hide();

    Button2 = new QPushButton(QStringLiteral("Послушать"), this);
    Button2->setGeometry(10, 433, 92, 31);
    Button1 = new QPushButton(QStringLiteral("Готово"), this);
    Button1->setGeometry(108, 433, 93, 31);

    Task = new QPlainTextEdit(this);
    Task->setGeometry(0, 471, 711, 90);
    Task->setReadOnly(true);
    Task->setFocusPolicy(Qt::StrongFocus);
    Task->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    CheckBox1 = new QCheckBox(QStringLiteral("высший пилотаж"), this);
    CheckBox1->setGeometry(532, 10, 178, 21);

    midiSoundBox = new QCheckBox(QStringLiteral("звук MIDI-клавиатуры"), this);
    midiSoundBox->setGeometry(532, 35, 178, 21);
    midiSoundBox->setChecked(Settings().value(MidiSoundKey, true).toBool());
    midiSoundBox->hide();

    setTabOrder(Task, RadioGroup1);
    setTabOrder(RadioGroup1, RadioGroup2);
    setTabOrder(RadioGroup2, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, CheckBox1);
    setTabOrder(CheckBox1, midiSoundBox);

    memo_ = std::make_unique<MemoLines>(Task);

    form_ = notation::TrainerForm::Of(*this);
    form_->AddChoiceGroup(*checkItems_, [this] { RadioGroup1Click(); });
    form_->AddChoiceGroup(*targetItems_, [this] { RadioGroup2Click(); });
    form_->KeepArrowOffTheStaves();
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
    connect(midiSoundBox, &QCheckBox::clicked, this, [this](bool on) {
        Settings().setValue(MidiSoundKey, on);
        Task->setFocus();
    });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(PB, &KeyboardStrip::MouseMoved, this, [this](int x, int y) { PBMouseMove(x, y); });
    connect(PB, &KeyboardStrip::MousePressed, this,
            [this](Qt::MouseButton, int, int) { PBMouseDown(); });

    FormCreate(seed);
    notation::CentreOnScreen(*this);
}

TForm1::~TForm1() = default;

void TForm1::FormCreate(std::optional<std::uint32_t> seed) {
    try {
        random_ = seed ? notation::Random(*seed) : notation::Random::FromClock();
        play::SetVelocity(64);
        Tasks.ChordKind = 0;
        CleanBass = Image1->Picture().copy();
        CleanTreble = Image2->Picture().copy();
        CursorNote = notation::TNote();
        Tasks.Chord.Clear();
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    }
}

int TForm1::CheckIndex() const { return checkItems_->checkedId(); }
int TForm1::TargetIndex() const { return targetItems_->checkedId(); }

TaskModes TForm1::Modes() const {
    return {CheckIndex(), TargetIndex(), CheckBox1->isChecked()};
}

void TForm1::FormShow() { RadioGroup2Click(); }

void TForm1::NewTask() {
    Tasks.NewTask(Modes(), random_, *memo_);
    midiAnswer_.Clear();
    if (PB->isVisible()) PB->repaint();
    QCoreApplication::processEvents();
}

void TForm1::RestoreCleanPictures() { form_->RestoreCleanPictures(); }

void TForm1::RadioGroup1Click() {
    NewTask();
    Task->setFocus();
}

void TForm1::CheckBox1Click() { RadioGroup1Click(); }

void TForm1::RadioGroup2Click() {
    NewTask();
    const int index = TargetIndex();
    Image1->setEnabled(index == 0);
    Image2->setEnabled(index == 1);
    PB->setEnabled(index == 2);
    PB->setVisible(index == 2);
    RestoreCleanPictures();
    Task->setFocus();
}

void TForm1::Image1MouseMove(notation::StaffPicture* sender, int x, int y) {
    form_->FollowPointer(sender, y, CursorNote);
    form_->DrawOnEnabledStaves([&](notation::QImageCanvas& canvas, int topLine) {
        CursorNote.Draw(x, canvas, StaffTopLineY, topLine, true);
        Tasks.Chord.Draw(Image1->width() / 2, canvas, CursorNote.TopLineY,
                         CursorNote.TopLineDiatonic);
    });
}

void TForm1::FormMouseMove() { setCursor(Qt::ArrowCursor); }

void TForm1::Image1MouseDown() {
    Tasks.ToggleAtPosition(CursorNote);
    if (TargetIndex() > 1) return;
    notation::StaffPicture* staff = TargetIndex() == 0 ? Image1 : Image2;
    // Drawn over the current picture: a removed note shows until the pointer moves.
    notation::QImageCanvas canvas(staff->Picture());
    Tasks.Chord.Draw(staff->width() / 2, canvas, CursorNote.TopLineY, CursorNote.TopLineDiatonic);
    CursorNote.Draw(CursorNote.X, canvas, CursorNote.TopLineY, CursorNote.TopLineDiatonic, true);
    staff->update();
}

void TForm1::TaskKeyPress(QChar key) {
    if (!notation::ApplyAccidentalKey(CursorNote, key.unicode())) return;
    RestoreCleanPictures();
    form_->DrawOnActiveStaff([this](notation::QImageCanvas& canvas) {
        CursorNote.Draw(CursorNote.X, canvas, CursorNote.TopLineY, CursorNote.TopLineDiatonic,
                        CursorNote.ShowName);
    });
}

void TForm1::Button1Click() {
    Tasks.Check(Modes(), random_, *memo_);
    Task->setFocus();
    // The point lies outside both pictures: the clean staff gets the chord, the cursor note
    // is parked out of sight.
    for (notation::StaffPicture* staff : {Image1, Image2})
        if (staff->isEnabled()) Image1MouseMove(staff, 500, 500);
    if (PB->isVisible()) PB->repaint();
}

void TForm1::Button2Click() {
    try {
        play::PlayChord(Tasks.Chord, PlayHold);
    } catch (const MidiError& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    }
    Task->setFocus();
}

void TForm1::PBMouseMove(int x, int y) {
    if (!SpellKey(KeyAt(x, y), CursorNote))
        QMessageBox::information(this, windowTitle(), QStringLiteral("Conversion error"));
}

void TForm1::PBMouseDown() {
    Tasks.ToggleAtPitch(CursorNote);
    PB->repaint();
    QCoreApplication::processEvents();
}

void TForm1::SetMidiInput(MidiInput* input) {
    if (midi_ != nullptr) disconnect(midi_, nullptr, this, nullptr);
    midi_ = input;
    midiSoundBox->setVisible(midi_ != nullptr && !midi_->Sources().isEmpty());
    if (midi_ == nullptr) return;
    connect(midi_, &MidiInput::NoteReceived, this, [this](const NoteEvent& event) { OnMidiNote(event); });
    connect(midi_, &MidiInput::SourcesChanged, this,
            [this] { midiSoundBox->setVisible(!midi_->Sources().isEmpty()); });
}

void TForm1::OnMidiNote(const NoteEvent& event) {
    // A key that cannot sound (no sound device) still answers; an error box at every key
    // would stop the student playing. A key is always let go, so none is left sounding.
    try {
        if (!event.on) {
            play::KeyUp(event.key);
        } else if (midiSoundBox->isChecked()) {
            play::KeyDown(event.key, event.velocity);
        }
    } catch (const MidiError&) {
    }
    const KeyboardAnswer::Step step = midiAnswer_.Take(event);
    // On the staves the keys only sound: spelling is the student's work there.
    if (TargetIndex() != 2 || (!step.restart && !step.joins)) return;
    if (step.restart) Tasks.RemoveUserNotes();
    if (step.joins && *step.joins >= LowestKey && *step.joins <= HighestKey &&
        Tasks.Chord.IndexOfPitch(*step.joins) == -1) {
        notation::TNote note;
        if (SpellKey(*step.joins, note)) Tasks.ToggleAtPitch(note);
    }
    PB->repaint();
}

}  // namespace triadora

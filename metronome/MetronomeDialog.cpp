// SPDX-License-Identifier: GPL-3.0-or-later
#include "MetronomeDialog.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QShortcut>
#include <QSignalBlocker>
#include <algorithm>

#include "AboutDialog.h"
#include "BeatLamp.h"
#include "DialogUnits.h"
#include "ProgramInfo.h"
#include "SoundPlayer.h"
#include "TempoTable.h"
#include "WaveBuilder.h"
#include "ui_MetronomeDialog.h"

namespace metronome {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// While the player cannot tell yet (a stream starting, a new bar not yet begun): asked this
// often, so the first downbeat is not missed; one heard up to this long ago is still shown.
constexpr milliseconds kLampFirstPoll{5};
constexpr milliseconds kLampLate{30};
// Asked this often while the player cannot tell after a beat was shown (a server gone).
constexpr milliseconds kLampPoll{40};

}  // namespace

MetronomeDialog::MetronomeDialog(SoundPlayer& player, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::MetronomeDialog>()), player_(player) {
    ui_->setupUi(this);
    icon = ProgramIcon();

    setWindowTitle(ProgramCaption());
    const DialogUnits units(font());
    ui_->onOff->setGeometry(units.Map(102, 7, 32, 12));
    ui_->tempo->setGeometry(units.Map(7, 7, 88, 12));
    // A drop-down list is as tall as its font needs, whatever its template says.
    const int rowHeight = std::max(ui_->tempo->sizeHint().height(), units.Y(12));
    ui_->tempo->setFixedHeight(rowHeight);
    ui_->onOff->setFixedHeight(rowHeight);
    // The bar's row, below the tempo's: meter, subdivisions, the lamp, "Tap" under "On/Off".
    const int barRow = ui_->tempo->y() + rowHeight + units.Y(5);
    ui_->meter->setGeometry(units.X(7), barRow, units.X(40), rowHeight);
    ui_->subdivisions->setGeometry(units.X(51), barRow, units.X(28), rowHeight);
    lamp_ = new BeatLamp(this);
    const int lampSide = std::min(rowHeight, units.X(14));
    lamp_->setGeometry(units.X(83) + (units.X(15) - lampSide) / 2,
                       barRow + (rowHeight - lampSide) / 2, lampSide, lampSide);
    ui_->tap->setGeometry(units.X(102), barRow, units.X(32), rowHeight);
    setFixedSize(units.X(141), barRow + rowHeight + units.Y(7));

    connect(ui_->onOff, &QPushButton::clicked, this, &MetronomeDialog::OnOnOffClicked);
    connect(ui_->tempo, &QComboBox::currentIndexChanged, this, &MetronomeDialog::OnTempoChanged);
    connect(ui_->meter, &QComboBox::currentIndexChanged, this, &MetronomeDialog::OnBarChanged);
    connect(ui_->subdivisions, &QComboBox::currentIndexChanged, this,
            &MetronomeDialog::OnBarChanged);
    connect(ui_->tap, &QPushButton::clicked, this, &MetronomeDialog::OnTapClicked);
    // T anywhere in the dialog, also on a Russian layout, where the key gives "Е".
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_T), QKeySequence(QKeyCombination(static_cast<Qt::Key>(0x0415)))}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &MetronomeDialog::OnTapClicked);
    }
    lampTimer_.setSingleShot(true);
    lampTimer_.setTimerType(Qt::PreciseTimer);
    connect(&lampTimer_, &QTimer::timeout, this, &MetronomeDialog::OnLampTimer);

    Initialize();
    ui_->onOff->setFocus();
}

MetronomeDialog::~MetronomeDialog() = default;

QComboBox* MetronomeDialog::TempoList() const {
    return ui_->tempo;
}

QPushButton* MetronomeDialog::OnOffButton() const {
    return ui_->onOff;
}

QComboBox* MetronomeDialog::MeterList() const {
    return ui_->meter;
}

QComboBox* MetronomeDialog::SubdivisionList() const {
    return ui_->subdivisions;
}

QPushButton* MetronomeDialog::TapButton() const {
    return ui_->tap;
}

// The menu, the keys that open it and the starting state: off, at "100 Andante".
void MetronomeDialog::Initialize() {
    ShowTempo();

    setContextMenuPolicy(Qt::ActionsContextMenu);
    // The menu over the lists too (eventFilter), and from the keyboard.
    for (QComboBox* list : {ui_->tempo, ui_->meter, ui_->subdivisions})
        list->installEventFilter(this);
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &MetronomeDialog::OnContextMenu);
    }
    const QString aboutText = AboutMenuText();
    if (!aboutText.isEmpty()) {
        auto* separator = new QAction(this);
        separator->setSeparator(true);
        addAction(separator);
        aboutAction_ = new QAction(aboutText, this);
        connect(aboutAction_, &QAction::triggered, this, &MetronomeDialog::OnAbout);
        addAction(aboutAction_);
    }

    setWindowIcon(icon);

    tempoText = QStringLiteral("100 Andante");
    playing = false;
    ShowTempo();
}

void MetronomeDialog::ReadTempoList() {
    tempoText = ui_->tempo->currentText();
}

void MetronomeDialog::ShowTempo() {
    // A drop-down list keeps its selection when no entry begins with the text. Showing the
    // tempo is not a selection change by the user.
    for (int i = 0; i < ui_->tempo->count(); ++i) {
        if (ui_->tempo->itemText(i).startsWith(tempoText, Qt::CaseInsensitive)) {
            const QSignalBlocker block(ui_->tempo);
            ui_->tempo->setCurrentIndex(i);
            return;
        }
    }
}

bool MetronomeDialog::ToneSelected() const {
    return LookupTempo(tempoText.toStdString()) == kToneWave;
}

void MetronomeDialog::StartTempo() {
    if (const auto number = LookupTempo(tempoText.toStdString())) {
        player_.Play(*number, *number == kToneWave ? Bar{} : bar);
    }
    lastFlash_ = {};  // the new loop's first beat is shown however soon it comes
    FollowBeats();
}

void MetronomeDialog::OnTempoChanged() {
    ReadTempoList();
    player_.Stop();
    if (playing) {
        StartTempo();
    } else {
        FollowBeats();
    }
}

void MetronomeDialog::OnOnOffClicked() {
    if (playing) {
        player_.Stop();
        playing = false;
        FollowBeats();
        return;
    }
    playing = true;
    player_.Stop();
    StartTempo();
}

void MetronomeDialog::OnBarChanged() {
    bar.meter = std::max(ui_->meter->currentIndex(), 0);
    bar.subdivisions = std::max(ui_->subdivisions->currentIndex(), 0) + 1;
    // The tone has no bar: it sounds on untouched.
    if (ToneSelected()) return;
    player_.Stop();
    if (playing) StartTempo();
}

void MetronomeDialog::OnTapClicked() {
    TapAt(steady_clock::now());
}

void MetronomeDialog::TapAt(TapTempo::Clock::time_point at) {
    // Choosing the entry is a selection change like any other: while on, it is heard at once.
    if (const auto entry = taps_.Tap(at)) ui_->tempo->setCurrentIndex(*entry);
}

void MetronomeDialog::FollowBeats() {
    lampDue_.reset();
    if (!playing || ToneSelected()) {
        lampTimer_.stop();
        lamp_->Darken();
        return;
    }
    const auto now = steady_clock::now();
    const auto beat = player_.NextBeat(
        ShownAfter(lastFlash_ == steady_clock::time_point{} ? now - kLampLate : now));
    if (!beat) {
        lampTimer_.start(lastFlash_ == steady_clock::time_point{} ? kLampFirstPoll : kLampPoll);
        return;
    }
    // A precise timer for the beat itself, however far off: one wake-up a beat (and the lamp's
    // own to go dark). The estimate is checked again when it fires.
    lampDue_ = beat;
    lampTimer_.start(
        std::chrono::ceil<milliseconds>(std::max(beat->at - now, steady_clock::duration::zero())));
}

steady_clock::time_point MetronomeDialog::ShownAfter(steady_clock::time_point from) const {
    // A beat already shown is not shown again when the player's estimate moves a little.
    return lastFlash_ == steady_clock::time_point{}
               ? from
               : std::max(from, lastFlash_ + milliseconds(BeatLamp::kLitMs / 2));
}

void MetronomeDialog::OnLampTimer() {
    if (lampDue_) {
        // The stream's timing may have moved the beat since the timer was set: it is lit when
        // due by the estimate of now, up to kLampLate after it, and waited for if now later.
        const auto now = steady_clock::now();
        const auto beat = player_.NextBeat(ShownAfter(now - kLampLate));
        if (beat && beat->at > now + milliseconds(1)) {
            lampDue_ = beat;
            lampTimer_.start(std::chrono::ceil<milliseconds>(beat->at - now));
            return;
        }
        if (beat) {
            lastFlash_ = beat->at;
            lamp_->Flash(beat->downbeat);
        }
    }
    FollowBeats();
}

void MetronomeDialog::OnAbout() {
    AboutDialog about(this);
    about.exec();
}

bool MetronomeDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched != ui_->tempo && watched != ui_->meter && watched != ui_->subdivisions) {
        return QDialog::eventFilter(watched, event);
    }
    const bool rightPress = (event->type() == QEvent::MouseButtonPress ||
                             event->type() == QEvent::MouseButtonDblClick) &&
                            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
    // Left unhandled, both go on to the dialog and its menu: the press would open the
    // list's drop-down, and the list would take the menu event without showing anything.
    if (rightPress || event->type() == QEvent::ContextMenu) {
        event->ignore();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void MetronomeDialog::OnContextMenu() {
    const QWidget* at = focusWidget() != nullptr ? focusWidget() : this;
    QMenu::exec(actions(), at->mapToGlobal(at->rect().center()), nullptr, this);
}

void MetronomeDialog::ShowHelp() {
    // The box is modal and owned by this dialog; F1 inside it does not stack another.
    if (helpShown_) return;
    helpShown_ = true;
    QMessageBox box(QMessageBox::NoIcon, windowTitle(), UserNote(), QMessageBox::Ok, this);
    box.exec();
    helpShown_ = false;
}

}  // namespace metronome

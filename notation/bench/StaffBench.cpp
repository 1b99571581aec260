// SPDX-License-Identifier: GPL-3.0-or-later
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include "Chords.h"
#include "Notes.h"
#include "QImageCanvas.h"
#include "StaffArt.h"

namespace {

using notation::TNote;

constexpr int TrebleTop = 45;

TNote NoteAt(int diatonic, int accidental) {
    TNote note;
    note.SetDiatonic(static_cast<std::uint8_t>(diatonic));
    note.SetAccidental(accidental);
    return note;
}

// The floor: putting the clean picture back, with the copy made that a first write forces.
void CleanCopy(benchmark::State& state) {
    const QImage clean = notation::TrebleStaffPicture();
    QImage picture;
    for (auto _ : state) {
        picture = clean;
        benchmark::DoNotOptimize(picture.bits());
    }
}
BENCHMARK(CleanCopy);

// What a trainer does on every mouse move over a staff, on pictures painted for ratio.
void Redraw(benchmark::State& state, qreal ratio) {
    const notation::SpriteSet sprites;
    notation::SetDrawSettings(notation::DrawSettings{&sprites.Store(true), true});
    const QImage clean = notation::TrebleStaffPicture(ratio);

    notation::TChord chord;
    TNote given = NoteAt(35, 0);
    given.IsGiven = true;
    chord.Add(given);
    chord.Add(NoteAt(36, 1));  // a second above: its head shifts
    chord.Add(NoteAt(38, -1));
    TNote cursor = NoteAt(41, 1);

    QImage picture;
    for (auto _ : state) {
        picture = clean;
        notation::QImageCanvas canvas(picture);
        cursor.Draw(60, canvas, 70, TrebleTop, true);
        chord.Draw(104, canvas, 70, TrebleTop);
        benchmark::DoNotOptimize(picture.constBits());
    }
    notation::SetDrawSettings(notation::DrawSettings{});
}

void FullRedraw(benchmark::State& state) {
    Redraw(state, 1);
}
BENCHMARK(FullRedraw);

// The same on a screen of a finer ratio; the argument is the ratio in hundredths.
void FullRedrawAtRatio(benchmark::State& state) {
    Redraw(state, static_cast<qreal>(state.range(0)) / 100);
}
BENCHMARK(FullRedrawAtRatio)->Arg(125)->Arg(150)->Arg(200)->Arg(300);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

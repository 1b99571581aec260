// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "Intervals.h"
#include "NoteTestSupport.h"

using interval::ClassifyInterval;
using interval::IntervalName;
using interval::WithinOctave;
using notation::TNote;
using notation_test::MakeNote;

namespace {


struct Case {
    int d, p, q;
    const char* name;
};

}  // namespace

// Every step count in both directions against each quality, written out from the
// intervals as musicians spell them.
TEST(ClassifyInterval, EveryStepCountAndQuality) {
    const Case up[] = {
        {0, 0, 0, "приму"},
        {0, 1, 1, "увеличеную приму"},
        {0, 2, 2, "дважды увеличеную приму"},
        {0, -1, 1, "увеличеную приму"},  // an altered unison is augmented either way
        {0, -2, 2, "дважды увеличеную приму"},
        {0, 4, 4, "четырежды увеличеную приму"},
        {1, -1, -2, "дважды уменьшеную секунду"},
        {1, 0, -1, "уменьшеную секунду"},
        {1, 1, 0, "малую секунду"},
        {1, 2, 0, "большую секунду"},
        {1, 3, 1, "увеличеную секунду"},
        {1, 4, 2, "дважды увеличеную секунду"},
        {1, -2, -3, "трижды уменьшеную секунду"},
        {2, 1, -2, "дважды уменьшеную терцию"},
        {2, 2, -1, "уменьшеную терцию"},
        {2, 3, 0, "малую терцию"},
        {2, 4, 0, "большую терцию"},
        {2, 5, 1, "увеличеную терцию"},
        {2, 6, 2, "дважды увеличеную терцию"},
        {2, -1, -4, "четырежды уменьшеную терцию"},
        {3, 3, -2, "дважды уменьшеную кварту"},
        {3, 4, -1, "уменьшеную кварту"},
        {3, 5, 0, "кварту"},
        {3, 6, 1, "увеличеную кварту"},  // the tritone over three steps
        {3, 7, 2, "дважды увеличеную кварту"},
        {3, 8, 3, "трижды увеличеную кварту"},
        {3, 10, 5, "кварту"},  // F double flat to B double sharp: no word for it
        {4, 5, -2, "дважды уменьшеную квинту"},
        {4, 6, -1, "уменьшеную квинту"},  // the tritone over four steps
        {4, 7, 0, "квинту"},
        {4, 8, 1, "увеличеную квинту"},
        {4, 9, 2, "дважды увеличеную квинту"},
        {4, 2, -5, "квинту"},  // B double sharp to F double flat
        {5, 6, -2, "дважды уменьшеную сексту"},
        {5, 7, -1, "уменьшеную сексту"},
        {5, 8, 0, "малую сексту"},
        {5, 9, 0, "большую сексту"},
        {5, 10, 1, "увеличеную сексту"},
        {5, 11, 2, "дважды увеличеную сексту"},
        {6, 8, -2, "дважды уменьшеную септиму"},
        {6, 9, -1, "уменьшеную септиму"},
        {6, 10, 0, "малую септиму"},
        {6, 11, 0, "большую септиму"},
        {6, 12, 1, "увеличеную септиму"},
        {6, 13, 2, "дважды увеличеную септиму"},
        {7, 10, -2, "дважды уменьшеную октаву"},
        {7, 11, -1, "уменьшеную октаву"},
        {7, 12, 0, "октаву"},
        {7, 13, 1, "увеличеную октаву"},
        {7, 14, 2, "дважды увеличеную октаву"},
    };
    for (const Case& c : up) {
        // Downward intervals mirror upward ones; the unison has no mirror to test.
        for (int direction : {1, -1}) {
            if (c.d == 0 && direction == -1) continue;
            const int d = direction * c.d;
            const int p = direction * c.p;
            const auto got = WithinOctave(d, p);
            EXPECT_EQ(got.Steps, d);
            EXPECT_EQ(got.Semitones, p);
            EXPECT_EQ(got.Quality, c.q) << "d " << d << " p " << p;
            EXPECT_EQ(IntervalName(got), c.name) << "d " << d << " p " << p;
        }
    }
}

TEST(ClassifyInterval, SemitonesAgainstTheSteps) {
    // The same pitch a step away is diminished in both directions.
    EXPECT_EQ(WithinOctave(1, 0).Quality, -1);
    EXPECT_EQ(WithinOctave(-1, 0).Quality, -1);
    EXPECT_EQ(WithinOctave(-1, 1).Quality, -2);
    EXPECT_EQ(WithinOctave(2, -1).Quality, -4);
}

TEST(ClassifyInterval, FromNotes) {
    struct NoteCase {
        TNote given, other;
        int d, p, q;
    };
    const TNote c4 = MakeNote(5, 0, 0);
    const NoteCase cases[] = {
        {MakeNote(5, 3, 0), MakeNote(5, 6, 0), 3, 6, 1},    // F up to B: augmented fourth
        {MakeNote(5, 6, 0), MakeNote(6, 3, 0), 4, 6, -1},   // B up to F: diminished fifth
        {MakeNote(5, 6, 0), MakeNote(5, 3, 0), -3, -6, 1},  // B down to F
        {c4, MakeNote(5, 0, 1), 0, 1, 1},
        {c4, MakeNote(5, 0, -1), 0, -1, 1},
        {c4, MakeNote(4, 6, 1), -1, 0, -1},  // B sharp under C
        {c4, MakeNote(5, 1, -2), 1, 0, -1},  // D double flat over C
        {c4, MakeNote(6, 0, 1), 7, 13, 1},
        {c4, MakeNote(5, 6, 2), 6, 13, 2},
        {c4, MakeNote(6, 1, 0), 8, 14, 0},   // a major ninth rates as a major second
        {MakeNote(5, 3, -2), MakeNote(5, 6, 2), 3, 10, 5},
    };
    for (const NoteCase& c : cases) {
        const auto got = ClassifyInterval(c.given, c.other);
        EXPECT_EQ(got.Steps, c.d);
        EXPECT_EQ(got.Semitones, c.p);
        EXPECT_EQ(got.Quality, c.q) << "d " << c.d << " p " << c.p;
    }
}

TEST(WithinOctave, TakesWholeOctavesOff) {
    const Case cases[] = {
        {8, 13, 0, "малую секунду"},
        {-9, -16, 0, "большую терцию"},
        // Two or more octaves leave a unison, as the step-size check counts them.
        {14, 24, 0, "приму"},
        {-14, -24, 0, "приму"},
        {21, 36, 0, "приму"},
        {14, 25, 1, "увеличеную приму"},
        {14, 23, 1, "увеличеную приму"},  // a unison altered either way is augmented
        {7, 11, -1, "уменьшеную октаву"},  // one octave is left alone
        {15, 25, 0, "малую секунду"},
        {-10, -18, 1, "увеличеную кварту"},
    };
    for (const Case& c : cases) {
        const auto got = WithinOctave(c.d, c.p);
        EXPECT_LE(std::abs(got.Steps), 7);
        EXPECT_EQ(got.Quality, c.q) << c.d << " " << c.p;
        EXPECT_EQ(IntervalName(got), c.name);
        // Naming a wide pair directly gives the same as naming what is left of it.
        EXPECT_EQ(IntervalName({c.d, c.p, got.Quality}), c.name);
    }
}

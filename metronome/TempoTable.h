// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace metronome {

// The list texts in list order; entry i plays WAVE resource 252 + i.
inline constexpr std::array<std::string_view, 40> kTempoTexts = {
    "40 Largo",
    "42 Largo",
    "44 Largo",
    "46 Largo",
    "48 Largo",
    "50 Largo",
    "52 Largo",
    "54 Largo",
    "56 Largo",
    "58 Largo",
    "60 Largo/Larghetto",
    "63 Larghetto",
    "66 Larghetto/Adagio",
    "69 Adagio",
    "72 Adagio",
    "76 Adagio/Andante",
    "80 Andante",
    "84 Andante",
    "88 Andante",
    "92 Andante",
    "96 Andante",
    "100 Andante",
    "104 Andante",
    "108 Andante/Moderato",
    "112 Moderato",
    "116 Moderato",
    "120 Moderato/Allegro",
    "126 Allegro",
    "132 Allegro",
    "138 Allegro",
    "144 Allegro",
    "152 Allegro",
    "160 Allegro",
    "168 Allegro/Presto",
    "176 Presto",
    "184 Presto",
    "192 Presto",
    "200 Presto/Prestissimo",
    "208 Prestissimo",
    "A4 TONE (440 Hz)",
};

// The WAVE resource that a list text names, compared exactly; none for any other text.
std::optional<int> LookupTempo(std::string_view text);

}  // namespace metronome

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "SoundPlayer.h"

// Stands in for the sound player: notes each request as "stop", "play <number>" or, with a
// bar other than the default, "play <number> <meter> x<subdivisions>".
class RecordingSoundPlayer final : public metronome::SoundPlayer {
  public:
    using SoundPlayer::Play;
    void Play(int resourceNumber, const metronome::Bar& bar) override {
        std::string request = "play " + std::to_string(resourceNumber);
        if (!bar.IsPlain()) {
            request += " " +
                       std::string(metronome::kMeters[static_cast<std::size_t>(bar.meter)].text) +
                       " x" + std::to_string(bar.subdivisions);
        }
        requests.push_back(request);
        playing = resourceNumber >= 252 && resourceNumber <= 290;
        playedAt = std::chrono::steady_clock::now();
    }
    void Stop() override {
        requests.emplace_back("stop");
        playing = false;
    }

    // Beats every `beatPeriod` from the last start, a downbeat every `beatsPerBar`; none while
    // stopped, for the tone, or when the period is zero.
    std::optional<metronome::HeardBeat> NextBeat(
        std::chrono::steady_clock::time_point after) const override {
        if (!playing || beatPeriod.count() == 0) return std::nullopt;
        const auto since = std::max(after - playedAt, std::chrono::steady_clock::duration::zero());
        const auto k = (since + beatPeriod - std::chrono::steady_clock::duration(1)) / beatPeriod;
        return metronome::HeardBeat{playedAt + k * beatPeriod, k % beatsPerBar == 0};
    }

    std::vector<std::string> requests;
    std::chrono::milliseconds beatPeriod{0};
    int beatsPerBar = 4;
    bool playing = false;
    std::chrono::steady_clock::time_point playedAt;
};

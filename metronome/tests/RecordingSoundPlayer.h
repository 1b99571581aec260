// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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
    }
    void Stop() override { requests.emplace_back("stop"); }

    std::vector<std::string> requests;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "SoundPlayer.h"

// Stands in for the sound player: notes each request as "stop" or "play <number>".
class RecordingSoundPlayer final : public metronome::SoundPlayer {
public:
    void Play(int resourceNumber) override {
        requests.push_back("play " + std::to_string(resourceNumber));
    }
    void Stop() override { requests.emplace_back("stop"); }

    std::vector<std::string> requests;
};

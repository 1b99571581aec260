// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <optional>

#include "BarBuilder.h"

namespace metronome {

// A beat as the listener hears it: when, and whether it is a bar's first.
struct HeardBeat {
    std::chrono::steady_clock::time_point at;
    bool downbeat = false;
};

// The system's sound player as the dialog uses it: a looped, asynchronous start request by
// resource number (a tempo's beat, counted in bars of `bar`, or the tone, which takes no bar)
// and a stop request. Both return at once and report nothing.
class SoundPlayer {
  public:
    virtual ~SoundPlayer() = default;
    virtual void Play(int resourceNumber, const Bar& bar) = 0;
    void Play(int resourceNumber) { Play(resourceNumber, Bar{}); }
    virtual void Stop() = 0;

    // The next beat (not a click between beats) the listener hears at or after `after`, by the
    // stream's own timing; none while nothing sounds or the device cannot tell yet.
    virtual std::optional<HeardBeat> NextBeat(std::chrono::steady_clock::time_point after) const {
        (void)after;
        return std::nullopt;
    }
};

}  // namespace metronome

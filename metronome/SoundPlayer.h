// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BarBuilder.h"

namespace metronome {

// The system's sound player as the dialog uses it: a looped, asynchronous start request by
// resource number (a tempo's beat, counted in bars of `bar`, or the tone, which takes no bar)
// and a stop request. Both return at once and report nothing.
class SoundPlayer {
  public:
    virtual ~SoundPlayer() = default;
    virtual void Play(int resourceNumber, const Bar& bar) = 0;
    void Play(int resourceNumber) { Play(resourceNumber, Bar{}); }
    virtual void Stop() = 0;
};

}  // namespace metronome

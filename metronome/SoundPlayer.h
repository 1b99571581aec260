// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace metronome {

// The system's sound player as the dialog uses it: a looped, asynchronous start request by
// resource number and a stop request. Both return at once and report nothing.
class SoundPlayer {
  public:
    virtual ~SoundPlayer() = default;
    virtual void Play(int resourceNumber) = 0;
    virtual void Stop() = 0;
};

}  // namespace metronome

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Finds click onsets in a mono device stream fed block by block: a frame below -0.25 (the
// click's first deep dip) with none in the 1000 frames before it.
class ClickOnsets {
  public:
    void Feed(const float* frames, std::size_t count, std::size_t stride = 1) {
        for (std::size_t i = 0; i < count; ++i, ++position_) {
            if (frames[i * stride] < -0.25F) {
                if (sinceDip_ >= 1000) onsets_.push_back(position_);
                sinceDip_ = 0;
            } else {
                ++sinceDip_;
            }
        }
    }
    const std::vector<std::uint64_t>& Onsets() const { return onsets_; }

  private:
    std::uint64_t position_ = 0;
    std::uint64_t sinceDip_ = 1000;
    std::vector<std::uint64_t> onsets_;
};

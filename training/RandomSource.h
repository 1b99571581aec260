// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace training {

// Uniform over 0..n-1: the one random source both trainers' tasks draw from (the window's
// generator, seeded from the clock; a test's planned draws).
using RandomSource = std::function<int(int n)>;

}  // namespace training

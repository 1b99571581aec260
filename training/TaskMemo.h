// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace training {

// Where a trainer's task sentences and verdicts are written: the window's memo, or a test's.
class TaskMemo {
  public:
    virtual ~TaskMemo() = default;
    virtual void Clear() = 0;
    virtual void AppendLine(const std::string& line) = 0;
};

}  // namespace training

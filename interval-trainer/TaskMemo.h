// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace interval {

// Where the task and the error messages are shown: the window's memo, or a recorder in tests.
class TaskMemo {
public:
    virtual ~TaskMemo() = default;
    virtual void Clear() = 0;
    virtual void Add(const std::string& line) = 0;
};

}  // namespace interval

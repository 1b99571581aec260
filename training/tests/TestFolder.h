// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace training::test {

// A folder of the test's own, made as it starts and removed as it ends, and set as
// XDG_DATA_HOME meanwhile: nothing a test keeps reaches the user's data.
class TestFolder {
  public:
    TestFolder() {
        const char* tmp = getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/training-test-XXXXXX";
        path_ = mkdtemp(pattern.data());
        setenv("XDG_DATA_HOME", path_.c_str(), 1);
    }
    ~TestFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        unsetenv("XDG_DATA_HOME");
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace training::test

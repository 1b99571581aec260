// SPDX-License-Identifier: GPL-3.0-or-later
// Each sounding program, as built, in a private X server with a private sound server: its
// window destroyed by another client while the sound server is frozen ends it at once, with
// no report of the sanitizers (in their build) once the server wakes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QTest>
#include <cstdio>
#include <string>

#include "ChildProcess.h"
#include "SoundServer.h"

namespace {

using namespace std::chrono_literals;
using servers::ChildProcess;
using servers::ServerKind;
using servers::SoundServer;
using Clock = std::chrono::steady_clock;

// Runs one scenario over a table of program, server kind and SDL driver. The fixture brings up the
// X server; the test then starts the sound server and, after it, the program, whose environment
// points at both. From there xdotool acts as the outside client that finds, clicks and closes the
// window. The server is frozen just before the close and thawed only after the wait for the exit,
// so the program has to end without any answer from it.
struct Case {
    const char* name;
    const char* program;
    // Where in the window a click starts the sound: On/Off, or "Послушать".
    int x;
    int y;
    ServerKind kind;
    // Goes into SDL_AUDIODRIVER, and also decides whether the stream is checked for sounding.
    const char* driver;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Runs xdotool against `display` (for at most 20 s); what it printed.
std::string XdoTool(const std::string& display, const QStringList& arguments) {
    return servers::RunTool("xdotool", arguments, {{"DISPLAY", display}});
}

class ProgramEnd : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        // Only a prefix for file names, with no directory made: process 1234 logs to
        // program-end-1234-xvfb.log. The pid keeps parallel runs apart.
        folder_ = ::testing::TempDir() + "program-end-" + std::to_string(::getpid());
        display_ = servers::StartXvfb(xvfb_, 1280, 1024, folder_ + "-xvfb.log");
        ASSERT_FALSE(display_.empty()) << "Xvfb did not come up: " << servers::ReadFile(folder_ + "-xvfb.log");
    }

    void TearDown() override {
        // Runs even when SetUp failed, and then there is no server yet. The program is stopped
        // before the display it draws on.
        if (server_) server_->Thaw();
        program_.Stop();
        xvfb_.Stop();
    }

    std::string folder_;
    std::string display_;
    ChildProcess xvfb_;
    ChildProcess program_;
    std::unique_ptr<SoundServer> server_;
};

TEST_P(ProgramEnd, WindowDestroyedWhileTheServerIsFrozenEndsIt) {
    const Case& c = GetParam();
    server_ = std::make_unique<SoundServer>(c.kind);
    ASSERT_TRUE(server_->Start()) << server_->Error();
    auto env = servers::CurrentEnvironment(server_->ClientEnvironment());
    env["DISPLAY"] = display_;
    env["QT_QPA_PLATFORM"] = "xcb";
    env["SDL_AUDIODRIVER"] = c.driver;
    const std::string log = folder_ + "-" + c.name + ".log";
    std::remove(log.c_str());
    ASSERT_TRUE(program_.Start({c.program}, env, log));
    // With --sync xdotool blocks until a visible window of this process exists.
    const std::string window = XdoTool(
        display_, {"search", "--sync", "--onlyvisible", "--pid", QString::number(program_.Pid())});
    ASSERT_FALSE(window.empty()) << "no window; its output:\n" << servers::ReadFile(log);
    // xdotool prints one id per line; the first is used, or the whole text if it has no newline.
    const std::string id = window.substr(0, window.find('\n'));
    QTest::qWait(1000);  // the soundfont loads, the stream is set up
    XdoTool(display_, {"mousemove", "--window", QString::fromStdString(id), QString::number(c.x),
                       QString::number(c.y), "click", "1"});
    QTest::qWait(500);
    const std::string inputs = server_->Pactl({"list", "sink-inputs"});
    // A paused stream would be listed as corked. With SDL's pipewire driver the list is not
    // examined.
    if (std::string_view(c.driver) == "pulseaudio") {
        EXPECT_NE(inputs.find("Corked: no"), std::string::npos) << "not sounding:\n" << inputs;
    }

    server_->Freeze();
    // Taken before xdotool starts, so the printed figure includes xdotool's own run.
    const auto closed = Clock::now();
    XdoTool(display_, {"windowclose", QString::fromStdString(id)});
    // Kept in a variable, not asserted here, so that the thaw below is reached either way.
    const bool ended = program_.Wait(3s);
    const auto took = Clock::now() - closed;
    server_->Thaw();
    QTest::qWait(2000);
    const std::string output = servers::ReadFile(log);
    EXPECT_TRUE(ended) << "still running three seconds after its window went; output:\n" << output;
    EXPECT_EQ(program_.ExitCode(), 0) << "output:\n" << output;
    // AddressSanitizer and its kin name themselves in their reports; UBSan's lines say "runtime
    // error".
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
    std::printf("%s ended %.0f ms after its window was destroyed, the server frozen\n", c.name,
                std::chrono::duration<double, std::milli>(took).count());
}

// The names become test names and parts of log names, so they must be unique and alphanumeric.
const Case kCases[] = {
    {"MetronomePulseAudio", METRONOME_PROGRAM, 207, 26, ServerKind::PulseAudio, "pulseaudio"},
    {"TriadoraPulseAudio", TRIADORA_PROGRAM, 56, 448, ServerKind::PulseAudio, "pulseaudio"},
    {"MetronomePipeWirePulse", METRONOME_PROGRAM, 207, 26, ServerKind::PipeWire, "pulseaudio"},
    {"TriadoraPipeWirePulse", TRIADORA_PROGRAM, 56, 448, ServerKind::PipeWire, "pulseaudio"},
    {"MetronomePipeWireNative", METRONOME_PROGRAM, 207, 26, ServerKind::PipeWire, "pipewire"},
    {"TriadoraPipeWireNative", TRIADORA_PROGRAM, 56, 448, ServerKind::PipeWire, "pipewire"},
};

INSTANTIATE_TEST_SUITE_P(Programs, ProgramEnd, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace

int main(int argc, char** argv) {
    // QTest::qWait needs an application object to process events; no widgets are made in this
    // process.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The programs the bench watches from outside, each on a private Xvfb and driven with xdotool
// as a user would: the metronome as built, and gtick.
#pragma once

#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Bench.h"
#include "ChildProcess.h"
#include "ScreenWatch.h"

namespace bench {

// Its memory and CPU are its own (the bench's recorder holds the recording).
class ShippedMetronome {
  public:
    bool Start(const servers::SoundServer& server) {
        display_ = servers::StartXvfb(xvfb_, 800, 600, server.Folder() + "/xvfb-metronome.log");
        if (display_.empty()) return false;
        auto env = servers::CurrentEnvironment(server.ClientEnvironment());
        env["DISPLAY"] = display_;
        env["QT_QPA_PLATFORM"] = "xcb";
        if (!program_.Start({METRONOME_PROGRAM}, env, server.Folder() + "/metronome.log"))
            return false;
        Wait(3s);
        const std::string found = servers::RunTool(
            "xdotool", {"search", "--onlyvisible", "--name", "^Metronome"}, X(), 5s);
        window_ = static_cast<std::uint32_t>(std::strtoul(found.c_str(), nullptr, 10));
        return window_ != 0;
    }
    ~ShippedMetronome() {
        program_.Stop();
        xvfb_.Stop();
    }
    void Keys(const QStringList& keys) {
        QStringList args = {"windowfocus", "--sync", QString::number(window_), "key"};
        args += keys;
        servers::RunTool("xdotool", args, X(), 10s);
    }
    void OnOff() { Keys({"Return"}); }  // Enter presses "On/Off" from the lists
    pid_t Pid() const { return program_.Pid(); }
    double RssMb() const {
        std::ifstream status("/proc/" + std::to_string(program_.Pid()) + "/status");
        std::string word;
        while (status >> word)
            if (word == "VmRSS:") {
                double kb = 0;
                status >> kb;
                return kb / 1024;
            }
        return 0;
    }
    // The lamp lit: its colours over more than its rim, anywhere in the window.
    std::unique_ptr<servers::ScreenWatch> WatchLamp() const {
        return std::make_unique<servers::ScreenWatch>(
            display_, window_, 0, 0, 0, 0,
            [](const std::vector<std::uint32_t>& pixels, const std::vector<std::uint32_t>&) {
                return std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) {
                           return p == 0xE6AA00 || p == 0xFFF578;
                       }) > 10;
            });
    }

  private:
    servers::Environment X() const { return {{"DISPLAY", display_}}; }

    servers::ChildProcess xvfb_;
    servers::ChildProcess program_;
    std::string display_;
    std::uint32_t window_ = 0;
};

// gtick, at its window's fixed places.
class GtickWindow {
  public:
    bool Start(const servers::SoundServer& server) {
        const std::string log = server.Folder() + "/xvfb-gtick.log";
        display_ = servers::StartXvfb(xvfb_, 800, 600, log);
        if (display_.empty()) {
            std::fprintf(stderr, "Xvfb: %s\n", servers::ReadFile(log).c_str());
            return false;
        }
        auto env = servers::CurrentEnvironment(server.ClientEnvironment());
        env["DISPLAY"] = display_;
        env.erase("QT_QPA_PLATFORM");
        if (!program_.Start({"gtick"}, env, server.Folder() + "/gtick.log")) {
            std::fprintf(stderr, "gtick did not start\n");
            return false;
        }
        Wait(2s);
        const auto found = servers::RunTool(
            "xdotool", {"search", "--onlyvisible", "--name", "gtick|Metronome"}, X(), 5s);
        window_ = static_cast<std::uint32_t>(std::strtoul(found.c_str(), nullptr, 10));
        return true;
    }
    ~GtickWindow() {
        program_.Stop();
        xvfb_.Stop();
    }
    void Xdotool(const QStringList& args) { servers::RunTool("xdotool", args, X(), 5s); }
    void Speed(int bpm) {
        Xdotool({"mousemove", "368", Y(109), "click", "--repeat", "3", "1", "type",
                 QString::number(bpm)});
        Xdotool({"key", "Tab"});
    }
    void StartStop() { Xdotool({"mousemove", "212", Y(254), "click", "1"}); }
    void Meter44() { Xdotool({"mousemove", "233", Y(208), "click", "1"}); }
    // Its beat made visible (View > Visual Tick, off at first): two bars above the settings,
    // which push the rest of the window down.
    void ShowVisualTick() {
        Xdotool({"windowfocus", "--sync", QString::number(window_), "key", "ctrl+v"});
        visualTick_ = true;
        Wait(500ms);
    }
    pid_t Pid() const { return program_.Pid(); }
    // What it shows of the beat (ShowVisualTick): the bar above the settings, one part a beat
    // of the bar, lights the part of the beat. Watched: the moment another part lights.
    std::unique_ptr<servers::ScreenWatch> WatchBeat() const {
        auto shown = std::make_shared<int>(-1);
        return std::make_unique<servers::ScreenWatch>(
            display_, window_, 0, 48, 427, 1,
            [shown](const std::vector<std::uint32_t>& pixels, const std::vector<std::uint32_t>&) {
                int lit = -1;
                for (int part = 0; part < 4; ++part) {
                    const std::uint32_t p = pixels[static_cast<std::size_t>(62 + 100 * part)];
                    if (p != 0x000000) lit = part;
                }
                const bool changed = lit >= 0 && lit != *shown;
                *shown = lit;
                return changed;
            });
    }
    const std::string& Display() const { return display_; }
    std::uint32_t Window() const { return window_; }
    void Stop() {
        program_.Stop();
        xvfb_.Stop();
    }

  private:
    servers::Environment X() const { return {{"DISPLAY", display_}}; }
    QString Y(int y) const { return QString::number(visualTick_ ? y + kVisualTickHeight : y); }

    static constexpr int kVisualTickHeight = 68;
    servers::ChildProcess xvfb_;
    servers::ChildProcess program_;
    std::string display_;
    std::uint32_t window_ = 0;
    bool visualTick_ = false;
};

}  // namespace bench

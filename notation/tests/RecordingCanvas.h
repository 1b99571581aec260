// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "Canvas.h"

namespace notation {

// Writes down what is drawn on it, in order, as short text lines.
class RecordingCanvas : public Canvas {
  public:
    // The default clip has the size of a staff picture. The name appears in another canvas's log
    // when this one is copied onto it.
    explicit RecordingCanvas(Rect clip = Rect{0, 0, 209, 215}, std::string name = "picture")
        : clip_(clip), name_(std::move(name)) {}

    Rect ClipRect() const override { return clip_; }
    void MoveTo(int x, int y) override { penX_ = x, penY_ = y; }
    void LineTo(int x, int y) override {
        Log.push_back("line " + Point(penX_, penY_) + " " + Point(x, y));
        penX_ = x, penY_ = y;
    }
    void SetCopyMode(CopyMode mode) override { mode_ = mode; }
    CopyMode GetCopyMode() const override { return mode_; }
    void CopyFrom(int x, int y, const Canvas& source) override {
        // The cast is unchecked, so the source must be a RecordingCanvas too. Its name is logged,
        // not what was drawn on it.
        const auto& sprite = static_cast<const RecordingCanvas&>(source);
        Log.push_back(std::string(mode_ == CopyMode::And ? "and " : "copy ") + sprite.name_ + " " +
                      Point(x, y));
    }
    void SetBackgroundMode(BackgroundMode mode) override { background_ = mode; }
    BackgroundMode GetBackgroundMode() const override { return background_; }
    void TextRect(const Rect& r, const std::string& utf8) override {
        // The background mode is read at the time of the call, so setting it later does not alter
        // earlier entries.
        Log.push_back(std::string(background_ == BackgroundMode::Opaque ? "opaque" : "clear") +
                      " text " + Point(r.Left, r.Top) + " " + Point(r.Right, r.Bottom) + " " +
                      utf8);
    }

    // Pen moves and mode changes add no entry of their own; they show only in the drawing that
    // follows.
    std::vector<std::string> Log;

  private:
    static std::string Point(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

    Rect clip_;
    std::string name_;
    int penX_ = 0;
    int penY_ = 0;
    CopyMode mode_ = CopyMode::Copy;
    BackgroundMode background_ = BackgroundMode::Opaque;
};

}  // namespace notation

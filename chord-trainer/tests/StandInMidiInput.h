// SPDX-License-Identifier: GPL-3.0-or-later
// A MIDI input that the test plays by hand, keeping RtMidiInput's promises: each event goes to
// the note sink, then to the window; a source that goes lets go of what it held first.
#pragma once

#include <map>
#include <set>
#include <tuple>

#include "MidiInput.h"

namespace triadora::test {

class StandInMidiInput : public MidiInput {
  public:
    QStringList Sources() const override { return QStringList(names_.begin(), names_.end()); }

    void Plug(std::uint16_t source) {
        names_.insert(QStringLiteral("keyboard-%1:out").arg(source));
        emit SourcesChanged();
    }
    void Unplug(std::uint16_t source) {
        for (auto it = held_.begin(); it != held_.end();) {
            const auto [from, channel, key, pedal] = *it;
            if (from != source) {
                ++it;
                continue;
            }
            it = held_.erase(it);
            Deliver({key, 0, false, channel, pedal, source});
        }
        names_.erase(QStringLiteral("keyboard-%1:out").arg(source));
        emit SourcesChanged();
    }
    void Key(std::uint16_t source, std::uint8_t key, bool down, std::uint8_t velocity = 90) {
        Play({key, down ? velocity : std::uint8_t{0}, down, 0, false, source});
    }
    void Pedal(std::uint16_t source, bool down) {
        Play(
            {SustainController, down ? std::uint8_t{127} : std::uint8_t{0}, down, 0, true, source});
    }

  private:
    void Play(const NoteEvent& e) {
        const auto which = std::tuple{e.source, e.channel, e.key, e.pedal};
        if (e.on)
            held_.insert(which);
        else
            held_.erase(which);
        Deliver(e);
    }
    void Deliver(const NoteEvent& e) {
        if (NoteSink* sink = Sink()) sink->Played(e);
        emit NoteReceived(e);
    }

    std::set<QString> names_;
    std::set<std::tuple<std::uint16_t, std::uint8_t, std::uint8_t, bool>> held_;
};

}  // namespace triadora::test

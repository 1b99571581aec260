// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QStringList>
#include <atomic>

#include "NoteEvent.h"

namespace triadora {

// The MIDI keyboards the program hears, as the window sees them. Every signal comes on the
// thread the object lives in (create it on the window's thread), whatever thread the MIDI
// system reads the keyboards on. The note sink, if one is set, hears every event first, on
// the MIDI system's own thread, without waiting for the window's: that is how a key sounds at
// once while the window's thread is busy.
class MidiInput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The sources connected now, one name each, as their MIDI system names them; empty with no
    // MIDI system at all.
    virtual QStringList Sources() const = 0;

    // Any thread. Null for none. The sink must outlive the input: an event being delivered
    // while it is changed may still reach the old one.
    void SetNoteSink(NoteSink* sink) { sink_.store(sink, std::memory_order_release); }

signals:
    // A key went down or up, or a pedal, on any connected source, in the order they were
    // played. A source that goes away lets go what it held: its keys' note-offs and its pedal
    // lifted come before the SourcesChanged that drops it.
    void NoteReceived(triadora::NoteEvent event);
    // Sources() changed: a source was connected, dropped, or came back.
    void SourcesChanged();

protected:
    NoteSink* Sink() const { return sink_.load(std::memory_order_acquire); }

private:
    std::atomic<NoteSink*> sink_{nullptr};
};

}  // namespace triadora

Q_DECLARE_METATYPE(triadora::NoteEvent)

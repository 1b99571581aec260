// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QStringList>

#include "NoteEvent.h"

namespace triadora {

// The MIDI keyboards the program hears, as the window sees them. Every signal comes on the
// thread the object lives in (create it on the window's thread), whatever thread the MIDI
// system reads the keyboards on.
class MidiInput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The sources connected now, one name each, as their MIDI system names them; empty with no
    // MIDI system at all.
    virtual QStringList Sources() const = 0;

signals:
    // A key went down or up on any connected source, in the order they were played.
    void NoteReceived(triadora::NoteEvent event);
    // Sources() changed: a source was connected, dropped, or came back.
    void SourcesChanged();
};

}  // namespace triadora

Q_DECLARE_METATYPE(triadora::NoteEvent)

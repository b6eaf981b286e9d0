#pragma once

#include <QByteArray>
#include <QString>

// Walks a whole standard MIDI file the way FluidSynth's player will read it, so that nothing
// reaches FluidSynth that it accepts and then stops on: a header of length 6, format 0 or 1,
// a division in ticks per quarter note, every track chunk inside the file, variable-length
// numbers of at most four bytes, every event (sysex and meta included) inside its track, at
// least one note, and the first note within firstNoteSecondsLimit at the song's tempos (a song
// of any length plays, rendered in pieces). Returns the reason (Japanese) it refuses the bytes,
// or empty; seconds gets the song's length.
QString checkMidiBytes(const QByteArray &data, double *seconds = nullptr);

inline constexpr int firstNoteSecondsLimit = 10;

#pragma once

#include "decode_worker.h"
#include "midi_renderer.h"

#include <memory>

class OutputSession;

// The MIDI device of the sound devices: the open file, the song that plays now, and what the
// renderer tells about it. A song plays on the output's session like every sound; a file that
// cannot be played, or a song that sounds nothing, beeps instead.
//
// Threads: every call comes from the interface thread; the renderer's thread tells a song's end
// and its first piece's arrival through the session's report(), so songEnded() and
// songArrived() run on the interface thread too. Every field is the interface thread's.
class MidiDevice
{
public:
    explicit MidiDevice(OutputSession &session);

    // A checked file chosen for a cue: its first piece is rendered now.
    void prepare(const QByteArray &midi) { renderer_.prepare(midi); }
    // Opens the file as it was prepared; one that is not ready is opened as unplayable.
    void open(const PreparedSound &sound);
    void play();
    void stop();
    void close();
    // The output closed with the song still playing: it is cut.
    void cut();
    void waitIdle() { renderer_.waitIdle(); }

private:
    enum class File { Closed, Loaded, Unplayable };

    void songEnded(const std::shared_ptr<StreamedSound> &ended);
    void songArrived(const std::shared_ptr<StreamedSound> &arrived);

    OutputSession &session_;
    File file_ = File::Closed;
    std::shared_ptr<StreamedSound> song_; // the song that plays now
    // Last, so its thread is gone before what that thread reports to.
    MidiRenderer renderer_;
};

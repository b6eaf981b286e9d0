#pragma once

#include "mixer.h"

#include <QByteArray>

#include <memory>

struct FluidApi;

// The FluidSynth synthesizer the MIDI renderer plays its files on: FluidSynth loaded (dlopen) at
// the first load(), one synthesizer at the output rate with the system's General MIDI SoundFont
// loaded once, and the player of one file at a time on it. render() turns the player's next
// frames into sound and says whether the song has ended and whether it ever sounded a note.
//
// Threads: none of its own, no lock. Every call comes from the one thread that owns it (the MIDI
// renderer's thread, and its destructor after that thread has ended).
class MidiSynth
{
public:
    // A piece of a song as rendered.
    struct Rendered
    {
        Pcm pcm;
        // The player has ended and the last voice has died away (or fell quiet).
        bool ended = false;
        // A note sounded since the player was started (or since assumeSounded(true)).
        bool sounded = false;
    };

    MidiSynth();
    ~MidiSynth();
    MidiSynth(const MidiSynth &) = delete;
    MidiSynth &operator=(const MidiSynth &) = delete;

    // Loads FluidSynth and the SoundFont and makes the synthesizer; false (the reason on stderr)
    // when FluidSynth or a SoundFont is missing. Call it once.
    bool load();
    // load() succeeded.
    bool loaded() const { return synth_ != nullptr; }

    // A new player for the file from its beginning, on a synthesizer with no voice left over and
    // every controller and program as after a reset. False when the file cannot be played.
    bool startPlayer(const QByteArray &midi);
    void deletePlayer();
    bool hasPlayer() const { return player_ != nullptr; }
    // Every voice ends at once.
    void allSoundsOff();
    // The next `frames` of the player's song (kept only if `keep`), stopping early at its end.
    // A player must be running.
    Rendered render(qint64 frames, bool keep);
    // Whether the song counts as having sounded so far: a synthesizer brought back to the end of
    // a first piece that sounded renders the rest of a song that did.
    void assumeSounded(bool sounded) { songSounded_ = sounded; }

private:
    std::unique_ptr<FluidApi> fluid_;
    void *settings_ = nullptr;
    void *synth_ = nullptr;
    void *player_ = nullptr;
    bool songSounded_ = false;
    bool playerEnded_ = false;
};

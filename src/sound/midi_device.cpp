#include "midi_device.h"

#include "output_session.h"

MidiDevice::MidiDevice(OutputSession &session)
    : session_(session), renderer_(
                             [this](const std::shared_ptr<StreamedSound> &ended) {
                                 session_.report([this, ended] { songEnded(ended); });
                             },
                             [this](const std::shared_ptr<StreamedSound> &arrived) {
                                 session_.report([this, arrived] { songArrived(arrived); });
                             })
{
}

void MidiDevice::open(const PreparedSound &sound)
{
    close();
    if (sound.state == PreparedSound::State::Ready) {
        renderer_.open(sound.midi);
        file_ = File::Loaded;
    } else {
        file_ = File::Unplayable;
    }
}

void MidiDevice::play()
{
    if (file_ == File::Closed)
        return;
    std::shared_ptr<StreamedSound> song;
    if (file_ == File::Loaded)
        song = renderer_.play();
    if (!song || song->failed()) {
        session_.beep();
        return;
    }
    // From the beginning: whatever played of the song before is cut where this one starts.
    song_ = song;
    session_.play([this, song](qint64 at) {
        if (song_ == song)
            session_.mixer().playSong(at, song);
    });
}

void MidiDevice::stop()
{
    renderer_.stop();
    if (!song_)
        return;
    song_.reset();
    session_.stopSong();
}

void MidiDevice::close()
{
    stop();
    renderer_.close();
    file_ = File::Closed;
}

void MidiDevice::cut()
{
    if (!song_)
        return;
    renderer_.stop();
    song_.reset();
}

void MidiDevice::songEnded(const std::shared_ptr<StreamedSound> &ended)
{
    if (ended != song_)
        return; // stopped or played again meanwhile
    if (ended->failed()) {
        // The song sounded nothing: a failed cue, which beeps.
        song_.reset();
        session_.beep();
        return;
    }
    session_.soundChanged(); // the close can be timed now
}

void MidiDevice::songArrived(const std::shared_ptr<StreamedSound> &arrived)
{
    // A song played before its first piece was rendered starts at the first mix that finds it.
    if (arrived != song_)
        return;
    session_.soundArrived();
}

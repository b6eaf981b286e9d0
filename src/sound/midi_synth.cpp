#include "midi_synth.h"

#include "fluid_library.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

// FluidSynth renders in blocks of 64 frames and its player counts whole milliseconds (48 frames):
// a player started at a synthesizer time that is not a multiple of 192 frames places its events
// a few frames apart from one started at 0, and the sound after the first piece would no longer
// join it. Whole blocks of 960 frames (20 ms) keep every start aligned.
constexpr int blockFrames = 960;
// Quiet enough to end a song on: below -66 dBFS, where a synthesizer voice's last release is.
constexpr int quietLevel = 16;

fluid_settings_t *settingsOf(void *p)
{
    return static_cast<fluid_settings_t *>(p);
}
fluid_synth_t *synthOf(void *p)
{
    return static_cast<fluid_synth_t *>(p);
}
fluid_player_t *playerOf(void *p)
{
    return static_cast<fluid_player_t *>(p);
}

} // namespace

MidiSynth::MidiSynth() = default;

MidiSynth::~MidiSynth()
{
    if (fluid_) {
        deletePlayer();
        if (synth_)
            fluid_->deleteSynth(synthOf(synth_));
        if (settings_)
            fluid_->deleteSettings(settingsOf(settings_));
    }
}

bool MidiSynth::load()
{
    auto api = std::make_unique<FluidApi>();
    if (!api->load())
        return false;
    const QString soundFont = findSoundFont();
    if (soundFont.isEmpty()) {
        std::fprintf(stderr, "zenrik: no General MIDI SoundFont found; MIDI cues will beep\n");
        return false;
    }
    fluid_settings_t *settings = api->newSettings();
    if (!settings)
        return false;
    api->setNum(settings, "synth.sample-rate", outputRate);
    // The player advances with the rendered samples, not with a timer thread of its own.
    api->setStr(settings, "player.timing-source", "sample");
    // Cues are short signals: the effect units would cost render time and leave tails over
    // the next cue.
    api->setInt(settings, "synth.reverb.active", 0);
    api->setInt(settings, "synth.chorus.active", 0);
    api->setNum(settings, "synth.gain", 0.5);
    // Pinning the samples needs a memory-lock allowance that desktop sessions rarely grant.
    api->setInt(settings, "synth.lock-memory", 0);
    fluid_synth_t *synth = api->newSynth(settings);
    if (!synth || api->sfload(synth, QFile::encodeName(soundFont).constData(), 1) == FLUID_FAILED) {
        std::fprintf(stderr, "zenrik: cannot load SoundFont %s; MIDI cues will beep\n",
                     QFile::encodeName(soundFont).constData());
        if (synth)
            api->deleteSynth(synth);
        api->deleteSettings(settings);
        return false;
    }
    fluid_ = std::move(api);
    settings_ = settings;
    synth_ = synth;
    return true;
}

void MidiSynth::deletePlayer()
{
    if (player_) {
        fluid_->stop(playerOf(player_));
        fluid_->deletePlayer(playerOf(player_));
        player_ = nullptr;
    }
}

void MidiSynth::allSoundsOff()
{
    fluid_->allSoundsOff(synthOf(synth_), -1);
}

bool MidiSynth::startPlayer(const QByteArray &midi)
{
    deletePlayer();
    // Every play starts from the same synthesizer: no voice left over, every controller and
    // program as after a reset.
    fluid_->allSoundsOff(synthOf(synth_), -1);
    fluid_->systemReset(synthOf(synth_));
    player_ = fluid_->newPlayer(synthOf(synth_));
    songSounded_ = false;
    playerEnded_ = false;
    if (player_ &&
        fluid_->addMem(playerOf(player_), midi.constData(), size_t(midi.size())) == FLUID_OK &&
        fluid_->play(playerOf(player_)) == FLUID_OK)
        return true;
    deletePlayer();
    return false;
}

MidiSynth::Rendered MidiSynth::render(qint64 frames, bool keep)
{
    Rendered out;
    std::vector<qint16> pcm;
    if (keep)
        pcm.reserve(size_t(frames) * 2);
    std::vector<qint16> block(size_t(blockFrames) * 2);
    fluid_synth_t *synth = synthOf(synth_);
    fluid_player_t *player = playerOf(player_);
    for (qint64 done = 0; done < frames; done += blockFrames) {
        fluid_->writeS16(synth, blockFrames, block.data(), 0, 2, block.data(), 1, 2);
        const int voices = fluid_->activeVoices(synth);
        if (voices > 0)
            songSounded_ = true;
        // The player still says it plays for a while after its last event: the ticks tell,
        // once it has read its file (at its first render).
        const int total = fluid_->totalTicks(player);
        if (fluid_->status(player) != FLUID_PLAYER_PLAYING ||
            (total > 0 && fluid_->currentTick(player) >= total))
            playerEnded_ = true;
        bool quiet = true;
        for (qint16 s : block)
            quiet = quiet && std::abs(s) < quietLevel;
        if (keep)
            pcm.insert(pcm.end(), block.begin(), block.end());
        if (playerEnded_ && (voices == 0 || quiet)) {
            out.ended = true;
            break;
        }
    }
    out.sounded = songSounded_;
    if (keep)
        out.pcm = std::make_shared<const std::vector<qint16>>(std::move(pcm));
    return out;
}

// A Wave and a MIDI file chosen in the option panel, heard at their cues: the real window, the
// real clock and the real sound devices, recorded through SDL's disk driver on the wall clock's
// time line (the output opens for each cue and closes in between).
#include "audio_fixtures.h"
#include "bad_sound_files.h"
#include "engine/clock.h"
#include "fifo_recorder.h"
#include "file_opens.h"
#include "main_window_parts.h"
#include "recorded_sound.h"
#include "scoped_environment.h"
#include "scripted_dialogs.h"
#include "sound/desktop_sound_devices.h"
#include "test_files.h"
#include "ui/dialogs.h"
#include "ui/entry_pair.h"
#include "ui/frm_main.h"
#include "ui/progress_state.h"
#include "ui/sound_option_panel.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace {

using namespace audio_fixtures;

using recorded_sound::msOf;

// A cue on its second: the sounds of two cues a second apart start 1000 ms apart, within 100 ms.
// A cue on a neighbouring second is a whole second off. The recorder places each start to one
// buffer (10 ms, on each of the two), and 80 ms is left for what a loaded machine adds: the tick
// loop's pass waking late, the open of the output before it and the recorder's read of the first
// buffer, each a few milliseconds, tens under stress-ng on every core but one.
constexpr double cueToleranceMs = 2 * msOf(FifoRecorder::startResolutionFrames) + 80;

// The sounds of a recording laid on the wall clock (split at 100 ms of silence), with the
// recording's layout, so a sound's length counts only what was played.
struct Heard
{
    FifoRecorder::Layout layout;
    std::vector<qint16> track;
    std::vector<recorded_sound::Sound> sounds;

    explicit Heard(const FifoRecorder &recorder)
        : layout(recorder.layout()), track(leftChannel(layout.audio)),
          sounds(recorded_sound::findSounds(track))
    {
    }
    double playedMs(size_t i) const
    {
        return msOf(layout.recordedFrames(sounds[i].start, sounds[i].end));
    }
    double gapMs(size_t i) const { return msOf(sounds[i].start - sounds[i - 1].start); }
    QString said() const
    {
        QStringList all;
        for (size_t i = 0; i < sounds.size(); ++i)
            all << QStringLiteral("%1 ms (%2 ms long)")
                       .arg(msOf(sounds[i].start), 0, 'f', 1)
                       .arg(playedMs(i), 0, 'f', 1);
        return all.join(QStringLiteral(", "));
    }
};

TEST(OptionPanelAudio, ChosenWaveAndMidiSoundAtTheirCues)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FifoRecorder recorder;
    ASSERT_TRUE(recorder.valid());
    const ScopedEnvironment driver("SDL_AUDIODRIVER", "disk");
    const ScopedEnvironment output("SDL_DISKAUDIOFILE", QFile::encodeName(recorder.path()));

    const qint16 waveLevel = 20000;
    const QString wave = dir.filePath(QStringLiteral("ゴング 1.wav"));
    const QString midi = dir.filePath(QStringLiteral("tune \"2\".mid"));
    ASSERT_TRUE(test_files::writeFile(wave, wavFile(squareWave(300, waveLevel))));
    ASSERT_TRUE(test_files::writeFile(midi, midiFile(400)));

    SystemClock clock;
    auto devices = std::make_unique<DesktopSoundDevices>(&clock);
    ASSERT_TRUE(devices->waitForCheck());
    MainWindowParts parts(clock, *devices);
    {
        frmMain window(parts.context());
        window.endProgram = [] {};
        window.Form_Load();
        window.show();

        // Slot 0 (the interval's end) a Wave, slot 1 (a second before it) a MIDI file.
        window.mnuOptionItem_Click(0);
        ASSERT_TRUE(window.flagOption());
        parts.fileDialog.answers = {wave, midi};
        QTest::mouseClick(window.panel().button(0, Wave), Qt::LeftButton);
        QTest::mouseClick(window.panel().button(1, Midi), Qt::LeftButton);
        ASSERT_EQ(parts.table.soundKind[0], Wave);
        ASSERT_EQ(parts.table.soundKind[1], Midi);
        window.mnuOptionItem_Click(0);

        // Interval 3: second 1 beeps (slot 2), second 2 plays the MIDI file, second 3 the Wave.
        window.pitch().text()->setText(QStringLiteral("3"));
        window.cmdStart_Click();
        ASSERT_TRUE(parts.timer.flagTimer);
        QTest::qWait(3500);
        parts.boxes.answers = {true};
        window.cmdStart_Click();
        ASSERT_FALSE(parts.timer.flagTimer);
        QTest::qWait(100);
    }
    devices.reset(); // closes the output, so the recording is complete
    recorder.stop();

    const Heard heard(recorder);
    ASSERT_EQ(heard.sounds.size(), 3u)
        << "expected the beep, the MIDI file and the Wave file: " << heard.said().toStdString();
    EXPECT_NEAR(heard.gapMs(1), 1000, cueToleranceMs) << heard.said().toStdString();
    EXPECT_NEAR(heard.gapMs(2), 1000, cueToleranceMs) << heard.said().toStdString();
    // The beep is short; the MIDI note lasts its 400 ms plus its release. Only what was played
    // counts, so a buffer that reached the recorder late does not lengthen a sound.
    EXPECT_LT(heard.playedMs(0), 200) << heard.said().toStdString();
    EXPECT_GT(heard.playedMs(1), 300) << heard.said().toStdString();
    // The Wave comes through as it is: its 300 ms square wave (a half period of 55 frames, so
    // 436 Hz) at its level. Judged from its first loud frame over the next 250 ms, on the frames
    // that were played: 90 % at the level, the rest left for the MIDI note's release.
    const recorded_sound::Sound &third = heard.sounds[2];
    const qint64 to = third.start + framesForMs(250);
    const auto played = [&heard](qint64 frame) { return heard.layout.recorded(frame); };
    EXPECT_GT(recorded_sound::shareAtLevel(heard.track, third.start, to, waveLevel, 1000, played),
              0.9)
        << "the third sound is not the chosen Wave file at its level";
    EXPECT_NEAR(recorded_sound::frequencyHz(heard.track, third.start, to, played),
                double(outputRate) / 110, 20)
        << "the third sound is not the chosen Wave file's square wave";
    // Its length from its envelope, exact to the frame on what was played: the file's 300 ms
    // (the mixer neither cuts nor stretches a Wave).
    EXPECT_NEAR(heard.playedMs(2), 300, 5) << heard.said().toStdString();
}

// A "Wave" that is really a MIDI file and a pipe named like a Wave: each gives its warning when
// chosen, and its slot beeps at its second, one second after the other.
TEST(OptionPanelAudio, RefusedFilesWarnOnceAndBeepAtTheirCues)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FifoRecorder recorder;
    ASSERT_TRUE(recorder.valid());
    const ScopedEnvironment driver("SDL_AUDIODRIVER", "disk");
    const ScopedEnvironment output("SDL_DISKAUDIOFILE", QFile::encodeName(recorder.path()));

    const QString midiAsWave = dir.filePath(QStringLiteral("本当は MIDI.wav"));
    const QString pipe = dir.filePath(QStringLiteral("pipe.wav"));
    ASSERT_TRUE(test_files::writeFile(midiAsWave, midiFile(400)));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe), 0600), 0);

    SystemClock clock;
    auto devices = std::make_unique<DesktopSoundDevices>();
    ASSERT_TRUE(devices->waitForCheck());
    MainWindowParts parts(clock, *devices);
    {
        frmMain window(parts.context());
        window.endProgram = [] {};
        window.Form_Load();
        window.show();

        window.mnuOptionItem_Click(0);
        parts.fileDialog.answers = {midiAsWave, pipe};
        QTest::mouseClick(window.panel().button(0, Wave), Qt::LeftButton);
        QTest::mouseClick(window.panel().button(1, Wave), Qt::LeftButton);
        ASSERT_EQ(parts.boxes.shown.size(), 2);
        EXPECT_TRUE(parts.boxes.shown[0].contains(QDir::toNativeSeparators(midiAsWave)));
        EXPECT_TRUE(parts.boxes.shown[1].contains(QDir::toNativeSeparators(pipe)));
        EXPECT_EQ(parts.table.soundKind[0], Beep);
        EXPECT_EQ(parts.table.soundKind[1], Beep);
        window.mnuOptionItem_Click(0);

        // Interval 3: seconds 1, 2 and 3 play slots 2, 1 and 0, all beeps now.
        window.pitch().text()->setText(QStringLiteral("3"));
        window.cmdStart_Click();
        QTest::qWait(3500);
        parts.boxes.answers = {true};
        window.cmdStart_Click();
        ASSERT_FALSE(parts.timer.flagTimer);
        QTest::qWait(100);
        EXPECT_EQ(parts.boxes.shown.size(),
                  3); // the two warnings and the STOP question, nothing more
    }
    devices.reset(); // closes the output, so the recording is complete
    recorder.stop();

    const Heard heard(recorder);
    ASSERT_EQ(heard.sounds.size(), 3u) << heard.said().toStdString();
    for (size_t i = 0; i < heard.sounds.size(); ++i) {
        EXPECT_LT(heard.playedMs(i), 200) << i; // a beep, not the MIDI song
        if (i > 0) {
            EXPECT_NEAR(heard.gapMs(i), 1000, cueToleranceMs)
                << i << ": " << heard.said().toStdString();
        }
    }
}

// A file chosen in the panel is read once on its way to the verdict, by the gate; the devices
// decode what the gate read, at once or on their worker, and the MIDI device opens the song from
// it. A refused file is read once too, and told once.
TEST(OptionPanelAudio, AChosenFileIsReadOnceOnItsWayToTheVerdict)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        const char *name;
        int slot, row;
        QByteArray bytes;
        int kind;  // the slot's kind after the choice
        int opens; // by the gate, and for a Wave that plays from its file, for its first piece
    } cases[] = {
        {"short.wav", 0, Wave, wavFile(squareWave(300, 8000)), Wave, 1},
        // 150 s of 8000 Hz 8-bit mono (1.2 MB): its first piece decoded on the devices' worker.
        {"long.wav", 1, Wave,
         bad_sound_files::waveBytes(1, 1, 8000, 8, QByteArray(8000 * 150, char(0xa0))), Wave, 2},
        {"tune.mid", 2, Midi, midiFile(400), Midi, 1},
        {"tune.wav", 3, Wave, midiFile(400), Beep, 1}, // a MIDI file named like a Wave: refused
    };
    auto devices = std::make_unique<DesktopSoundDevices>();
    ScriptedFileDialog dialog;
    ScriptedMessageBoxes boxes;
    CueSlotTable table;
    SoundOptionPanel panel(table, *devices, dialog, 15.0, nullptr);
    panel.setMessageBoxes(&boxes);
    panel.setControlsEnabled(true);
    panel.show();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(test_files::writeFile(path, c.bytes));
        FileOpens opens(path);
        ASSERT_TRUE(opens.valid());
        dialog.answers = {path};
        boxes.shown.clear();
        QTest::mouseClick(panel.button(c.slot, c.row), Qt::LeftButton);
        devices->waitUntilPrepared();
        EXPECT_EQ(table.soundKind[c.slot], c.kind);
        EXPECT_EQ(boxes.shown.size(), c.kind == Beep ? 1 : 0);
        EXPECT_EQ(opens.opens(), c.opens);
    }
}

} // namespace

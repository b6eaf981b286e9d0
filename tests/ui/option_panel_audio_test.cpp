// A Wave and a MIDI file chosen in the option panel, heard at their cues: the real window, the
// real clock and the real sound devices, recorded through SDL's disk driver on the wall clock's
// time line (the output opens for each cue and closes in between).
#include "engine/clock.h"
#include "scoped_environment.h"
#include "scripted_dialogs.h"
#include "sound/audio_fixtures.h"
#include "sound/desktop_sound_devices.h"
#include "sound/fifo_recorder.h"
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

struct Sound
{
    size_t start; // frame
    size_t frames;
};

// The sounds of a recording: runs of loud 10 ms blocks, split at 100 ms of silence.
std::vector<Sound> sounds(const std::vector<qint16> &left)
{
    const size_t block = 480;
    std::vector<Sound> found;
    size_t quiet = 1000;
    for (size_t b = 0; b + block <= left.size(); b += block) {
        int peak = 0;
        for (size_t i = b; i < b + block; ++i)
            peak = std::max(peak, std::abs(int(left[i])));
        if (peak > 1000) {
            if (quiet >= 10)
                found.push_back({b, 0});
            found.back().frames = b + block - found.back().start;
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return found;
}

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

    TimerState timer;
    CueSlotTable table;
    ProgressState progress;
    SectionStore iniData;
    SystemClock clock;
    auto devices = std::make_unique<DesktopSoundDevices>(&clock);
    ASSERT_TRUE(devices->waitForCheck());
    ScriptedFileDialog dialog;
    ScriptedMessageBoxes boxes;
    {
        frmMain window(
            MainWindowContext{timer, table, progress, clock, *devices, dialog, boxes, iniData});
        window.endProgram = [] {};
        window.Form_Load();
        window.show();

        // Slot 0 (the interval's end) a Wave, slot 1 (a second before it) a MIDI file.
        window.mnuOptionItem_Click(0);
        ASSERT_TRUE(window.flagOption());
        dialog.answers = {wave, midi};
        QTest::mouseClick(window.panel().button(0, Wave), Qt::LeftButton);
        QTest::mouseClick(window.panel().button(1, Midi), Qt::LeftButton);
        ASSERT_EQ(table.soundKind[0], Wave);
        ASSERT_EQ(table.soundKind[1], Midi);
        window.mnuOptionItem_Click(0);

        // Interval 3: second 1 beeps (slot 2), second 2 plays the MIDI file, second 3 the Wave.
        window.pitch().text()->setText(QStringLiteral("3"));
        window.cmdStart_Click();
        ASSERT_TRUE(timer.flagTimer);
        QTest::qWait(3500);
        boxes.answers = {true};
        window.cmdStart_Click();
        ASSERT_FALSE(timer.flagTimer);
        QTest::qWait(100);
    }
    devices.reset(); // closes the output, so the recording is complete
    recorder.stop();

    const std::vector<qint16> left = leftChannel(recorder.timeline());
    const std::vector<Sound> heard = sounds(left);
    ASSERT_EQ(heard.size(), 3u) << "expected the beep, the MIDI file and the Wave file";
    const auto ms = [](size_t frames) { return double(frames) * 1000.0 / rate; };
    // One second apart on the wall clock: a cue on the wrong second would be a whole second off.
    EXPECT_NEAR(ms(heard[1].start - heard[0].start), 1000, 100);
    EXPECT_NEAR(ms(heard[2].start - heard[1].start), 1000, 100);
    // The beep is short; the MIDI note lasts its 400 ms plus its release.
    EXPECT_LT(ms(heard[0].frames), 200);
    EXPECT_GT(ms(heard[1].frames), 300);
    // The Wave comes through as it is: its square wave at its level (give or take what is left
    // of the MIDI note's release).
    size_t atLevel = 0;
    const size_t from = heard[2].start, to = from + size_t(framesFor(250));
    for (size_t i = from; i < to && i < left.size(); ++i)
        atLevel += std::abs(std::abs(int(left[i])) - waveLevel) < 1000;
    EXPECT_GT(atLevel, (to - from) * 9 / 10) << "the third sound is not the chosen Wave file";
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

    TimerState timer;
    CueSlotTable table;
    ProgressState progress;
    SystemClock clock;
    auto devices = std::make_unique<DesktopSoundDevices>();
    ASSERT_TRUE(devices->waitForCheck());
    ScriptedFileDialog dialog;
    ScriptedMessageBoxes boxes;
    SectionStore iniData;
    {
        frmMain window(
            MainWindowContext{timer, table, progress, clock, *devices, dialog, boxes, iniData});
        window.endProgram = [] {};
        window.Form_Load();
        window.show();

        window.mnuOptionItem_Click(0);
        dialog.answers = {midiAsWave, pipe};
        QTest::mouseClick(window.panel().button(0, Wave), Qt::LeftButton);
        QTest::mouseClick(window.panel().button(1, Wave), Qt::LeftButton);
        ASSERT_EQ(boxes.shown.size(), 2);
        EXPECT_TRUE(boxes.shown[0].contains(QDir::toNativeSeparators(midiAsWave)));
        EXPECT_TRUE(boxes.shown[1].contains(QDir::toNativeSeparators(pipe)));
        EXPECT_EQ(table.soundKind[0], Beep);
        EXPECT_EQ(table.soundKind[1], Beep);
        window.mnuOptionItem_Click(0);

        // Interval 3: seconds 1, 2 and 3 play slots 2, 1 and 0, all beeps now.
        window.pitch().text()->setText(QStringLiteral("3"));
        window.cmdStart_Click();
        QTest::qWait(3500);
        boxes.answers = {true};
        window.cmdStart_Click();
        ASSERT_FALSE(timer.flagTimer);
        QTest::qWait(100);
        EXPECT_EQ(boxes.shown.size(), 3); // the two warnings and the STOP question, nothing more
    }
    devices.reset(); // closes the output, so the recording is complete
    recorder.stop();

    const std::vector<Sound> heard = sounds(leftChannel(recorder.timeline()));
    ASSERT_EQ(heard.size(), 3u);
    const auto ms = [](size_t frames) { return double(frames) * 1000.0 / rate; };
    for (size_t i = 0; i < heard.size(); ++i) {
        EXPECT_LT(ms(heard[i].frames), 200) << i; // a beep, not the MIDI song
        if (i > 0) {
            EXPECT_NEAR(ms(heard[i].start - heard[i - 1].start), 1000, 100) << i;
        }
    }
}

} // namespace

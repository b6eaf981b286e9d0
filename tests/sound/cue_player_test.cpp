#include "blank_display.h"
#include "engine/clock.h"
#include "engine/timer_loop.h"
#include "recording_sound_devices.h"
#include "sound/cue_player.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct ScheduleCase
{
    const char *name;
    qint32 intervalSec;
    qint32 secOpt;
    bool secOptPlayer;
    std::map<qint32, int> slotAt; // position -> slot; every other position plays nothing
};

void PrintTo(const ScheduleCase &c, std::ostream *os)
{
    *os << c.name;
}

class ScheduleTest : public ::testing::TestWithParam<ScheduleCase>
{
};

TEST_P(ScheduleTest, EveryPositionOfTheInterval)
{
    const ScheduleCase &c = GetParam();
    for (qint32 position = 0; position < c.intervalSec; ++position) {
        const auto it = c.slotAt.find(position);
        const int expected = it == c.slotAt.end() ? -1 : it->second;
        EXPECT_EQ(scheduledSlot(position, c.intervalSec, c.secOpt, c.secOptPlayer), expected)
            << "position " << position;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ScheduleTest,
    ::testing::Values(
        ScheduleCase{"Interval10Lead0", 10, 0, false, {{0, 0}, {7, 3}, {8, 2}, {9, 1}}},
        ScheduleCase{"Interval10Lead5", 10, 5, true, {{0, 0}, {5, 4}, {7, 3}, {8, 2}, {9, 1}}},
        ScheduleCase{"Interval10Lead4", 10, 4, true, {{0, 0}, {6, 4}, {7, 3}, {8, 2}, {9, 1}}},
        // Slot 3's second is the interval's end, where slot 0 wins.
        ScheduleCase{"Interval3", 3, 0, false, {{0, 0}, {1, 2}, {2, 1}}},
        ScheduleCase{"Interval4", 4, 0, false, {{0, 0}, {1, 3}, {2, 2}, {3, 1}}},
        ScheduleCase{"LeadEqualsInterval", 10, 10, true, {{0, 0}, {7, 3}, {8, 2}, {9, 1}}},
        ScheduleCase{"LeadBeyondInterval", 10, 12, true, {{0, 0}, {7, 3}, {8, 2}, {9, 1}}},
        ScheduleCase{"LeadBeyondShortInterval", 3, 4, true, {{0, 0}, {1, 2}, {2, 1}}},
        // PlayCount never tests the lead time.
        ScheduleCase{"PlayCountIgnoresLead", 10, 5, false, {{0, 0}, {7, 3}, {8, 2}, {9, 1}}},
        ScheduleCase{"LongInterval",
                     65535,
                     100,
                     true,
                     {{0, 0}, {65435, 4}, {65532, 3}, {65533, 2}, {65534, 1}}}),
    [](const auto &c) { return std::string(c.param.name); });

// Each slot says which it is through the path of a Wave slot 1..4 (flags 17) or slot 0 (1).
CueSlotTable namedWaveSlots()
{
    CueSlotTable table;
    for (int s = 0; s < cueSlotCount; ++s) {
        table.soundKind[size_t(s)] = Wave;
        table.soundFile[size_t(s)] = QStringLiteral("slot%1").arg(s);
    }
    return table;
}

// A run through the real tick loop on a manual clock, its cues on recording devices.
struct CueRun
{
    CueRun(qint32 intervalSec, qint32 secOpt, const CueSlotTable &cueSlots) : table(cueSlots)
    {
        state.flagTimer = true;
        state.intervalSec = intervalSec;
        state.secOpt = secOpt;
        loop.begin();
    }
    TimerState state;
    CueSlotTable table;
    RecordingSoundDevices devices;
    CuePlayer player{state, table, devices};
    BlankDisplay display;
    ManualClock clock;
    TimerLoop loop{state, clock, display, player};
};

// Seconds 1..10 of a run through the real tick loop: which slot sounds at which second for
// each lead time, so the choice between the two players is checked where it is made.
TEST(CuePlayerRun, LeadTimeChoosesThePlayer)
{
    struct Case
    {
        qint32 secOpt;
        QStringList expected;
    };
    const QStringList countDown = {"7 wave 17 slot3", "8 wave 17 slot2", "9 wave 17 slot1",
                                   "10 wave 1 slot0"};
    const Case cases[] = {
        {0, countDown},
        {1, countDown},
        {2, countDown},
        {3, countDown},
        {4, QStringList{"6 wave 17 slot4"} + countDown},
        {10, countDown},
    };
    for (const Case &c : cases) {
        CueRun run(10, c.secOpt, namedWaveSlots());
        RecordingSoundDevices &devices = run.devices;
        QStringList heard;
        std::vector<qint64> told;
        for (int second = 1; second <= 10; ++second) {
            // Before the second is processed, the devices have been told exactly its boundary
            // when it has a cue.
            for (qint64 boundary : devices.due)
                told.push_back(boundary);
            devices.due.clear();
            run.clock.advance(1000);
            run.loop.pass();
            for (const QString &entry : devices.log)
                heard << QStringLiteral("%1 %2").arg(second).arg(entry);
            devices.log.clear();
        }
        run.loop.end();
        EXPECT_EQ(heard, c.expected) << "lead time " << c.secOpt;
        std::vector<qint64> cueBoundaries;
        for (const QString &entry : c.expected)
            cueBoundaries.push_back(entry.section(u' ', 0, 0).toLongLong() * 1000);
        EXPECT_EQ(told, cueBoundaries) << "lead time " << c.secOpt;
    }
}

// The devices hear of a cue up to three seconds ahead, so an output that is slow to start can be
// opened in time: when each boundary is told, in whole seconds of the run.
TEST(CuePlayerRun, CuesAreToldAheadOnceEach)
{
    struct Case
    {
        qint32 intervalSec;
        qint32 secOpt;
        std::vector<std::pair<qint64, qint64>> told; // (second told, boundary's second)
    };
    const Case cases[] = {
        // Count-down at 7, 8, 9 and the end at 10, then again from 17.
        {10, 0, {{4, 7}, {7, 8}, {8, 9}, {9, 10}, {14, 17}, {17, 18}}},
        // The lead time's cue at 4 comes before the count-down.
        {10, 6, {{1, 4}, {4, 7}, {7, 8}, {8, 9}, {9, 10}, {11, 14}, {14, 17}, {17, 18}}},
    };
    for (const Case &c : cases) {
        CueRun run(c.intervalSec, c.secOpt, CueSlotTable());
        RecordingSoundDevices &devices = run.devices;
        std::vector<std::pair<qint64, qint64>> told;
        for (int second = 0; second < 18; ++second) {
            for (qint64 boundary : devices.due)
                told.emplace_back(second, boundary / 1000);
            devices.due.clear();
            run.clock.advance(1000);
            run.loop.pass();
        }
        run.loop.end();
        EXPECT_EQ(told, c.told) << "interval " << c.intervalSec << ", lead time " << c.secOpt;
    }
}

// Devices that place cues ahead: through the real tick loop, each cue of seconds 1..10 is handed
// over 60 ms before its boundary, placed on it, and only seconds with a cue wake up early; a
// lead time's cue goes ahead too. Devices that refuse get every cue at its boundary.
TEST(CuePlayerRun, CuesHandedOverAheadArePlacedOnTheirBoundaries)
{
    struct Case
    {
        qint32 secOpt;
        bool refuse;
        QStringList expected;
    };
    const Case cases[] = {
        {0,
         false,
         {"6.94 @7000 wave 17 slot3", "7.94 @8000 wave 17 slot2", "8.94 @9000 wave 17 slot1",
          "9.94 @10000 wave 1 slot0"}},
        {5,
         false,
         {"4.94 @5000 wave 17 slot4", "6.94 @7000 wave 17 slot3", "7.94 @8000 wave 17 slot2",
          "8.94 @9000 wave 17 slot1", "9.94 @10000 wave 1 slot0"}},
        {0, true, {"7 wave 17 slot3", "8 wave 17 slot2", "9 wave 17 slot1", "10 wave 1 slot0"}},
    };
    for (const Case &c : cases) {
        CueRun run(10, c.secOpt, namedWaveSlots());
        run.devices.leadMs = 60;
        run.devices.refuseAhead = c.refuse;
        QStringList heard;
        int earlyWakes = 0;
        for (int second = 1; second <= 10; ++second) {
            const qint64 boundary = second * 1000;
            if (run.loop.armedMs() < 1000 - 50) {
                ++earlyWakes;
                run.clock.set(boundary - 60);
                run.loop.pass();
                for (const QString &entry : run.devices.log)
                    heard << QStringLiteral("%1.94 %2").arg(second - 1).arg(entry);
                run.devices.log.clear();
            }
            run.clock.set(boundary);
            run.loop.pass();
            for (const QString &entry : run.devices.log)
                heard << QStringLiteral("%1 %2").arg(second).arg(entry);
            run.devices.log.clear();
        }
        run.loop.end();
        EXPECT_EQ(heard, c.expected) << "lead time " << c.secOpt << (c.refuse ? ", refused" : "");
        EXPECT_EQ(earlyWakes, c.secOpt == 5 ? 5 : 4) << "lead time " << c.secOpt;
    }
}

// A MIDI cue handed over ahead sends all four commands on its boundary; the run's end before it
// withdraws it.
TEST(CuePlayerRun, AMidiCueAheadIsPlacedWholeAndWithdrawnByAnEndBeforeIt)
{
    CueSlotTable table;
    table.soundKind[3] = Midi;
    table.soundFile[3] = "/s/m.mid";
    CueRun run(10, 0, table);
    run.devices.leadMs = 60;
    for (qint64 ms = 1000; ms <= 6000; ms += 1000) {
        run.clock.set(ms);
        run.loop.pass();
    }
    run.clock.set(6940);
    run.loop.pass();
    run.clock.set(6950);
    run.state.flagTimer = false;
    run.loop.end();
    EXPECT_EQ(run.devices.log,
              QStringList({"@7000 stop midifile", "@7000 close midifile", "@7000 open /s/m.mid",
                           "@7000 play midifile", "withdraw 7000"}));
}

TEST(CuePlayerDispatch, EachKindSendsItsCommands)
{
    const QString odd = QStringLiteral("/home/u/音 \"q\" it's.mid");
    struct Case
    {
        int slot;
        qint16 kind;
        QString file;
        QStringList expected;
    };
    const Case cases[] = {
        {3, Beep, QString(), {"beep"}},
        {0, Wave, "/s/a.wav", {"wave 1 /s/a.wav"}},
        {1, Wave, "/s/b.wav", {"wave 17 /s/b.wav"}},
        {4, Wave, "/s/c.wav", {"wave 17 /s/c.wav"}},
        {2, Midi, odd, {"stop midifile", "close midifile", "open " + odd, "play midifile"}},
        {0,
         Midi,
         "/s/m.mid",
         {"stop midifile", "close midifile", "open /s/m.mid", "play midifile"}},
        {1, 3, "/s/x.wav", {}},
        {1, -1, "/s/x.wav", {}},
    };
    for (const Case &c : cases) {
        TimerState state;
        CueSlotTable table;
        table.soundKind[size_t(c.slot)] = c.kind;
        table.soundFile[size_t(c.slot)] = c.file;
        RecordingSoundDevices devices;
        CuePlayer(state, table, devices).playSlot(c.slot);
        EXPECT_EQ(devices.log, c.expected) << "slot " << c.slot << " kind " << c.kind;
    }
}

TEST(CuePlayerDispatch, ReadsTheTableAtEachCue)
{
    TimerState state;
    state.intervalSec = 10;
    CueSlotTable table;
    table.soundKind[0] = Midi;
    table.soundFile[0] = "/s/first.mid";
    table.soundKind[1] = Midi;
    table.soundFile[1] = "/s/second.mid";
    RecordingSoundDevices devices;
    CuePlayer player(state, table, devices);

    // Slot 0 at the interval's end, then slot 1 of the next interval stops it and opens its own.
    player.PlayCount(0);
    table.soundFile[0] = "/s/changed.mid";
    player.PlayCount(9);
    player.PlayCount(0);
    const QStringList cue = {"stop midifile", "close midifile"};
    const QStringList expected = cue + QStringList{"open /s/first.mid", "play midifile"} + cue +
                                 QStringList{"open /s/second.mid", "play midifile"} + cue +
                                 QStringList{"open /s/changed.mid", "play midifile"};
    EXPECT_EQ(devices.log, expected);
}

TEST(CuePlayerDispatch, SlotsOutsideTheTablePlayNothing)
{
    TimerState state;
    CueSlotTable table;
    RecordingSoundDevices devices;
    CuePlayer player(state, table, devices);
    player.playSlot(-1);
    player.playSlot(cueSlotCount);
    EXPECT_TRUE(devices.log.isEmpty());
}

} // namespace

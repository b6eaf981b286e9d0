/*
 * Holds the window's captions, menu labels and Japanese messages as inline constants, so every
 * source file that includes them shares one object for each text. In the menu labels, & marks the
 * access key and is not shown itself.
 */
#pragma once

#include <QString>
#include <QStringList>

// Every text the main window shows, in one place, exactly as the user sees it.
namespace MainWindowTexts {

inline const QString caption = QStringLiteral("Zenrik ver.1.20");
inline const QString timeLabel = QStringLiteral("TIME :");
inline const QString intervalLabel = QStringLiteral("Interval :");
inline const QString start = QStringLiteral("START");
inline const QString stop = QStringLiteral("STOP");
inline const QString option = QStringLiteral("<< OPTION");
inline const QString startTime = QStringLiteral("00:00:00");

inline const QString menuTimer = QStringLiteral("&Timer");
inline const QString menuTimerStart = QStringLiteral("&Start");
// Without an &, the item has no access key once a run has renamed it; the same holds for Stop.
inline const QString menuTimerStartAgain = QStringLiteral("Start"); // after the first run
inline const QString menuTimerStop = QStringLiteral("Stop");
inline const QString menuTimerOpen = QStringLiteral("&Open");
inline const QString menuTimerSave = QStringLiteral("&Save");
inline const QString menuTimerExit = QStringLiteral("E&xit");
inline const QString menuOption = QStringLiteral("&Option");
inline const QString menuOptionOption = QStringLiteral("&Option");
inline const QString menuOptionProgress = QStringLiteral("&Progress bar");
inline const QString progressNone = QStringLiteral("NONE");
inline const QString progressFull = QStringLiteral("&Full");
inline const QString progressHalf = QStringLiteral("1/&2");
inline const QString progressQuarter = QStringLiteral("1/&4");
inline const QString menuHelp = QStringLiteral("&Help");
inline const QString menuHelpHelp = QStringLiteral("&Help");
inline const QString menuHelpAbout = QStringLiteral("&About");

inline const QString helpTitle = QStringLiteral("HELP (Zenrik)");
inline const QString helpText =
    QStringList{
        QStringLiteral("・「TIME:」にはタイマーを開始してからの時間を示します。"),
        QStringLiteral("・「Interval」の単位は「秒」です。"),
        QStringLiteral("・タイマーの開始はSTARTボタンを押してください。"),
        QStringLiteral("\u3000また、タイマーを止めるときはSTOPボタンを押してください。"),
    }
        .join(QStringLiteral("\r\n"));

inline const QString stopTitle = QStringLiteral("Stop?");
// Asks whether it is all right to stop.
inline const QString stopQuestion = QStringLiteral("止めてもいいですか？");

inline const QString noAudioTitle = QStringLiteral("Zenrik");
// Says that the audio output cannot be opened, so the timer's sounds will not play.
inline const QString noAudioText =
    QStringLiteral("音声出力を開けないため、タイマーの音は鳴りません。");

} // namespace MainWindowTexts

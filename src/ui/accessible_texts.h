#pragma once

#include <QString>

// What a screen reader says about the controls beyond their names: the descriptions, in the
// program's language, of the controls whose name alone does not tell a listener what they do,
// and the names of the few controls that show no text at all.
namespace AccessibleTexts {

inline const QString elapsedTime =
    QStringLiteral("タイマーを開始してからの経過時間です（時:分:秒）。");
inline const QString interval = QStringLiteral("合図を繰り返す間隔の秒数です（3〜65535 秒）。");
inline const QString intervalSpin =
    QStringLiteral("間隔の秒数を 1 秒ずつ増やしたり減らしたりします。");
inline const QString closeOptions = QStringLiteral("サウンドオプションを閉じます。");
inline const QString soundOptions = QStringLiteral(
    "5 つの合図のそれぞれに、ビープ音、Wave ファイル、MIDI ファイルのどれを鳴らすかを選びます。");

// The lead-time entry at the top of the last column shows no label of its own.
inline const QString leadTimeName = QStringLiteral("予告の秒数");
inline const QString leadTime =
    QStringLiteral("間隔の終わりの何秒前に予告の音を鳴らすかです（4 秒以上で鳴ります）。");
inline const QString leadTimeSpin =
    QStringLiteral("予告の秒数を 1 秒ずつ増やしたり減らしたりします。");

// When each cue slot sounds, slot by slot.
inline const QString slotWhen[5] = {
    QStringLiteral("間隔の終わりに鳴る音"),
    QStringLiteral("間隔の終わりの 1 秒前に鳴る音"),
    QStringLiteral("間隔の終わりの 2 秒前に鳴る音"),
    QStringLiteral("間隔の終わりの 3 秒前に鳴る音"),
    QStringLiteral("予告の秒数だけ間隔の終わりより前に鳴る予告の音"),
};
// What each row of the option grid plays.
inline const QString kindWhat[3] = {
    QStringLiteral("ビープ音"),
    QStringLiteral("Wave ファイル（選ぶとファイルを開く画面が出ます）"),
    QStringLiteral("MIDI ファイル（選ぶとファイルを開く画面が出ます）"),
};
// %1 when the slot sounds, %2 the kind.
inline const QString optionButton = QStringLiteral("%1: %2。");
// %1 the file.
inline const QString chosenFile = QStringLiteral("選んだファイル: %1");

inline const QString progressWindow = QStringLiteral(
    "タイマーの進み具合です。右クリック、文字のキー、ベルのクリックでメインウィンドウに戻ります。");
inline const QString dialName = QStringLiteral("進み具合");
inline const QString dialDescription = QStringLiteral("いまの間隔の中で経過した秒数です。");
// %1 the seconds into the interval, %2 the interval.
inline const QString dialValue = QStringLiteral("%1 / %2 秒");
inline const QString bellName = QStringLiteral("ベル");
inline const QString bellDescription = QStringLiteral("クリックするとメインウィンドウに戻ります。");
// The bell picture of the splash and the About box.
inline const QString bellImage = QStringLiteral("ベルの絵");
// The icons of the message boxes, by kind.
inline const QString questionIcon = QStringLiteral("質問");
inline const QString informationIcon = QStringLiteral("情報");
inline const QString warningIcon = QStringLiteral("警告");

} // namespace AccessibleTexts

/*
 * Supplies the dialog filters and the message texts, as constants or as small functions that work
 * a path, a slot number or a reason into them. ParameterSetCommands picks the one for each outcome
 * and hands the finished text to a dialog or message box, with paths already in native form.
 */
#pragma once

#include <QString>

// Every text of Timer->Open and Timer->Save, in one place, exactly as the user sees it.
namespace ParameterSetTexts {

inline const QString openFilter =
    QStringLiteral("Zenrikﾊﾟﾗﾒｰﾀﾌｧｲﾙ(*.zrk)|*.zrk|すべてのﾌｧｲﾙ(*.*)|*.*");
inline const QString saveFilter = QStringLiteral("Zenrikﾊﾟﾗﾒｰﾀﾌｧｲﾙ(*.zrk)");
inline const QString initialName = QStringLiteral("*.zrk");

inline const QString boxTitle = QStringLiteral("Zenrik");

// Lines are joined by CR LF, as in every message of the program.
inline QString openFailed(const QString &path, const QString &reason)
{
    return QStringLiteral("パラメータファイルを開けませんでした。\r\n") + path +
           QStringLiteral("\r\n") + reason;
}
inline QString saveFailed(const QString &path, const QString &reason)
{
    return QStringLiteral("パラメータファイルを保存できませんでした。\r\n") + path +
           QStringLiteral("\r\n") + reason;
}
inline QString replaceQuestion(const QString &path)
{
    return path + QStringLiteral("\r\nこのファイルは既にあります。上書きしますか？");
}

// Must stay above the constants that append it: their initialisers read it, and they are set up in
// order of definition.
inline const QString breaksLine =
    QStringLiteral("にタブ文字または改行文字 (CR) が含まれているため、保存できません。");
inline QString soundFileBreaksLine(int slot)
{
    return QStringLiteral("Count %1 のサウンドファイル名").arg(slot) + breaksLine;
}
inline const QString leadTimeBreaksLine = QStringLiteral("Count 4 の秒数") + breaksLine;
inline const QString intervalBreaksLine = QStringLiteral("Interval の秒数") + breaksLine;
inline const QString storeFull =
    QStringLiteral("開いたパラメータファイルにはセクションが 8 個あるため、SOUND または PROGRESS "
                   "の設定を書き込む場所がありません。保存できません。");

inline const QString soundFilesLost =
    QStringLiteral("次のサウンドファイルは使えないため、Beep にしました。");
inline QString soundFileLost(int slot, const QString &file, const QString &reason)
{
    // File and reason go in with one arg call, so a path that holds %3 keeps it instead of taking
    // the reason there.
    return QStringLiteral("Count %1: %2 (%3)").arg(slot).arg(file, reason);
}

} // namespace ParameterSetTexts

/*
 * Picks a fixed Japanese sentence for each IniStatus constant in one switch and keeps no state.
 */
#include "params/ini_status.h"

QString iniStatusReason(qint16 status)
{
    switch (status) {
    case IniStatus::Ok:
        return QStringLiteral("正常に終了しました。");
    case IniStatus::NoNonEmptyLine:
        return QStringLiteral("ファイルに設定が 1 行もありません。");
    case IniStatus::NinthSection:
        // The 8 is written into the text, while ReadIniFile takes its limit from the size of the
        // store; change both together.
        return QStringLiteral("セクションが 8 個を超えています。");
    case IniStatus::FileNotFound:
        return QStringLiteral("ファイルが見つかりません。");
    case IniStatus::DeviceIoError:
        return QStringLiteral("ディスクの読み書きでエラーが発生しました。");
    case IniStatus::DiskFull:
        return QStringLiteral("ディスクの空き領域が足りません。");
    case IniStatus::PermissionDenied:
        return QStringLiteral("このファイルまたはフォルダーにアクセスする権限がありません。");
    case IniStatus::PathFileAccessError:
        return QStringLiteral("通常のファイルではないか、ファイル名が正しくありません。");
    case IniStatus::PathNotFound:
        return QStringLiteral("フォルダーが見つかりません。");
    case IniStatus::TextNotInCodePage:
        return QStringLiteral("シフト JIS で保存できない文字が含まれています。");
    case IniStatus::FileTooLarge:
        return QStringLiteral("ファイルが大きすぎます。パラメータファイルではありません。");
    case IniStatus::ReadOnlyFile:
        return QStringLiteral("ファイルが読み取り専用です。");
    case IniStatus::ReadOnlyFileSystem:
        return QStringLiteral("ディスクが読み取り専用です。");
    // A status without a case of its own still gives a usable message that carries its number, so
    // 7 ends in "(番号 7)。". A newly added constant lands here until it gets a case.
    default:
        return QStringLiteral("エラーが発生しました (番号 %1)。").arg(status);
    }
}

/*
 * Runs a list of failure statuses through iniStatusReason and checks that each text holds
 * Japanese, ends in the Japanese full stop and repeats no earlier text in the list.
 */
#include "params/ini_status.h"

#include <QSet>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Open and Save show these reasons, so each failure needs its own and an unknown number is named.
TEST(IniStatusReason, EachStatusHasItsOwnJapaneseReason)
{
    const qint16 statuses[] = {
        IniStatus::NoNonEmptyLine,      IniStatus::NinthSection, IniStatus::FileNotFound,
        IniStatus::DeviceIoError,       IniStatus::DiskFull,     IniStatus::PermissionDenied,
        IniStatus::PathFileAccessError, IniStatus::PathNotFound, IniStatus::TextNotInCodePage,
        IniStatus::FileTooLarge,        IniStatus::ReadOnlyFile, IniStatus::ReadOnlyFileSystem,
    };
    QSet<QString> seen;
    for (const qint16 status : statuses) {
        const QString reason = iniStatusReason(status);
        // Hiragana and katakana lie in U+3040 to U+30FF and the common kanji in U+4E00 to U+9FFF.
        // One such character is enough, so a reason may also hold Latin letters or digits.
        const bool japanese = std::any_of(reason.begin(), reason.end(), [](QChar c) {
            return (c >= u'\u3040' && c <= u'\u30ff') || (c >= u'\u4e00' && c <= u'\u9fff');
        });
        EXPECT_TRUE(japanese && reason.endsWith(u'。')) << status << " " << reason.toStdString();
        EXPECT_FALSE(seen.contains(reason)) << status << " " << reason.toStdString();
        seen.insert(reason);
    }
    EXPECT_TRUE(iniStatusReason(123).contains("123"));
}

} // namespace

#include "params/cp932.h"
#include "store_text.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// Builds text from raw UTF-16 units, so a case can hold lone surrogates, which valid UTF-8 cannot
// express.
QString units(std::initializer_list<char16_t> code)
{
    return QString(reinterpret_cast<const QChar *>(code.begin()), qsizetype(code.size()));
}

TEST(Cp932, TableIsAvailable)
{
    ASSERT_TRUE(Cp932::isAvailable()) << "Qt has no CP932 converter (built without ICU?)";
}

// No byte sequence of the code page decodes to a stand-in except through a byte that is not a
// character, so a stand-in in a read text always means "this byte".
TEST(Cp932, OnlyBytesThatAreNotCharactersBecomeStandIns)
{
    int standIns = 0;
    for (int lead = 0; lead < 0x100; ++lead) {
        for (int trail = 0x00; trail < 0x100; ++trail) {
            const char bytes[2] = {char(lead), char(trail)};
            const QString text = Cp932::decode(QByteArrayView(bytes, 2));
            for (const QChar c : text) {
                if (c.isSurrogate()) {
                    ASSERT_GE(c.unicode(), Cp932::kStandInBase);
                    ASSERT_LE(c.unicode(), Cp932::kStandInBase + 0xFF);
                    ++standIns;
                }
            }
            ASSERT_EQ(Cp932::encode(text), QByteArray(bytes, 2))
                << QByteArray(bytes, 2).toHex().toStdString();
        }
    }
    EXPECT_GT(standIns, 0);
    EXPECT_EQ(Cp932::decode("\x81\x40\x88\x9f\xfa\x40\xf0\x40"),
              QString::fromUtf8("\u3000亜ⅰ\ue000"));
    EXPECT_EQ(Cp932::decode("\x81"), QString(QChar(u'\xdc81')));
    EXPECT_EQ(Cp932::decode("\x85\x40"), units({u'\xdc85', u'\xdc40'}));
}

TEST(Cp932, EncodeRefusesWhatWouldNotReadBack)
{
    // DC81 DC40, for example, would be written as 81 40, which reads back as U+3000.
    struct
    {
        const char *what;
        QString text;
    } const cases[] = {
        {"emoji with a low surrogate in the stand-in range", QString::fromUtf8("💀")},
        {"lone high surrogate", QString(QChar(u'\xd83d'))},
        {"high surrogate before a stand-in", units({u'\xd83d', u'\xdc80'})},
        {"stand-ins that make a character", units({u'\xdc81', u'\xdc40'})},
        {"stand-in lead before a trail character", units({u'\xdc88', u'A'})},
        {"yen sign, which the table would write as a backslash", QString::fromUtf8("¥")},
        {"replacement character", QString(QChar(u'\xfffd'))},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Cp932::encode(c.text), std::nullopt) << c.what;
    EXPECT_EQ(Cp932::encode(units({u'\xdc88', u'\r'})), QByteArray("\x88\r"));
}

} // namespace

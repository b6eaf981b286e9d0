#include "params/cp932.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <vector>

namespace Cp932 {
namespace {

constexpr char16_t kNoChar = 0xFFFF; // U+FFFF is a noncharacter, never a mapping
constexpr quint16 kNoCode = 0xFFFF;  // 0xFF is not a lead byte, so 0xFFFF is never a code

bool isLead(uchar b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
bool isTrail(uchar b)
{
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

// Both directions of the code page, built once from the platform's converter.
struct Tables
{
    std::vector<char16_t> single = std::vector<char16_t>(0x100, kNoChar);
    std::vector<char16_t> pair = std::vector<char16_t>(0x10000, kNoChar); // lead << 8 | trail
    std::vector<quint16> code = std::vector<quint16>(0x10000, kNoCode);   // UTF-16 unit -> code
    bool available = false;

    Tables()
    {
        // ASCII is filled in before the converter is looked for, so it works even when the early
        // return below leaves the rest empty.
        for (char16_t b = 0; b < 0x80; ++b) {
            single[b] = b;
            code[b] = b;
        }
        QStringDecoder decoder("CP932", QStringConverter::Flag::Stateless);
        QStringEncoder encoder("CP932", QStringConverter::Flag::Stateless);
        available = decoder.isValid() && encoder.isValid();
        if (!available)
            return;
        // Accepts a unit only if it gives one UTF-16 unit outside ASCII that encodes back to the
        // same bytes and has no code yet. Each character thus has a single code, which the round
        // trip relies on.
        auto tryUnit = [&](const QByteArray &unit) -> char16_t {
            const QString text = decoder.decode(unit);
            if (text.size() != 1)
                return kNoChar;
            const char16_t c = text.front().unicode();
            if (c < 0x80 || c == 0xFFFD || QChar::isSurrogate(c) || c == kNoChar)
                return kNoChar;
            if (QByteArray(encoder.encode(text)) != unit || code[c] != kNoCode)
                return kNoChar;
            return c;
        };
        for (int b = 0x80; b < 0x100; ++b) {
            if (isLead(uchar(b)))
                continue;
            const char16_t c = tryUnit(QByteArray(1, char(b)));
            if (c != kNoChar) {
                single[b] = c;
                code[c] = quint16(b);
            }
        }
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!isLead(uchar(lead)))
                continue;
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                if (!isTrail(uchar(trail)))
                    continue;
                const char unit[2] = {char(lead), char(trail)};
                const char16_t c = tryUnit(QByteArray(unit, 2));
                if (c != kNoChar) {
                    pair[lead << 8 | trail] = c;
                    code[c] = quint16(lead << 8 | trail);
                }
            }
        }
    }
};

const Tables &tables()
{
    // Built on the first call; C++ makes this initialisation run once even when threads race for
    // it.
    static const Tables instance;
    return instance;
}

} // namespace

bool isAvailable()
{
    return tables().available;
}

QString decode(QByteArrayView bytes)
{
    const Tables &t = tables();
    QString text;
    text.reserve(bytes.size());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const uchar b = uchar(bytes[i]);
        // A lead byte at the end, or before a byte that cannot be a trail, is taken alone: 81 0D
        // gives U+DC81 and then a normal CR, so the line end survives.
        if (isLead(b) && i + 1 < n && isTrail(uchar(bytes[i + 1]))) {
            const uchar trail = uchar(bytes[i + 1]);
            const char16_t c = t.pair[b << 8 | trail];
            if (c != kNoChar) {
                text.append(QChar(c));
            } else {
                text.append(QChar(char16_t(kStandInBase + b)));
                text.append(QChar(char16_t(kStandInBase + trail)));
            }
            i += 2;
            continue;
        }
        const char16_t c = t.single[b];
        text.append(QChar(c != kNoChar ? c : char16_t(kStandInBase + b)));
        ++i;
    }
    return text;
}

std::optional<QByteArray> encode(QStringView text)
{
    const Tables &t = tables();
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        // Must come before the table lookup, since surrogates have no entry in `code` and would be
        // refused.
        if (c >= kStandInBase && c <= kStandInBase + 0xFF) {
            bytes.append(char(c - kStandInBase));
            continue;
        }
        const quint16 code = t.code[c];
        if (code == kNoCode)
            return std::nullopt;
        if (code > 0xFF)
            bytes.append(char(code >> 8));
        bytes.append(char(code & 0xFF));
    }
    if (decode(bytes) != text)
        return std::nullopt;
    return bytes;
}

} // namespace Cp932

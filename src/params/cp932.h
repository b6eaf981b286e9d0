#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

// Code page 932 for the parameter files, lossless in both directions.
//
// Parameter files come from Windows, where they were written in code page 932. Opening and saving
// one must never change a byte that the program does not own, so a byte that is not a character of
// the code page is not replaced by U+FFFD: it becomes a stand-in character, U+DC00 + the byte
// (a lone low surrogate, in the manner of Python's surrogate escapes), and `encode` turns the
// stand-in back into that byte.
//
// Why the stand-ins are safe: code page 932 holds only characters of the Basic Multilingual Plane
// that are not surrogates, so no valid byte sequence decodes to U+DC00..U+DCFF. `encode` treats
// only such a lone low surrogate as a stand-in; the low half of a real surrogate pair (an emoji
// such as U+1F480 is D83D DC80) never is, because its high half already fails. `encode` also
// decodes its own output and refuses it unless that gives back exactly the text it was given, so
// stand-ins put together in a way that would read back as something else are refused as well.
//
// The mapping is the one of ICU's "CP932" table with two corrections, so that it is the code page
// as Windows has it: bytes 0x00..0x7F are ASCII (ICU's table swaps the controls 0x1A, 0x1C and
// 0x7F), and a double-byte code is a character only when the table also encodes that character
// back to the same code. The duplicates of the NEC and IBM extensions (0xED40 and 0xFA5C are both
// U+7E8A, and the encoder picks 0xFA5C) and the unassigned codes therefore decode to two
// stand-ins, which keeps them byte for byte.
namespace Cp932 {

// The first of the 256 stand-in characters; byte b stands in as kStandInBase + b.
inline constexpr char16_t kStandInBase = 0xDC00;

// Whether the code page's table was found (Qt built with ICU). Without it only ASCII is decoded
// and every other byte becomes a stand-in, which still keeps files byte for byte.
bool isAvailable();

// The text of the bytes; bytes that are not characters of the code page become stand-ins.
QString decode(QByteArrayView bytes);

// The bytes of the text, or nothing when the code page cannot hold one of its characters.
std::optional<QByteArray> encode(QStringView text);

} // namespace Cp932

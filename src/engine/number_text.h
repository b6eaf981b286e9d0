#pragma once

#include <QStringView>
#include <optional>

// The one rule that turns entry and parameter texts into numbers.
//
// Numeric: blanks around allowed, an optional sign, digits with an optional fraction ("3.5", ".5",
// "5."), an optional exponent ("2.5e1"). Nothing else: no thousands separators, no hexadecimal,
// not empty.

// The value of a numeric text, or nothing when the text is not numeric.
std::optional<double> numericValue(QStringView text);

// v rounded to the nearest whole number, halves to the even neighbour.
double nearestEven(double v);

// The numeric text rounded to a whole number (halves to even), or nothing when it is not numeric.
// Callers check the range they need; a value outside it is out of range, never wrapped.
std::optional<double> wholeValue(QStringView text);

// The longest beginning of the text that reads as a decimal number, rounded (halves to even);
// 0 when there is none. Used only where a text is read leniently (the lead time at load).
double leadingWholeValue(QStringView text);

#include "number_text.h"

#include <QString>

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Length of the longest beginning of s (after leading blanks, which are counted) that reads as a
// decimal number, or 0 when none does.
qsizetype numberPrefix(QStringView s)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n && isBlank(s[i]))
        ++i;
    if (i < n && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && isDigit(s[i])) {
        ++i;
        ++digits;
    }
    if (i < n && s[i] == u'.') {
        qsizetype j = i + 1;
        qsizetype frac = 0;
        while (j < n && isDigit(s[j])) {
            ++j;
            ++frac;
        }
        if (digits + frac > 0) {
            i = j;
            digits += frac;
        }
    }
    if (digits == 0)
        return 0;
    qsizetype end = i;
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < n && (s[j] == u'+' || s[j] == u'-'))
            ++j;
        qsizetype expDigits = 0;
        while (j < n && isDigit(s[j])) {
            ++j;
            ++expDigits;
        }
        if (expDigits > 0)
            end = j;
    }
    return end;
}

double toDouble(QStringView s)
{
    // from_chars ignores the locale: the decimal point is always ".". It takes no "+" sign.
    std::string text = s.toString().trimmed().toStdString();
    if (!text.empty() && text.front() == '+')
        text.erase(0, 1);
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond a double: a negative exponent means too small (zero), else too large.
        const auto e = text.find_first_of("eE");
        if (e != std::string::npos && e + 1 < text.size() && text[e + 1] == '-')
            return 0;
        return text.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    }
    return v;
}

} // namespace

std::optional<double> numericValue(QStringView text)
{
    const qsizetype len = numberPrefix(text);
    if (len == 0)
        return std::nullopt;
    for (qsizetype i = len; i < text.size(); ++i) {
        if (!isBlank(text[i]))
            return std::nullopt;
    }
    return toDouble(text.first(len));
}

double nearestEven(double v)
{
    // nearbyint rounds in the current rounding mode, which is round-to-nearest-even by default.
    return std::nearbyint(v);
}

std::optional<double> wholeValue(QStringView text)
{
    const auto v = numericValue(text);
    if (!v)
        return std::nullopt;
    return nearestEven(*v);
}

double leadingWholeValue(QStringView text)
{
    const qsizetype len = numberPrefix(text);
    if (len == 0)
        return 0;
    return nearestEven(toDouble(text.first(len)));
}

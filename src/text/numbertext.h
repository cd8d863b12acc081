#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace ta::text {

// Integer texts: optional leading blanks, an optional sign, then decimal digits
// or hex digits after "$", "x", "X", "0x" or "0X", nothing after the digits.
// Hex takes at most 8 digits (16 for 64-bit) and wraps as two's complement.
std::optional<std::int32_t> tryIntegerText(const QString &text);
std::optional<std::int64_t> tryInteger64Text(const QString &text);
// The same, throwing TextError("'%s' is not a valid integer value").
std::int32_t integerText(const QString &text);
std::int64_t integer64Text(const QString &text);

// A Boolean text: a number (true when not zero), or "True"/"False" in any case.
// Throws TextError("'%s' is not a valid boolean value").
bool booleanText(const QString &text);

QString invalidIntegerMessage(const QString &text);

} // namespace ta::text

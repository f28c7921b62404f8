// Decimal numbers as a person types them and as C source writes them,
// whatever the locale the process runs in: Qt takes the locale from the
// desktop, and on a desktop in German the C library's strtod and printf
// read and write a decimal comma. These helpers never consult the locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// A decimal number with a point or a comma as its decimal separator
// ("7.3728", "7,3728", "8", "8.", ".5"), blanks around it allowed; no sign,
// no exponent, no digit grouping. Nothing when text is anything else.
std::optional<double> ReadDecimal(std::string_view text);

// value in fixed notation with digits decimals and a point ("0.2", "-7.0").
std::string FixedText(double value, int digits);

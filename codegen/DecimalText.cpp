#include "codegen/DecimalText.h"

#include <charconv>

std::optional<double> ReadDecimal(std::string_view text)
{
    const size_t b = text.find_first_not_of(" \t");
    if (b == std::string_view::npos)
        return std::nullopt;
    text = text.substr(b, text.find_last_not_of(" \t") - b + 1);
    std::string c; // the number with a point
    bool separator = false, digit = false;
    for (char ch : text) {
        if (ch >= '0' && ch <= '9') {
            digit = true;
            c += ch;
        } else if ((ch == '.' || ch == ',') && !separator) {
            separator = true;
            c += '.';
        } else {
            return std::nullopt;
        }
    }
    if (!digit)
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(c.data(), c.data() + c.size(), value, std::chars_format::fixed);
    if (ec != std::errc() || end != c.data() + c.size())
        return std::nullopt;
    return value;
}

std::string FixedText(double value, int digits)
{
    char buf[400]; // the largest double in fixed notation, with its decimals
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

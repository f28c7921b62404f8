#include "app/support/TestPatterns.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include "core/image/Hexlist2.h"

TTestBytes::TTestBytes() : FEngine(std::random_device{}()) {}

uint8_t TTestBytes::Next()
{
    uint8_t value = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 254)(FEngine));
    return value == 0 ? 0xA5 : value;
}

void TTestBytes::Fill(THexList& image, int64_t count)
{
    int n = static_cast<int>(std::clamp<int64_t>(count, 0, image.Size()));
    for (int a = 0; a < n; ++a)
        image.SetValue(a, Next());
}

void TTestBytes::FillAll(THexList& image)
{
    Fill(image, image.Size());
}

int PagedTestPattern(THexList& image, int pageSize, int flashSize)
{
    if (pageSize <= 0)
        return 0;
    const int64_t pages = flashSize / pageSize;
    const int64_t size = image.Size();
    for (int64_t i = 0; i < pages; ++i) {
        const int64_t first = i * pageSize + i;
        const int64_t second = i * pageSize + (pageSize - 1) - i;
        if (first < 0 || first >= size || second < 0 || second >= size)
            return static_cast<int>(i);
        uint8_t mark = static_cast<uint8_t>(~(i + 1)) & 0xDF;
        if (i % 2 == 1)
            mark |= 0x80;
        image.SetValue(static_cast<int>(first), static_cast<uint8_t>(i));
        image.SetValue(static_cast<int>(second), mark);
    }
    return static_cast<int>(pages);
}

int64_t FillByteCount(int64_t entered, int pageSize, int flashSize)
{
    // |entered| < 2^31 and pageSize < 2^31: the product fits in 64 bits.
    int64_t count = pageSize > 0 ? entered * pageSize : entered;
    return std::clamp<int64_t>(count, 0, std::max(flashSize, 0));
}

std::optional<int64_t> ParseDecimal(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t");
    if (begin == std::string::npos)
        return std::nullopt;
    const char* first = text.data() + begin;
    const char* last = text.data() + end + 1;
    if (*first == '+') {
        ++first;
        if (first != last && *first == '-')
            return std::nullopt;
    }
    int64_t value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value, 10);
    if (ec != std::errc() || ptr != last || first == last)
        return std::nullopt;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return value;
}

int InvalidBytes(const THexList& image)
{
    const auto& status = image.Status();
    return static_cast<int>(std::count(status.begin(), status.end(), TProgStatus(ps_failed)));
}

// The test images of the Support menu, without a window: random test bytes,
// the paged pattern and the size of a fill.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>

class THexList;

// Random test bytes: 0..254 from the generator, 0 replaced by 0xA5, so a
// test byte is never 0x00 nor 0xFF.
class TTestBytes {
public:
    TTestBytes();
    explicit TTestBytes(uint32_t seed) : FEngine(seed) {}
    uint8_t Next();
    // Addresses 0 .. count-1 of the image (count limited to its size).
    void Fill(THexList& image, int64_t count);
    void FillAll(THexList& image);

private:
    std::minstd_rand FEngine;
};

// The paged pattern in the Flash image: with P the page size and N =
// flashSize div P, page i gets i at address i*P + i and ((not (i+1)) and
// 0xDF), with bit 7 set when i is odd, at address i*P + P-1-i (both the low
// eight bits). The generation stops at the first address outside the image,
// so nothing is ever written outside it. Returns the number of pages done.
int PagedTestPattern(THexList& image, int pageSize, int flashSize);

// The byte count of a fill: the entered number, times the page size when the
// device has one, computed in 64 bits and limited to 0 .. flashSize.
int64_t FillByteCount(int64_t entered, int pageSize, int flashSize);

// A decimal integer (optional sign, blanks around it allowed) in the 32-bit
// range; none for any other text.
std::optional<int64_t> ParseDecimal(const std::string& text);

// How many bytes of the image have the status ps_failed and nothing else.
int InvalidBytes(const THexList& image);

// The text of an image file: the writers of every text form put their
// records straight into a buffer, character by character through a pointer,
// with hex pairs from a table. A save hands the buffer on in pieces as it
// fills, so that no text is ever held whole. The hex numbers that the
// readers' and writers' messages quote are written here too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace hextext {

// The upper-case hex digit of every value 0 .. 15.
inline constexpr char HexDigits[] = "0123456789ABCDEF";

// The two upper-case hex digits of every byte value.
struct PairTable {
    char Digits[512];
    constexpr PairTable() : Digits()
    {
        for (int b = 0; b < 256; ++b) {
            Digits[2 * b] = HexDigits[b >> 4];
            Digits[2 * b + 1] = HexDigits[b & 15];
        }
    }
};
inline constexpr PairTable Pairs;

// The byte as two hex digits at p; returns the position after them.
inline char* PutPair(char* p, uint8_t b)
{
    std::memcpy(p, &Pairs.Digits[2 * b], 2);
    return p + 2;
}

// v in upper-case hex digits, at least `digits` of them (a larger value
// simply gets more).
inline char* PutHex(char* p, uint64_t v, int digits)
{
    int n = 1;
    while (n < 16 && (v >> (4 * n)) != 0)
        ++n;
    if (n < digits)
        n = digits;
    for (int i = n - 1; i >= 0; --i, v >>= 4)
        p[i] = HexDigits[v & 15];
    return p + n;
}

// v as a string of upper-case hex digits, at least `digits` (up to 16) of
// them, as messages quote addresses and checksums.
inline std::string Hex(uint64_t v, int digits)
{
    char text[16];
    return std::string(text, PutHex(text, v, digits < 16 ? digits : 16));
}

// Hex with "0x" in front.
inline std::string Hex0x(uint64_t v, int digits = 2)
{
    return "0x" + Hex(v, digits);
}

// count bytes as hex pairs; adds each byte to sum.
inline char* PutBytes(char* p, const uint8_t* bytes, int count, unsigned& sum)
{
    for (int i = 0; i < count; ++i) {
        sum += bytes[i];
        p = PutPair(p, bytes[i]);
    }
    return p;
}

inline char* PutText(char* p, std::string_view s)
{
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

// Every line of an image file ends with CR LF.
inline char* PutLineEnd(char* p)
{
    p[0] = '\r';
    p[1] = '\n';
    return p + 2;
}

// The sum of the values of v's hex digits (what the Tektronix checksums add).
inline unsigned DigitSum(uint64_t v)
{
    unsigned sum = 0;
    for (; v != 0; v >>= 4)
        sum += static_cast<unsigned>(v & 15);
    return sum;
}

// The sum of the values of the hex digits of count bytes (the Tektronix
// checksums of a record's data, and of its address and count).
inline unsigned DigitSum(const uint8_t* bytes, size_t count)
{
    unsigned sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += (bytes[i] >> 4) + (bytes[i] & 15u);
    return sum;
}

} // namespace hextext

// The text as it is written: a writer asks for room for a record (Room),
// writes it through the pointer and hands back where it ended (Advance).
// Room is one comparison while the buffer has room. Without a sink the
// buffer grows and keeps the whole text (Text); with one, the buffer keeps
// its size and what it holds goes to the sink whenever a record would not
// fit, and at Flush: the text goes on in pieces of at most the buffer's size.
class TTextEncoder {
public:
    using TSink = std::function<void(std::string_view piece)>;
    // The buffer of an encoder with a sink: large enough that the pieces
    // cost little to hand on, small enough to stay in the processor's cache.
    static constexpr size_t PieceChars = 64 * 1024;

    TTextEncoder() = default;
    explicit TTextEncoder(TSink sink, size_t pieceChars = PieceChars) : FSink(std::move(sink)) { Grow(pieceChars); }
    TTextEncoder(TTextEncoder&&) noexcept = default;
    TTextEncoder& operator=(TTextEncoder&&) noexcept = default;

    // Makes room for n characters in all (the writers reserve what their
    // text needs at most, so that a whole text fills its buffer once, never
    // moved). Nothing for an encoder with a sink: its buffer keeps its size.
    void Reserve(size_t n)
    {
        if (!FSink && n > FCapacity)
            Grow(n - FLength);
    }

    // Room for at least n more characters; where they go.
    char* Room(size_t n)
    {
        if (FCapacity - FLength < n)
            MakeRoom(n);
        return FBuffer.get() + FLength;
    }

    // The text now ends at end (a pointer Room gave, moved past what was written).
    void Advance(char* end) { FLength = static_cast<size_t>(end - FBuffer.get()); }

    // Hands what the buffer holds to the sink (the last piece of a text).
    void Flush()
    {
        if (FSink && FLength > 0) {
            FSink(Text());
            FLength = 0;
        }
    }

    // The text written so far; with a sink, what was not handed on yet.
    std::string_view Text() const { return {FBuffer.get(), FLength}; }
    operator std::string_view() const { return Text(); }

    // How often the text written so far was copied into a bigger buffer:
    // 0 for a writer that reserved what its text needs.
    int Moves() const { return FMoves; }

private:
    void MakeRoom(size_t n)
    {
        Flush();
        if (FCapacity - FLength < n)
            Grow(n);
    }

    void Grow(size_t n)
    {
        size_t capacity = FCapacity * 2;
        if (capacity < FLength + n)
            capacity = FLength + n;
        std::unique_ptr<char[]> bigger = std::make_unique_for_overwrite<char[]>(capacity);
        if (FLength > 0) {
            std::memcpy(bigger.get(), FBuffer.get(), FLength);
            ++FMoves;
        }
        FBuffer = std::move(bigger);
        FCapacity = capacity;
    }

    TSink FSink;
    std::unique_ptr<char[]> FBuffer;
    size_t FLength = 0;
    size_t FCapacity = 0;
    int FMoves = 0;
};

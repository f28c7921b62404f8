#include "core/ui/HexEditRules.h"

#include <algorithm>

namespace {

// Selection clipped to the text: [start, start+len).
void ClipSelection(const std::string& text, int& start, int& len)
{
    int size = static_cast<int>(text.size());
    start = std::clamp(start, 0, size);
    len = std::clamp(len, 0, size - start);
}

std::string Splice(const std::string& text, int start, int len, const std::string& insert)
{
    return text.substr(0, static_cast<size_t>(start)) + insert +
           text.substr(static_cast<size_t>(start + len));
}

} // namespace

int EditBaseRadix(TEditBase base)
{
    static const int radix[4] = {16, 10, 8, 2};
    int i = static_cast<int>(base);
    return (i >= 0 && i < 4) ? radix[i] : 16;
}

int32_t THexEditRules::TextToValue(const std::string& text) const
{
    uint32_t radix = static_cast<uint32_t>(EditBaseRadix(NumBase));
    uint32_t value = 0; // unsigned arithmetic wraps like the 32-bit signed original
    for (char c : text) {
        int d = static_cast<unsigned char>(c) - '0';
        if (d > 10)
            d -= 7;
        value = value * radix + static_cast<uint32_t>(d);
    }
    return static_cast<int32_t>(value);
}

std::string THexEditRules::ValueToText(int32_t value) const
{
    int32_t radix = EditBaseRadix(NumBase);
    std::string digits;
    do {
        int32_t r = value % radix;
        if (r < 0)
            r = -r;
        digits.insert(digits.begin(), static_cast<char>(r < 10 ? '0' + r : 'A' + r - 10));
        value /= radix;
    } while (value != 0);
    return digits;
}

int32_t THexEditRules::ClampValue(int32_t value) const
{
    if (value < 0)
        value = 0;
    if (Validate) {
        if (value < MinValue)
            value = MinValue;
        if (value > MaxValue)
            value = MaxValue;
    }
    return value;
}

bool THexEditRules::IsValidText(const std::string& text) const
{
    int radix = EditBaseRadix(NumBase);
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        if (d >= radix)
            return false;
    }
    if (Validate) {
        int32_t v = TextToValue(text);
        if (v < MinValue || v > MaxValue)
            return false;
    }
    return true;
}

bool THexEditRules::IsValidChar(char key, const std::string& text, int selStart, int selLength) const
{
    if (key == 8)
        return IsValidText(HexEditBackspaceCandidate(text, selStart, selLength));
    bool digit = (key >= '0' && key <= '9') || (key >= 'A' && key <= 'F');
    if (!digit)
        return false;
    return IsValidText(HexEditTypingCandidate(text, selStart, selLength, key));
}

bool THexEditRules::CanPaste(bool clipboardHasText, const std::string& clip, const std::string& text,
                             int selStart, int selLength) const
{
    if (!clipboardHasText)
        return false;
    return IsValidText(HexEditPasteCandidate(text, selStart, selLength, clip));
}

bool THexEditRules::CanCut(const std::string& text, int selStart, int selLength) const
{
    return IsValidText(HexEditCutCandidate(text, selStart, selLength));
}

bool THexEditRules::CanDelete(const std::string& text, int selStart, int selLength) const
{
    return IsValidText(HexEditDeleteCandidate(text, selStart, selLength));
}

std::string HexEditTypingCandidate(const std::string& text, int selStart, int selLength, char key)
{
    ClipSelection(text, selStart, selLength);
    return Splice(text, selStart, selLength, std::string(1, key));
}

std::string HexEditBackspaceCandidate(const std::string& text, int selStart, int selLength)
{
    ClipSelection(text, selStart, selLength);
    if (selLength > 0)
        return Splice(text, selStart, selLength, "");
    if (selStart == 0)
        return text;
    return Splice(text, selStart - 1, 1, "");
}

std::string HexEditDeleteCandidate(const std::string& text, int selStart, int selLength)
{
    ClipSelection(text, selStart, selLength);
    if (selLength > 0)
        return Splice(text, selStart, selLength, "");
    if (selStart >= static_cast<int>(text.size()))
        return text;
    return Splice(text, selStart, 1, "");
}

std::string HexEditCutCandidate(const std::string& text, int selStart, int selLength)
{
    ClipSelection(text, selStart, selLength);
    return Splice(text, selStart, selLength, "");
}

std::string HexEditPasteCandidate(const std::string& text, int selStart, int selLength,
                                  const std::string& clip)
{
    ClipSelection(text, selStart, selLength);
    return Splice(text, selStart, selLength, clip);
}

char HexEditUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

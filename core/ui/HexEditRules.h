// The number-entry control's rules without any widget: conversion between
// value and text in a base, clamping, validity of a text and the candidate
// texts of the editing keystrokes. THexEdit (HexEdits.h) is built on these,
// and Genrix's wizard model uses them for its number boxes.
#pragma once

#include <cstdint>
#include <string>

enum TEditBase { ebHex, ebDec, ebOct, ebBin };

// Radix of a base: 16, 10, 8, 2.
int EditBaseRadix(TEditBase base);

struct THexEditRules {
    TEditBase NumBase = ebHex;
    int32_t MinValue = 0;
    int32_t MaxValue = 0;
    bool Validate = false;

    // Digits read left to right in the radix with 32-bit wrap-around; no
    // character is checked ('A'..'F' give 10..15). "" gives 0.
    int32_t TextToValue(const std::string& text) const;
    // Upper-case digits without leading zeros or prefix; 0 gives "0".
    std::string ValueToText(int32_t value) const;
    // Negative -> 0; with Validate on, then limited to MinValue..MaxValue.
    int32_t ClampValue(int32_t value) const;
    // Only digits 0-9 / A-F below the radix; with Validate on the value must
    // lie within MinValue..MaxValue. "" passes the character test.
    bool IsValidText(const std::string& text) const;
    // Would typing key (backspace is character 8) leave a valid text?
    // selStart/selLength are the caret position and selection length.
    bool IsValidChar(char key, const std::string& text, int selStart, int selLength) const;
    bool CanCopy() const { return true; }
    bool CanPaste(bool clipboardHasText, const std::string& clip, const std::string& text,
                  int selStart, int selLength) const;
    bool CanCut(const std::string& text, int selStart, int selLength) const;
    bool CanDelete(const std::string& text, int selStart, int selLength) const;
};

// Candidate texts of the editing keystrokes (positions are clipped to the text).
std::string HexEditTypingCandidate(const std::string& text, int selStart, int selLength, char key);
std::string HexEditBackspaceCandidate(const std::string& text, int selStart, int selLength);
std::string HexEditDeleteCandidate(const std::string& text, int selStart, int selLength);
std::string HexEditCutCandidate(const std::string& text, int selStart, int selLength);
std::string HexEditPasteCandidate(const std::string& text, int selStart, int selLength,
                                  const std::string& clip);

// Upper-cases an ASCII letter; other characters are returned unchanged.
char HexEditUpper(char c);

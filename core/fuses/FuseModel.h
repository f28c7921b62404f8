// The fuse and lock-bit editor without its window: what each kind of editor
// shows for a device's configuration bytes, and the bytes its controls stand
// for.
//
// A byte travels as a bit string, eight '0'/'1' characters, bit 7 first, and
// comes with its layout (TFuseOptions::WriteLayout): '0'/'1' are fixed bits, a
// letter names a fuse bit (the letter table of TFuseInfoList); fuse bits are
// active low, '0' is programmed. The model keeps one bit per letter; every
// control is a view of the bits of its letters, so a byte shown and read back
// without a change comes back as it went in. Reading a byte builds it from
// its layout: fixed bits from the layout, a letter the editor knows from its
// bit, a letter it does not know stays unprogrammed ('1').
//
// Reading bits never asks anything. The questions before dangerous bits
// (RSTDISBL, DWEN, SPIEN off) and the warning for a reserved clock choice
// belong to programming: Questions and ReservedClockChoice.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/devices/DeviceObj.h"
#include "core/fuses/FuseByte.h"

// One control of an editor as its window shows it. Controls are named as the
// forms name them (LB, BootSize, GeneralOptions, ...).
struct TFuseControl {
    enum TKind { Choice, Radio, CheckList, CheckBox, Note };
    std::string Name;
    std::string Caption;  // label or group caption; a Note's text
    TKind Kind = Choice;
    int Page = 0;         // index into TFuseEditorModel::Pages()
    int Column = 0;       // 0 or 1: where the page places it
    int Columns = 1;      // Radio: buttons per row
    std::vector<std::string> Items;
    std::vector<bool> Checked;  // CheckList, CheckBox (one entry)
    int Selected = -1;          // Choice, Radio; -1: nothing selected
    std::string Placeholder;    // Choice: shown while nothing is selected
    bool Visible = true;
    bool Enabled = true;
    bool ReadOnly = false;      // shows bits, cannot be changed
};

// A question to ask before a byte is programmed.
struct TFuseQuestion {
    char Letter;
    std::string Text;
};

// The texts of the questions and warnings.
extern const char* const RstdisblQuestion;
extern const char* const DwenQuestion;
extern const char* const SpienOffQuestion;
extern const char* const RstdisblWarning;
extern const char* const DwenWarning;

class TFuseEditorModel {
public:
    explicit TFuseEditorModel(TFuseEditorKind kind) : FKind(kind) { FLetters.fill('1'); }
    virtual ~TFuseEditorModel() = default;
    TFuseEditorModel(const TFuseEditorModel&) = delete;
    TFuseEditorModel& operator=(const TFuseEditorModel&) = delete;

    TFuseEditorKind Kind() const { return FKind; }
    // How the page's width is shared between its two columns (0 and 1).
    virtual int ColumnStretch(int column) const { return 1; }

    // --- set-up by the device switch ---
    // Takes the device's choice lists, which bytes it has for the mode byte,
    // and shows its default bits.
    void LoadDevice(const TDevice& device, uint8_t modes);
    // The device's default bits (the Defaults button).
    void Defaults();
    // The device has this byte: low 0x4, extended 0x200, high 0x800; the lock
    // byte when its option set holds a lock record.
    bool Has(TFuseByte which) const { return FHas[Index(which)]; }
    // The device's option set for the mode byte (null before LoadDevice).
    const TDeviceOptions* Options() const { return FOptions; }

    // The choice lists of the device, lines "<bits> : <text>" separated by
    // CR LF; an empty text keeps the editor's own items.
    virtual void SetChoiceLists(const std::string& bootSize, const std::string& clockSource,
                                const std::string& bodLevel, const std::string& ulpFrequency);

    // --- values ---
    // Shows bits read in the positions of layout; layout becomes the byte's
    // layout. An empty layout or empty bits raise EISPException.
    void SetBits(TFuseByte which, const std::string& layout, const std::string& bits);
    // Shows bits in the byte's own layout.
    void ApplyBits(TFuseByte which, const std::string& bits);
    // Shows a lock byte read from the device in the positions of readLayout
    // (the record's ReadLayout): each bit moves to its letter's place in the
    // editor's layout; a letter the read layout lacks shows unprogrammed. An
    // empty readLayout reads in the editor's layout.
    void ApplyLockBits(const std::string& bits, const std::string& readLayout);
    // The byte the controls show; empty for a fuse byte without a layout.
    std::string Bits(TFuseByte which) const;
    uint8_t LockByte() const;
    const std::string& Layout(TFuseByte which) const { return FLayouts[Index(which)]; }

    // Edit Hex: the typed bytes of the bytes the device has (nullopt for the
    // others), each with the layout's fixed '1' bits set. The lock byte is
    // always taken, in the default layout "11111UT1" when there is no record.
    void ApplyHexValues(std::optional<uint8_t> low, std::optional<uint8_t> high, std::optional<uint8_t> ext,
                        uint8_t lock);

    // --- the window's view ---
    std::vector<std::string> Pages() const { return FPages; }
    int StartPage() const { return FStartPage; }
    virtual std::vector<TFuseControl> Controls() const;
    // "Low Fuse: 0xE1", "Low Fuse: Nil", ... "Lock Bits: 0xFF".
    std::string Summary(TFuseByte which) const;

    // --- the user's changes; each returns a warning to show (empty: none) ---
    virtual std::string Choose(const std::string& control, int index);
    virtual std::string Check(const std::string& control, int item, bool checked);

    // --- before programming ---
    // The dangerous bits of a byte that are set now, each with its question.
    std::vector<TFuseQuestion> Questions(TFuseByte which) const;
    // A No to a question: the bit stays in its safe state.
    void Decline(char letter);
    // The clock-source line chosen now when the device reserves it, the bits
    // and UnlistedChoice when its list does not hold them, else empty.
    std::string ReservedClockChoice() const;

    // Runs after every change of the bits, the layouts or the lists.
    std::function<void()> OnChange;

    static std::vector<std::string> SplitLines(const std::string& text);
    // The value of the bit digits before " : " of a choice line.
    static std::optional<unsigned> LineValue(const std::string& line);
    static constexpr const char* DefaultLockLayout = "11111UT1";
    // Follows the bit digits of a choice the device's list does not hold.
    static constexpr const char* UnlistedChoice = " : not in this device's list";

protected:
    static int Index(TFuseByte which) { return static_cast<int>(which); }
    char Bit(char letter) const { return FLetters[static_cast<unsigned char>(letter) & 0x7F]; }
    void SetBit(char letter, char bit) { FLetters[static_cast<unsigned char>(letter) & 0x7F] = bit == '0' ? '0' : '1'; }
    void SetBit(char letter, bool programmed) { SetBit(letter, programmed ? '0' : '1'); }
    bool InLayout(TFuseByte which, char letter) const;
    // In the low, extended or high fuse layout.
    bool InFuseLayouts(char letter) const;
    void Changed()
    {
        if (OnChange)
            OnChange();
    }

    // The letters this editor has controls for.
    virtual bool Knows(char letter) const = 0;
    // A bit the editor always writes the same way (SPIEN); 0 for none.
    virtual char Forced(char letter) const { return 0; }
    // The state of a letter that needs a question before it is programmed.
    virtual char DangerousState(char letter) const { return 0; }
    // The clock-source control and list, for ReservedClockChoice.
    virtual const std::vector<std::string>* ClockList() const { return nullptr; }

    // Helpers for the views.
    // A lock-mode choice from two letters (first clears with mode 2, both
    // with mode 3, the second alone is the fourth item or no selection).
    int ModeIndex(char first, char second) const;
    void SetMode(char first, char second, int index);
    // A field of letters, highest bit first; the last letter is bit 0. A
    // letter the fuse layouts lack reads as missing ('0' or '1').
    unsigned FieldValue(const std::string& letters, char missing = '0') const;
    // The digits of the letters the fuse layouts hold.
    std::string FieldDigits(const std::string& letters) const;
    // Sets the letters the fuse layouts hold from their bits of value.
    void SetField(const std::string& letters, unsigned value);
    // The line of list whose bit digits equal the field's value, a line with
    // fewer digits than letters counting as if it began with '1's (a missing
    // BODLEVEL letter is a fixed 1); the last such line; -1 when none.
    int FindLine(const std::vector<std::string>& list, const std::string& letters, char missing = '0') const;
    static std::optional<unsigned> PaddedLineValue(const std::string& line, size_t width);
    // Choice by text: selection and a placeholder naming unlisted bits.
    void SelectByText(TFuseControl& c, const std::string& letters, char missing = '0') const;
    TFuseControl LockSelector() const;

    TFuseEditorKind FKind;
    std::array<char, 128> FLetters;
    std::array<std::string, 4> FLayouts;
    std::array<bool, 4> FHas{};
    const TDevice* FDevice = nullptr;
    const TDeviceOptions* FOptions = nullptr;
    std::vector<std::string> FPages{""};
    int FStartPage = 0;
};

// The editor of each kind: fekBase lock modes only; fekMega128 the general
// editor; fekMega103, fekTiny1011, fekTiny2, fekTiny22 the older devices.
std::unique_ptr<TFuseEditorModel> CreateFuseModel(TFuseEditorKind kind);

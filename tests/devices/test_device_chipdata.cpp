// The device table against a second, machine-readable description of the
// chips: the part descriptions avrdude installs (/etc/avrdude.conf). Every row
// whose chip the file knows is compared: signatures, Flash and EEPROM sizes
// and page sizes, the delays the drivers wait, and the fuse and lock
// instructions with the bits they fix. Where the file and the chip's
// datasheet disagree, the datasheet holds; those differences are listed in
// Exceptions with their reasons.
#include "core/devices/DeviceObj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const AvrdudeConf = "/etc/avrdude.conf";

// ---------------------------------------------------------------- the file

struct TAvrMemory {
    std::map<std::string, std::string> Values;
};

struct TAvrPart {
    std::map<std::string, std::string> Values;
    std::map<std::string, TAvrMemory> Memories;
    bool HasParent = false;
    std::set<std::string> OwnValues; // the part-level keys the entry sets itself

    std::string Get(const std::string& key) const
    {
        auto it = Values.find(key);
        return it == Values.end() ? std::string() : it->second;
    }
    const TAvrMemory* Memory(const std::string& name) const
    {
        auto it = Memories.find(name);
        return it == Memories.end() ? nullptr : &it->second;
    }
};

std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::string Unquote(const std::string& s)
{
    const std::string t = Trim(s);
    return t.size() >= 2 && t.front() == '"' && t.back() == '"' ? t.substr(1, t.size() - 2) : t;
}

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The leading word of s and what follows it; word is empty when s does not
// start with it as a whole word.
bool TakeWord(std::string& s, const std::string& word)
{
    if (s.compare(0, word.size(), word) != 0)
        return false;
    if (s.size() > word.size() && !std::isspace(static_cast<unsigned char>(s[word.size()])))
        return false;
    s = Trim(s.substr(word.size()));
    return true;
}

// The first quoted string of s; s keeps what follows it.
std::string TakeQuoted(std::string& s)
{
    const size_t a = s.find('"');
    const size_t b = a == std::string::npos ? a : s.find('"', a + 1);
    if (b == std::string::npos)
        return "";
    const std::string q = s.substr(a + 1, b - a - 1);
    s = Trim(s.substr(b + 1));
    return q;
}

// The parts of the file, with what they inherit from their parents resolved.
// The grammar: statements end with ';', an empty statement closes the
// open memory block or the part; "#" starts a comment outside strings.
std::vector<TAvrPart> ParseParts(const std::string& text)
{
    std::vector<std::string> statements;
    std::string current;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"')
            inString = !inString;
        if (!inString && c == '#') {
            while (i < text.size() && text[i] != '\n')
                ++i;
            current += '\n';
            continue;
        }
        if (!inString && c == ';') {
            statements.push_back(Trim(current));
            current.clear();
            continue;
        }
        current += c;
    }

    std::vector<TAvrPart> parts;
    std::map<std::string, size_t> byId;
    enum { Outside, InPart, InProgrammer } where = Outside;
    TAvrPart part;
    std::string memory; // the open memory block, empty when none
    for (std::string s : statements) {
        if (s.empty()) {
            if (!memory.empty()) {
                memory.clear();
            } else if (where != Outside) {
                if (where == InPart) {
                    byId[Unquote(part.Get("id"))] = parts.size();
                    parts.push_back(part);
                }
                where = Outside;
            }
            continue;
        }
        if (where == Outside) {
            const bool isPart = TakeWord(s, "part");
            if (!isPart && !TakeWord(s, "programmer"))
                continue; // a global setting
            where = isPart ? InPart : InProgrammer;
            part = TAvrPart();
            if (TakeWord(s, "parent")) {
                const std::string parent = TakeQuoted(s);
                if (isPart && byId.count(parent)) {
                    part = parts[byId[parent]];
                    part.HasParent = true;
                    part.OwnValues.clear();
                }
            }
            if (s.empty())
                continue;
        }
        if (where == InProgrammer)
            continue;
        if (TakeWord(s, "memory")) {
            const std::string name = TakeQuoted(s);
            if (s.compare(0, 1, "=") == 0) { // memory "x" = NULL
                part.Memories.erase(name);
                continue;
            }
            memory = name;
            part.Memories[name];
            if (s.empty())
                continue;
        }
        const size_t eq = s.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = Trim(s.substr(0, eq));
        const std::string value = Trim(s.substr(eq + 1));
        if (!memory.empty()) {
            part.Memories[memory].Values[key] = value;
        } else {
            part.Values[key] = value;
            part.OwnValues.insert(key);
        }
    }
    return parts;
}

long Number(const std::map<std::string, std::string>& values, const std::string& key, long missing = -1)
{
    auto it = values.find(key);
    if (it == values.end() || it->second.empty())
        return missing;
    return std::stol(it->second, nullptr, 0);
}

// "0x1e 0x93 0x89" as "1E9389".
std::string SignatureOf(const TAvrPart& p)
{
    std::istringstream in(p.Get("signature"));
    std::string sig, byte;
    while (in >> byte) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(std::stoul(byte, nullptr, 0)));
        sig += hex;
    }
    return sig;
}

// An instruction as 32 bit characters, first byte first: '0', '1', 'x' (don't
// care), 'a' (address), 'i' (data in), 'o' (data out). Empty when none.
std::string Instruction(const TAvrMemory* m, const std::string& key)
{
    if (!m)
        return "";
    auto it = m->Values.find(key);
    if (it == m->Values.end())
        return "";
    std::string bits;
    const std::string& v = it->second;
    for (size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (c == 'a') {
            bits += 'a';
            while (i + 1 < v.size() && std::isdigit(static_cast<unsigned char>(v[i + 1])))
                ++i;
        } else if (c == '0' || c == '1' || c == 'x' || c == 'i' || c == 'o') {
            bits += c;
        }
    }
    return bits.size() == 32 ? bits : "";
}

const std::vector<TAvrPart>& Parts()
{
    static const std::vector<TAvrPart> parts = [] {
        std::ifstream in(AvrdudeConf);
        std::stringstream text;
        text << in.rdbuf();
        return ParseParts(text.str());
    }();
    return parts;
}

// ---------------------------------------------------------------- the comparison

// Where avrdude.conf and the chip's datasheet disagree: the row follows the
// datasheet. Field names as Compare reports them.
struct TException {
    const char* Device;
    const char* Field;
    const char* Reason;
};
const TException Exceptions[] = {
    {"ATtiny28", "flash page",
     "programmed in parallel mode only; the 2-byte page is that mode's word buffer, and no programmer selects the row"},
    {"ATmega164", "erase delay", "datasheet: chip erase 9.0 ms; the row waits 45 ms, avrdude's 55 ms is a time-out"},
    {"ATmega324", "erase delay", "datasheet: chip erase 9.0 ms; the row waits 45 ms, avrdude's 55 ms is a time-out"},
    {"ATmega644", "erase delay", "datasheet: chip erase 9.0 ms; the row waits 45 ms, avrdude's 55 ms is a time-out"},
    {"ATmega1284", "erase delay", "datasheet: chip erase 9.0 ms; the row waits 45 ms, avrdude's 55 ms is a time-out"},
    {"ATmega128RFA1", "flash delay",
     "the datasheet of the RFR2 parts, which share its memory, asks 4.5 ms per Flash page; avrdude's 50 ms is a "
     "time-out"},
    {"ATmega128RFA1", "erase delay",
     "the datasheet of the RFR2 parts, which share its memory, asks 18.5 ms for chip erase; the row waits 45 ms"},
    {"ATmega161", "lfuse data",
     "bit 5 is SPIEN, which serial programming cannot change; the row writes it programmed, so a chip that did "
     "take it keeps serial programming"},
    {"ATmega162", "efuse data", "datasheet: M161C is bit 4 and BODLEVEL2:0 bits 3:1; avrdude fixes bits 7:3"},
    {"MORVEKM162", "efuse data", "an ATmega162 board: M161C is bit 4 and BODLEVEL2:0 bits 3:1; avrdude fixes bits 7:3"},
    {"ATtiny26", "lock command",
     "datasheet: Write Lock bits is AC 111x.xxxx xx 1111.11ii, the bits travel in byte 4; avrdude has them in byte 2"},
    {"ATtiny261", "lock command",
     "datasheet: Write Lock bits is AC 111x.xxxx xx 1111.11ii, the bits travel in byte 4; avrdude has them in byte 2"},
    {"ATtiny461", "lock command",
     "datasheet: Write Lock bits is AC 111x.xxxx xx 1111.11ii, the bits travel in byte 4; avrdude has them in byte 2"},
    {"ATtiny861", "lock command",
     "datasheet: Write Lock bits is AC 111x.xxxx xx 1111.11ii, the bits travel in byte 4; avrdude has them in byte 2"},
    {"ATmega325", "lock command", "datasheet: byte 2 of Write Lock bits is 111x.xxxx, its low bits are ignored"},
    {"ATmega3250", "lock command", "datasheet: byte 2 of Write Lock bits is 111x.xxxx, its low bits are ignored"},
    {"ATmega645", "lock command", "datasheet: byte 2 of Write Lock bits is 111x.xxxx, its low bits are ignored"},
    {"ATmega6450", "lock command", "datasheet: byte 2 of Write Lock bits is 111x.xxxx, its low bits are ignored"},
    {"ATtiny828", "efuse data", "datasheet: BODPD1:0 are bits 7:6 and BODACT1:0 bits 5:4; avrdude fixes bits 7:5"},
    {"ATmega128RFA1", "erase time",
     "avrdude derives the part from the ATmega2561 and gives it a 55 ms time-out, not an erase time; the drivers wait "
     "45 ms"},
};

// Rows whose chip, or one of whose signatures, the file does not describe:
// checked against the datasheet alone.
const std::set<std::string> NotInAvrdude = {"ATtiny22", "AT90S2323", "ATmega323", "ATmega16M1", "ATmega32C1", "ATmega64C1",
                                            "ATmega32U6", "ATmega103:1E0101"};

bool Excepted(const std::string& device, const std::string& field)
{
    for (const TException& e : Exceptions)
        if (device == e.Device && field == e.Field)
            return true;
    return false;
}

struct TDifference {
    std::string Device;
    std::string Field;
    std::string Text;
};

// The data byte of a fuse or lock instruction: which template byte carries "??".
int DataByte(const std::string& templ)
{
    for (int k = 0; k < 4; ++k)
        if (templ.compare(size_t(2 * k), 2, "??") == 0)
            return k;
    return -1;
}

// The template's instruction bytes against avrdude's bit pattern; the data
// byte's fixed bits against the layout (write) or only its presence (read).
void CompareInstruction(const std::string& templ, const std::string& layout, const std::string& bits, bool write,
                        std::vector<std::string>& commandDiffs, std::vector<std::string>& dataDiffs)
{
    const int data = DataByte(templ);
    for (int k = 0; k < 4; ++k) {
        const std::string avr = bits.substr(size_t(8 * k), 8);
        if (k == data) {
            if (avr.find(write ? 'i' : 'o') == std::string::npos)
                commandDiffs.push_back("byte " + std::to_string(k + 1) + " carries the data, avrdude " + avr);
            if (write)
                for (size_t b = 0; b < 8; ++b)
                    if ((avr[b] == '0' || avr[b] == '1') && layout.size() == 8 && layout[b] != avr[b])
                        dataDiffs.push_back("bit " + std::to_string(7 - b) + " is " + layout[b] + ", avrdude " +
                                            avr + " in layout " + layout);
            continue;
        }
        const std::string g = templ.substr(size_t(2 * k), 2);
        if (g == "XX")
            continue; // a byte the chip ignores; the row sends 0xFF
        const unsigned value = static_cast<unsigned>(std::stoul(g, nullptr, 16));
        for (size_t b = 0; b < 8; ++b) {
            const char want = (value & (0x80u >> b)) ? '1' : '0';
            if (avr[b] == 'i' || avr[b] == 'o' || ((avr[b] == '0' || avr[b] == '1') && avr[b] != want)) {
                commandDiffs.push_back("byte " + std::to_string(k + 1) + " " + g + ", avrdude " + avr);
                break;
            }
        }
    }
}

// Every difference between a row and a part of the file that has one of its signatures.
std::vector<TDifference> Compare(const TDevice& d, const TAvrPart& p)
{
    std::vector<TDifference> out;
    auto diff = [&](const std::string& field, const std::string& text) {
        out.push_back({d.Name, field, text + " (avrdude part " + Unquote(p.Get("desc")) + ")"});
    };
    const TAvrMemory* flash = p.Memory("flash");
    const TAvrMemory* eeprom = p.Memory("eeprom");
    const long flashSize = flash ? Number(flash->Values, "size") : -1;
    if (flashSize != d.FlashSize)
        diff("flash", "Flash " + std::to_string(d.FlashSize) + " bytes, avrdude " + std::to_string(flashSize));
    const long eepromSize = eeprom ? Number(eeprom->Values, "size", 0) : 0;
    if (eepromSize != d.EEPROMSize)
        diff("eeprom", "EEPROM " + std::to_string(d.EEPROMSize) + " bytes, avrdude " + std::to_string(eepromSize));

    const bool avrPaged = flash && flash->Values.count("paged") && Trim(flash->Values.at("paged")) == "yes";
    const long avrFlashPage = flash ? Number(flash->Values, "page_size", 0) : 0;
    if (d.FlashPageSize > 0 ? !avrPaged || avrFlashPage != d.FlashPageSize : avrPaged || avrFlashPage > 0)
        diff("flash page", "Flash page " + std::to_string(d.FlashPageSize) + ", avrdude " +
                               (avrPaged ? "paged " : "") + std::to_string(avrFlashPage));
    // A row without an EEPROM page (0 or 1) writes bytes, which every chip takes.
    const long avrEEPROMPage = eeprom ? Number(eeprom->Values, "page_size", 0) : 0;
    if (d.EEPROMPageSize > 1 && avrEEPROMPage != d.EEPROMPageSize)
        diff("eeprom page",
             "EEPROM page " + std::to_string(d.EEPROMPageSize) + ", avrdude " + std::to_string(avrEEPROMPage));

    const TDeviceOptions& used = d.Options.back();
    if (used.Modes == 0)
        return out; // no programmer selects the row: no delays, no fuses

    // The delays the drivers wait (ms): a Flash page the device's own delay,
    // a Flash byte, an EEPROM byte or page the option set's; chip erase 5 times
    // the option set's erase delay. None may be shorter than the chip needs.
    const long flashWait = (d.FlashPageSize > 0 ? d.FlashDelay : used.Timings.FlashDelay) * 1000L;
    const long flashNeed = flash ? Number(flash->Values, "min_write_delay", 0) : 0;
    if (flashWait < flashNeed)
        diff("flash delay", "Flash write waits " + std::to_string(flashWait) + " us, avrdude " +
                                std::to_string(flashNeed));
    const long eepromWait = used.Timings.EEPROMDelay * 1000L;
    const long eepromNeed = eeprom ? Number(eeprom->Values, "min_write_delay", 0) : 0;
    if (d.EEPROMSize > 0 && eepromWait < eepromNeed)
        diff("eeprom delay", "EEPROM write waits " + std::to_string(eepromWait) + " us, avrdude " +
                                 std::to_string(eepromNeed));
    const long eraseWait = 5L * used.Timings.EraseDelay * 1000L;
    const long eraseNeed = Number(p.Values, "chip_erase_delay", 0);
    if (eraseWait < eraseNeed)
        diff("erase delay", "chip erase waits " + std::to_string(eraseWait) + " us, avrdude " +
                                std::to_string(eraseNeed));
    // A variant that states its own chip-erase time in place of its family's
    // (the PB parts) gives what its datasheet asks, not a time-out: the row's
    // erase delay itself, the erase time it states for all its chips, covers it.
    const long eraseTime = used.Timings.EraseDelay * 1000L;
    if (p.HasParent && p.OwnValues.count("chip_erase_delay") && eraseTime < eraseNeed)
        diff("erase time", "erase delay " + std::to_string(eraseTime) + " us, avrdude " +
                               std::to_string(eraseNeed) + " for this variant");

    // Fuse and lock bytes: which the row writes and reads, with what instruction.
    struct Byte {
        const char* Name;
        const TFuseOptions* Record;
        uint32_t WriteFeature;
        uint32_t ReadFeature;
        std::vector<const char*> Memories;
    };
    const Byte bytes[] = {
        {"lfuse", used.LowFuse ? &*used.LowFuse : nullptr, dfLowFuse, dfLowFuseReadable, {"lfuse", "fuse"}},
        {"hfuse", used.HighFuses ? &*used.HighFuses : nullptr, dfHighFuse, dfHighFuse, {"hfuse"}},
        {"efuse", used.ExtFuses ? &*used.ExtFuses : nullptr, dfExtendedFuse, dfExtendedFuse, {"efuse"}},
        {"lock", used.LockBits ? &*used.LockBits : nullptr, dfLockBitsProgrammable, dfLockBitsReadable, {"lock"}},
    };
    const bool serial = p.Get("prog_modes").find("PM_ISP") != std::string::npos;
    for (const Byte& b : bytes) {
        const TAvrMemory* m = nullptr;
        for (const char* name : b.Memories)
            if (!m)
                m = p.Memory(name);
        const std::string write = Instruction(m, "write");
        const std::string read = Instruction(m, "read");
        const bool rowWrites = used.HasFeature(b.WriteFeature) && b.Record;
        const bool rowReads = used.HasFeature(b.ReadFeature) && b.Record;
        if (!serial)
            continue;
        if (rowWrites != !write.empty())
            diff(std::string(b.Name) + " write", std::string(rowWrites ? "the row writes" : "the row does not write") +
                                                     " the byte, avrdude " + (write.empty() ? "has no" : "has a") +
                                                     " write instruction");
        // Only old parts lack a read instruction in the file for a byte they can read.
        if (rowReads && read.empty() && d.Code == 0)
            diff(std::string(b.Name) + " read", "the row reads the byte, avrdude has no read instruction");
        std::vector<std::string> commands, data;
        if (rowWrites && !write.empty())
            CompareInstruction(b.Record->WriteCommand, b.Record->WriteLayout, write, true, commands, data);
        if (rowReads && !read.empty())
            CompareInstruction(b.Record->ReadCommand, b.Record->ReadLayout, read, false, commands, data);
        for (const std::string& c : commands)
            diff(std::string(b.Name) + " command", c);
        for (const std::string& t : data)
            diff(std::string(b.Name) + " data", t);
    }
    return out;
}

const TDevice* Row(const std::string& name)
{
    for (int i = 0; i < DeviceList->Count(); ++i)
        if (DeviceList->Items(i)->Name == name)
            return DeviceList->Items(i);
    return nullptr;
}

// The parts of the file that describe a row's chips: one of its signatures, a
// name of the maker's ("AT..."; the file also holds other makers' copies).
std::vector<const TAvrPart*> PartsOf(const TDevice& d, const std::string& signature)
{
    std::vector<const TAvrPart*> found;
    for (const TAvrPart& p : Parts())
        if (SignatureOf(p) == signature && Upper(Unquote(p.Get("desc"))).compare(0, 2, "AT") == 0)
            found.push_back(&p);
    return found;
}

// Whether a part of the file is the row's chip or one of its variants: the
// part's name starts with the row's ("ATMEGA48PB" for "ATmega48"), with one
// of the names a row like "AT90PWM2/3" joins, or a board's chip.
bool NamesChipOf(const TDevice& d, const std::string& partName)
{
    static const std::map<std::string, std::string> boards = {{"MORVEKM162", "ATMEGA162"},
                                                              {"MORVEK8515", "AT90S8515"}};
    const auto board = boards.find(d.Name);
    const std::string row = board != boards.end() ? board->second : Upper(d.Name);
    const size_t slash = row.find('/');
    std::vector<std::string> names = {row.substr(0, slash)};
    if (slash != std::string::npos)
        names.push_back(row.substr(0, slash - 1) + row.substr(slash + 1));
    for (const std::string& n : names)
        if (partName.compare(0, n.size(), n) == 0)
            return true;
    return false;
}

} // namespace

TEST(DeviceChipData, TheFileIsThere)
{
    // The test packages install avrdude (scripts/deps.sh test); without its
    // file this comparison cannot run, and that is a failure, not a skip.
    std::ifstream in(AvrdudeConf);
    ASSERT_TRUE(in.good()) << AvrdudeConf << " is missing: install the avrdude package (scripts/deps.sh test)";
    // The reader understands the file: a part with a parent inherits its
    // memories, and a part of its own keeps them.
    size_t withFlash = 0;
    for (const TAvrPart& p : Parts())
        withFlash += p.Memory("flash") ? 1 : 0;
    EXPECT_GT(withFlash, 200u);
}

TEST(DeviceChipData, ReaderHandlesParentsNullAndComments)
{
    const std::string text = R"(
# a comment; with a semicolon
default_programmer = "x";
programmer
    id = "p1";
    desc = "Programmer # not a comment";
;
part
    desc = "ATbase";
    id = "base";
    signature = 0x1e 0x90 0x01;
    memory "flash"
        paged = yes;
        size = 0x400;   # bytes
        page_size = 32;
        write = "0100.1100--aaaa.aaaa--aaxx.xxxx--xxxx.xxxx";
    ;
    memory "efuse"
        size = 1;
    ;
;
part parent "base"
    desc = "ATchild";
    id = "child";
    memory "flash"
        size = 2048;
    ;
    memory "efuse" = NULL;
;
)";
    const std::vector<TAvrPart> parts = ParseParts(text);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(Unquote(parts[0].Get("desc")), "ATbase");
    EXPECT_EQ(SignatureOf(parts[1]), "1E9001");
    ASSERT_TRUE(parts[1].Memory("flash"));
    EXPECT_EQ(Number(parts[1].Memory("flash")->Values, "size"), 2048);
    EXPECT_EQ(Number(parts[1].Memory("flash")->Values, "page_size"), 32);
    EXPECT_EQ(Number(parts[0].Memory("flash")->Values, "size"), 1024);
    EXPECT_TRUE(parts[0].Memory("efuse"));
    EXPECT_FALSE(parts[1].Memory("efuse"));
    EXPECT_EQ(Instruction(parts[1].Memory("flash"), "write"), "01001100aaaaaaaaaaxxxxxxxxxxxxxx");
}

TEST(DeviceChipData, EveryRowTheFileKnowsAgreesWithIt)
{
    ASSERT_FALSE(Parts().empty()) << AvrdudeConf << " is missing or empty";
    std::vector<std::string> failures;
    std::set<std::string> notFound;
    int compared = 0;
    for (int i = 0; i < DeviceList->Count(); ++i) {
        const TDevice& d = *DeviceList->Items(i);
        bool any = false;
        for (const std::string& sig : d.Signatures) {
            const std::vector<const TAvrPart*> parts = PartsOf(d, sig);
            if (parts.empty()) {
                notFound.insert(NotInAvrdude.count(d.Name) ? d.Name : d.Name + ":" + sig);
                continue;
            }
            any = true;
            for (const TAvrPart* p : parts)
                for (const TDifference& f : Compare(d, *p))
                    if (!Excepted(f.Device, f.Field))
                        failures.push_back(f.Device + " " + f.Field + ": " + f.Text);
        }
        compared += any ? 1 : 0;
        // A signature of the row is its own chip's: the file names a part of that
        // signature like the row (a board row names the chip it is built on).
        for (const std::string& sig : d.Signatures) {
            const std::vector<const TAvrPart*> parts = PartsOf(d, sig);
            bool named = parts.empty();
            for (const TAvrPart* p : parts)
                named = named || NamesChipOf(d, Upper(Unquote(p->Get("desc"))));
            if (!named)
                failures.push_back(d.Name + " signature: " + sig + " is the " + Unquote(parts[0]->Get("desc")) + "'s");
        }
        // The part the file names like the row answers with one of the row's signatures.
        for (const TAvrPart& p : Parts())
            if (Upper(Unquote(p.Get("desc"))) == Upper(d.Name) && !d.HasSignature(SignatureOf(p)))
                failures.push_back(d.Name + " signature: " + d.SignatureText() + ", avrdude " + SignatureOf(p));
    }
    EXPECT_EQ(notFound, NotInAvrdude);
    EXPECT_EQ(compared, 89);
    std::string all;
    for (const std::string& f : failures)
        all += "\n  " + f;
    EXPECT_TRUE(failures.empty()) << failures.size() << " differences:" << all;
}

TEST(DeviceChipData, EveryExceptionIsStillADifference)
{
    // An exception the table no longer needs is removed, so the list stays the
    // set of places where the datasheet overrules the file.
    ASSERT_FALSE(Parts().empty());
    for (const TException& e : Exceptions) {
        const TDevice* d = Row(e.Device);
        ASSERT_NE(d, nullptr) << e.Device;
        bool differs = false;
        for (const std::string& sig : d->Signatures)
            for (const TAvrPart* p : PartsOf(*d, sig))
                for (const TDifference& f : Compare(*d, *p))
                    differs = differs || f.Field == e.Field;
        EXPECT_TRUE(differs) << e.Device << " " << e.Field << " no longer differs: " << e.Reason;
    }
}

/*
 * Tests of the settings store and its INI file: how a value reads as text, integer and Boolean,
 * how section and key names match, how kinds are kept and deleted, and which names and values are
 * refused. The INI tests then check a whole save of one kind, an edit in place that keeps comments
 * and layout, a load that replaces only the loaded kind, failures that leave store or file as they
 * were, and a save into the loaded file that merges with what others wrote since, asking about
 * keys changed on both sides.
 */
#include "core/base/Settings.h"

#include "core/base/IniFile.h"
#include <functional>

#include "core/base/Registry.h"
#include "tests/base/TestFolder.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Shorthand so that a read compares as plain text, whatever alternative the value holds.
std::string Text(const TSettingValue& v) { return SettingToText(v); }

// The store as "kind:Section/Key=value" lines, to compare whole contents.
std::vector<std::string> Dump(const TISPSettings& s)
{
    std::vector<std::string> out;
    // Items is walked in its own order, so an ElementsAre over Dump also checks where a write puts
    // its entry and that an overwrite keeps its place.
    for (const TSetting& t : s.Items)
        out.push_back(std::to_string(t.Kind) + ":" + t.Section + "/" + t.Key + "=" + SettingToText(t.Value));
    return out;
}

} // namespace

// Each value is read as text, as an integer with default 99 and as a Boolean with both defaults,
// so a failed conversion shows as the default.
TEST(SettingValue, ConvertsToTextIntegerAndBoolean)
{
    struct Case {
        TSettingValue value;
        std::string text;
        int64_t asInt;  // default 99
        int asBool;     // default -1 shown as 2
    } cases[] = {
        {true, "True", 1, 1},
        {false, "False", 0, 0},
        {int64_t{42}, "42", 42, 1},
        {int64_t{-7}, "-7", -7, 1},
        {int64_t{0}, "0", 0, 0},
        {std::string("True"), "True", 99, 1},
        {std::string("false"), "false", 99, 0},
        {std::string(" 12 "), " 12 ", 12, 1},
        {std::string("0"), "0", 0, 0},
        {std::string("abc"), "abc", 99, 2},
        {std::string(""), "", 99, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SettingToText(c.value), c.text);
        EXPECT_EQ(SettingToInt(c.value, 99), c.asInt) << c.text;
        // Reading with default false and again with default true tells an answer from a fallback:
        // "abc" gives false, then true, the two differ, and 2 is expected; "0" gives false both
        // times, so 0.
        bool withFalse = SettingToBool(c.value, false), withTrue = SettingToBool(c.value, true);
        EXPECT_EQ(withFalse == withTrue ? int(withFalse) : 2, c.asBool) << c.text;
    }
    // Plain literals pick the intended alternative.
    EXPECT_TRUE(std::holds_alternative<std::string>(TSettingValue("x")));
    EXPECT_TRUE(std::holds_alternative<int64_t>(TSettingValue(5)));
    EXPECT_TRUE(std::holds_alternative<bool>(TSettingValue(true)));
}

TEST(SettingsStore, NamesMatchWithoutRegardToCase)
{
    TISPSettings s;
    s.WriteSetting("CONFIG", "DEVICE", std::string("ATmega8"), 0);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } reads[] = {
        {"CONFIG", "DEVICE", "ATmega8"}, {"config", "device", "ATmega8"}, {"Config", "Device", "ATmega8"},
        {"CONFIG", "DEVICES", "none"},   {"CONFIGS", "DEVICE", "none"},   {"ENVIRONMENT", "DEVICE", "none"},
    };
    // Default "none" marks a miss: a longer key ("DEVICES") or section ("CONFIGS") does not match
    // by prefix.
    for (auto& r : reads)
        EXPECT_EQ(Text(s.ReadSetting(r.section, r.key, "none")), r.expected) << r.section << "/" << r.key;

    // Writing under another spelling replaces the value (spelling and kind stay).
    s.WriteSetting("config", "device", std::string("ATmega16"), 1);
    // Only one entry remains: the lower-case write with kind 1 changed the value but kept the
    // spelling CONFIG/DEVICE and kind 0.
    EXPECT_THAT(Dump(s), ElementsAre("0:CONFIG/DEVICE=ATmega16"));
    EXPECT_EQ(Text(s.ReadSetting("config", "device", "none")), "ATmega16");
}

TEST(SettingsStore, KindChangesOnlyThroughSetSectionKind)
{
    TISPSettings s;
    s.WriteSetting("AUTOPROGRAM", "0", true, 1);
    s.WriteSetting("AUTOPROGRAM", "1", false, 1);
    s.WriteSetting("PROJECT", "Version", 2, 0);
    s.WriteSetting("AUTOPROGRAM", "0", false, 0); // overwrite keeps kind 1
    EXPECT_THAT(Dump(s), ElementsAre("1:AUTOPROGRAM/0=False", "1:AUTOPROGRAM/1=False", "0:PROJECT/Version=2"));
    // The section name matches without regard to case, every key of the section moves to kind 0,
    // and the order of Items stays.
    s.SetSectionKind("autoprogram", 0);
    EXPECT_THAT(Dump(s), ElementsAre("0:AUTOPROGRAM/0=False", "0:AUTOPROGRAM/1=False", "0:PROJECT/Version=2"));
}

TEST(SettingsStore, DeleteSettingsAndDeleteKind)
{
    // Kinds and sections are interleaved, so each case shows that exactly its entries go and that
    // the rest keep their order.
    auto fill = [](TISPSettings& s) {
        s.WriteSetting("AUTOPROGRAM", "0", true, 1);
        s.WriteSetting("CONFIG", "DEVICE", "a", 0);
        s.WriteSetting("AUTOPROGRAM", "1", true, 1);
        s.WriteSetting("QUELTA-U", "SCKSLOWDOWN", 3, 1);
        s.WriteSetting("CONFIG", "FUSES", "11111111", 0);
    };
    struct Case {
        std::function<void(TISPSettings&)> op;
        std::vector<std::string> left;
    } cases[] = {
        {[](TISPSettings& s) { s.DeleteSettings(1, "autoprogram"); },
         {"0:CONFIG/DEVICE=a", "1:QUELTA-U/SCKSLOWDOWN=3", "0:CONFIG/FUSES=11111111"}},
        {[](TISPSettings& s) { s.DeleteSettings(0, "AUTOPROGRAM"); }, // wrong kind: nothing goes
         {"1:AUTOPROGRAM/0=True", "0:CONFIG/DEVICE=a", "1:AUTOPROGRAM/1=True", "1:QUELTA-U/SCKSLOWDOWN=3",
          "0:CONFIG/FUSES=11111111"}},
        {[](TISPSettings& s) { s.DeleteKind(0); },
         {"1:AUTOPROGRAM/0=True", "1:AUTOPROGRAM/1=True", "1:QUELTA-U/SCKSLOWDOWN=3"}},
        {[](TISPSettings& s) { s.DeleteKind(1); }, {"0:CONFIG/DEVICE=a", "0:CONFIG/FUSES=11111111"}},
    };
    for (auto& c : cases) {
        // A fresh store for each case, so one deletion cannot change what the next case starts
        // from.
        TISPSettings s;
        fill(s);
        c.op(s);
        EXPECT_EQ(Dump(s), c.left);
    }
}

TEST(SettingsStore, RefusesNamesAndValuesThatWouldInjectLines)
{
    struct Case {
        std::string section, key;
        TSettingValue value;
        std::string message;
    } cases[] = {
        {"CONFIG", "FLASHFILE", std::string("a.hex\r\n[Evil]\r\nX=1"), "value \"a.hex\\r\\n[Evil]"},
        {"CONFIG", "A=B", std::string("v"), "key \"A=B\" holds \"=\""},
        {"CONFIG", "A\n", std::string("v"), "key \"A\\n\" holds a line break"},
        {"CON]FIG", "A", std::string("v"), "section \"CON]FIG\" holds \"]\""},
        {"CON\rFIG", "A", int64_t{1}, "section \"CON\\rFIG\" holds a line break"},
    };
    for (auto& c : cases) {
        TISPSettings s;
        // A valid entry first, so that the check after a refusal shows the store holding it alone
        // and nothing of the refused write.
        s.WriteSetting("CONFIG", "DEVICE", "a", 0);
        try {
            // Each case must throw; reaching the next line means the text was accepted, and the
            // message quotes line breaks escaped as \r and \n.
            s.WriteSetting(c.section, c.key, c.value, 0);
            ADD_FAILURE() << "accepted " << c.section << "/" << c.key;
        } catch (const EIniError& e) {
            EXPECT_THAT(e.Message, HasSubstr(c.message));
        }
        EXPECT_THAT(Dump(s), ElementsAre("0:CONFIG/DEVICE=a"));
    }
}

// ---------------------------------------------------------------------------
// INI target

TEST(SettingsIniFile, SaveWritesOneKindErasesForeignSectionsAndRoundTrips)
{
    TestFolder dir;
    // The file starts with a comment, a section this store does not have and a key it does not
    // have, so the save shows which of these survive.
    const auto file = (dir / "p.prj").string();
    WriteFile(file, "; project of the bench\n[Foreign]\nX=1\n[CONFIG]\nDEVICE=old\nUNKNOWN=kept?\n");

    TISPSettings s;
    s.WriteSetting("CONFIG", "DEVICE", "ATmega128", 0);
    s.WriteSetting("ENVIRONMENT", "LASTDEVICE", "ATmega8", 1); // the other kind: not written
    s.WriteSetting("CONFIG", "AUTOSPEED", true, 0);
    s.WriteSetting("PROJECT", "Version", 2, 0);
    s.WriteSetting("Calibration", "Located", false, 0);
    // A value above the 32-bit range, to show that it is written and loaded back as the same
    // digits.
    s.WriteSetting("config", "serialnumber", int64_t{4294967295}, 0);
    // Only kind 0 is written: [Foreign] and UNKNOWN go, the leading comment stays, and the keys
    // follow the store's order within each section.
    s.SaveSettings(file, true, 0);
    EXPECT_EQ(ReadFile(file), "; project of the bench\n\n" // in the file's own line ends
                              "[CONFIG]\nDEVICE=ATmega128\nAUTOSPEED=True\nserialnumber=4294967295\n\n"
                              "[PROJECT]\nVersion=2\n\n"
                              "[Calibration]\nLocated=False\n");

    TISPSettings back;
    // Everything in the file loads as kind 0, the kind asked for, in the order of the file.
    back.LoadSettings(file, true, 0);
    EXPECT_THAT(Dump(back), ElementsAre("0:CONFIG/DEVICE=ATmega128", "0:CONFIG/AUTOSPEED=True",
                                        "0:CONFIG/serialnumber=4294967295", "0:PROJECT/Version=2",
                                        "0:Calibration/Located=False"));
    // Loaded values are text; Booleans come back as "True"/"False".
    TSettingValue v = back.ReadSetting("config", "autospeed", false);
    ASSERT_TRUE(std::holds_alternative<std::string>(v));
    EXPECT_EQ(std::get<std::string>(v), "True");
    EXPECT_TRUE(SettingToBool(v, false));

    // An empty store leaves the file without sections.
    TISPSettings empty;
    // Saving an empty store still rewrites the file, now without any section.
    empty.SaveSettings(file, true, 0);
    EXPECT_TRUE(TIniFile(file).ReadSections().empty());
}

// The project loaded in the window, saved back: only the keys whose values
// changed, a key the store no longer has and the keys new to the file
// change; comments, blank lines, line ends, a byte-order mark, the order of
// sections and "a = b" stay byte for byte.
TEST(SettingsIniFile, UpdateInPlaceChangesOnlyTheKeysThatChanged)
{
    TestFolder dir;
    const auto file = (dir / "p.prj").string();
    const std::string written = "\xEF\xBB\xBF; project of the bench\n"
                                "[Tester]\n# station of the line\nStation = 4\n\n"
                                "[CONFIG]\n; my default chip\nDEVICE = ATmega8\nNOTE=keep me\nPROGSPEED = 3\n\n"
                                "[Calibration]\n; set by the calibration dialog\nLocated=1\nLocation=100\n\n"
                                "[Old]\nX=1\n";
    WriteFile(file, written);
    TISPSettings s;
    // The file has a byte-order mark, "#" and ";" comments, blank lines and spaces around "=", all
    // of which an unchanged save must reproduce.
    s.LoadSettings(file, true, 0);
    SaveIniChanges(file, s.ValuesOf(0), nullptr, {});
    EXPECT_EQ(ReadFile(file), written) << "nothing changed, nothing written differently";

    s.WriteSetting("CONFIG", "DEVICE", "ATmega128", 0);
    s.WriteSetting("CONFIG", "PROGSPEED", int64_t{3}, 0); // the same text: the line stays
    s.WriteSetting("CONFIG", "AUTOSPEED", true, 0);
    s.WriteSetting("PROJECT", "Version", int64_t{2}, 0);
    s.WriteSetting("ENVIRONMENT", "LASTDEVICE", "ATmega8", 1); // the other kind: not written
    // Entries are erased from Items directly, so the store no longer has Location or any [Tester]
    // key and their lines must leave the file.
    std::erase_if(s.Items, [](const TSetting& t) { return t.Key == "Location" || t.Section == "Tester"; });
    // [Old] holds only X, so removing that key removes the whole section, header included.
    s.DeleteSettings(0, "Old");
    SaveIniChanges(file, s.ValuesOf(0), nullptr, {});
    EXPECT_EQ(ReadFile(file), "\xEF\xBB\xBF; project of the bench\n"
                              "[Tester]\n# station of the line\n\n" // its key went, its comment stays
                              "[CONFIG]\n; my default chip\nDEVICE = ATmega128\nNOTE=keep me\nPROGSPEED = 3\n"
                              "AUTOSPEED=True\n\n"
                              "[Calibration]\n; set by the calibration dialog\nLocated=1\n\n"
                              "[PROJECT]\nVersion=2\n"); // [Old] held only its key: it went
}

TEST(SettingsIniFile, LoadReplacesOnlyTheLoadedKind)
{
    TestFolder dir;
    const auto file = (dir / "p.prj").string();
    // [New] has the key twice under different case; only the first, k=v, is expected in the store.
    WriteFile(file, "[CONFIG]\r\nDEVICE=ATmega16\r\n[AUTOPROGRAM]\r\n0=True\r\n[New]\r\nk=v\r\nK=second\r\n");

    TISPSettings s;
    s.WriteSetting("ENVIRONMENT", "LASTDEVICE", "ATmega8", 1);
    s.WriteSetting("AUTOPROGRAM", "0", false, 1);  // same section and key: takes the loaded value
    s.WriteSetting("AUTOPROGRAM", "5", true, 1);   // stays
    s.WriteSetting("CONFIG", "FUSES", "0", 0);     // old project setting: goes
    // Loading kind 0 drops the old kind 0 entries (CONFIG/FUSES) and keeps kind 1 ones;
    // AUTOPROGRAM/0, already of kind 1, takes the loaded "True" but stays kind 1.
    s.LoadSettings(file, true, 0);
    EXPECT_THAT(Dump(s), ElementsAre("1:ENVIRONMENT/LASTDEVICE=ATmega8", "1:AUTOPROGRAM/0=True",
                                     "1:AUTOPROGRAM/5=True", "0:CONFIG/DEVICE=ATmega16", "0:New/k=v"));

    // A missing file yields no settings of that kind.
    s.LoadSettings((dir / "none.prj").string(), true, 0);
    EXPECT_THAT(Dump(s), ElementsAre("1:ENVIRONMENT/LASTDEVICE=ATmega8", "1:AUTOPROGRAM/0=True",
                                     "1:AUTOPROGRAM/5=True"));
}

TEST(SettingsIniFile, FailedLoadLeavesStoreUnchanged)
{
    TestFolder dir;
    // A folder where the file should be makes the load fail, and the message must name that path.
    std::filesystem::create_directory(dir / "folder.prj");
    TISPSettings s;
    s.WriteSetting("CONFIG", "DEVICE", "a", 0);
    s.WriteSetting("ENVIRONMENT", "LASTDEVICE", "b", 1);
    const auto before = Dump(s);
    try {
        s.LoadSettings((dir / "folder.prj").string(), true, 0);
        ADD_FAILURE() << "load succeeded";
    } catch (const EIniError& e) {
        EXPECT_THAT(e.Message, HasSubstr("folder.prj"));
    }
    // The snapshot taken before the load must match, so a failing load changes neither kind.
    EXPECT_EQ(Dump(s), before);
}

TEST(SettingsIniFile, FailedSaveLeavesOldFile)
{
    TestFolder dir;
    const auto file = (dir / "p.prj").string();
    const std::string old = "[CONFIG]\r\nDEVICE=ATmega8\r\n[Foreign]\r\nX=1\r\n";
    WriteFile(file, old);

    TISPSettings s;
    s.WriteSetting("CONFIG", "DEVICE", "ATmega16", 0);
    s.WriteSetting("CONFIG", "FLASHFILE", std::string(50000, 'f'), 0);
    {
        // The limit lasts only for this block; the 50000-byte FLASHFILE value cannot fit in 8192
        // bytes, so the save fails part way.
        FileSizeLimit limit(8192);
        try {
            s.SaveSettings(file, true, 0);
            ADD_FAILURE() << "save succeeded";
        } catch (const EIniError& e) {
            EXPECT_THAT(e.Message, HasSubstr(file));
        }
    }
    // The folder holds only p.prj with its old text, so the failed save left no temporary file
    // behind.
    EXPECT_THAT(TreeOf(dir.Path), ElementsAre("p.prj=" + old));

    // A section that cannot be written fails before the file is touched.
    TISPSettings bad;
    // Pushed straight into Items, skipping the check WriteSetting makes on names, so the refusal
    // must come from the save itself.
    bad.Items.push_back(TSetting{"A]B", "K", 0, std::string("v")});
    EXPECT_THROW(bad.SaveSettings(file, true, 0), EIniError);
    EXPECT_EQ(ReadFile(file), old);
}

// A save into the file the store was loaded from writes what changed in the
// store since and keeps what others wrote into the file since; a key both
// changed differently is asked about. A second save with nothing changed
// leaves the file as the first left it.
TEST(SettingsIniFile, ASaveIntoTheLoadedFileKeepsWhatOthersWroteSince)
{
    // The text both sides start from; the ";" comment shows that a merging save keeps lines it
    // does not own.
    const std::string loaded = "[CONFIG]\n; by hand\nA=1\nB=1\nC=1\n";
    using TEdit = std::function<void(TISPSettings&)>;
    using TFileEdit = std::function<void(TIniFile&)>;
    // set and drop change the store here; put and remove change the file behind its back, as
    // another program would.
    auto set = [](const char* key, const char* value) { return [=](TISPSettings& s) { s.WriteSetting("CONFIG", key, value, 0); }; };
    auto drop = [](const char* key) {
        return [=](TISPSettings& s) { std::erase_if(s.Items, [&](const TSetting& t) { return t.Key == key; }); };
    };
    auto put = [](const char* key, const char* value) { return [=](TIniFile& f) { f.WriteString("CONFIG", key, value); }; };
    auto remove = [](const char* key) { return [=](TIniFile& f) { f.DeleteKey("CONFIG", key); }; };
    struct Case {
        const char* What;
        TEdit Here;
        TFileEdit There;
        bool Answer;
        std::string Saved;     // the file after the save
        bool Asked;
    } cases[] = {
        {"changed here", set("A", "2"), {}, false, "[CONFIG]\n; by hand\nA=2\nB=1\nC=1\n", false},
        {"deleted here", drop("B"), {}, false, "[CONFIG]\n; by hand\nA=1\nC=1\n", false},
        {"added here", set("N", "n"), {}, false, "[CONFIG]\n; by hand\nA=1\nB=1\nC=1\nN=n\n", false},
        {"changed there", {}, put("A", "3"), false, "[CONFIG]\n; by hand\nA=3\nB=1\nC=1\n", false},
        {"added there", {}, put("NOTE", "bench 3"), false, "[CONFIG]\n; by hand\nA=1\nB=1\nC=1\nNOTE=bench 3\n", false},
        {"deleted there", {}, remove("C"), false, "[CONFIG]\n; by hand\nA=1\nB=1\n", false},
        {"changed alike on both sides", set("A", "5"), put("A", "5"), false, "[CONFIG]\n; by hand\nA=5\nB=1\nC=1\n",
         false},
        {"changed apart, Yes", set("A", "2"), put("A", "3"), true, "[CONFIG]\n; by hand\nA=2\nB=1\nC=1\n", true},
        {"changed apart, No", set("A", "2"), put("A", "3"), false, "[CONFIG]\n; by hand\nA=3\nB=1\nC=1\n", true},
        {"deleted here, changed there, No", drop("B"), put("B", "7"), false, "[CONFIG]\n; by hand\nA=1\nB=7\nC=1\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TestFolder dir;
        const auto file = (dir / "p.ini").string();
        WriteFile(file, loaded);
        TISPSettings s;
        s.LoadSettings(file, true, 0);
        if (c.Here)
            c.Here(s);
        if (c.There) {
            // A separate TIniFile on the same path, saved before the store saves, stands for the
            // other writer.
            TIniFile there{std::filesystem::path(file)};
            c.There(there);
            there.Save();
        }
        std::vector<std::string> questions;
        // Every question is recorded and answered with the case's answer, so a test can count how
        // often the save asked.
        s.OnSaveQuestion = [&](const std::string& question) {
            questions.push_back(question);
            return c.Answer;
        };
        s.SaveSettings(file, true, 0);
        EXPECT_EQ(ReadFile(file), c.Saved);
        EXPECT_EQ(questions.size(), c.Asked ? 1u : 0u);
        // Nothing changed since: the next save writes nothing new, and asks
        // again only about what the answer No left unwritten.
        s.SaveSettings(file, true, 0);
        EXPECT_EQ(ReadFile(file), c.Saved);
        EXPECT_EQ(questions.size(), c.Asked && !c.Answer ? 2u : c.Asked ? 1u : 0u);
    }

    // A file that is gone is written whole again.
    TestFolder dir;
    const auto file = (dir / "p.ini").string();
    WriteFile(file, loaded);
    TISPSettings s;
    s.LoadSettings(file, true, 0);
    // With the loaded file gone there is nothing to merge with, so the save writes the whole kind
    // with \r\n line ends and the ";" comment is lost.
    std::filesystem::remove(file);
    s.SaveSettings(file, true, 0);
    EXPECT_EQ(ReadFile(file), "[CONFIG]\r\nA=1\r\nB=1\r\nC=1\r\n");
}

// The question names each key with both values.
TEST(SettingsIniFile, TheQuestionNamesTheKeysAndBothValues)
{
    // Each conflict is section, key, this side's value and the file's value; std::nullopt on this
    // side reads as "not set here".
    EXPECT_EQ(SaveConflictQuestion("/w/serie.prj", {{"CONFIG", "FUSES", "10100001", "11000001"},
                                                    {"CONFIG", "NOTE", std::nullopt, "bench 3"}}),
              "/w/serie.prj was changed elsewhere since it was loaded or last saved here, and these settings were "
              "changed both here and there:\n\n[CONFIG] FUSES: \"10100001\" here, \"11000001\" in the file\n"
              "[CONFIG] NOTE: not set here, \"bench 3\" in the file\n\nWrite the values set here into the file? No "
              "keeps the file's values.");
}

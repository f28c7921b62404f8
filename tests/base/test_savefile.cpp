// The whole-file save handed its text in pieces: the file is the pieces in
// order, the old file stays until the last one is in, the rule comes before
// the writer runs, and a failure half-way leaves the old file and no
// temporary.
#include "core/base/SafeFile.h"
#include "core/base/Registry.h"
#include "core/base/Settings.h"
#include "HiddenEntries.h"
#include "TestFolder.h"
#include "tests/base/ChildProcess.h"
#include "tests/base/SaveRace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <iostream>
#include <map>
#include <poll.h>
#include <stdio.h>
#include <optional>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Bytes of every value, in no order, so that a piece put twice or left out shows.
std::string RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

} // namespace

// Pieces of every size, some far larger than what the save hands the disk at
// a time (4 MiB) and some that end just across such a boundary.
TEST(SaveInPieces, TheFileIsThePiecesInOrder)
{
    TestFolder dir;
    const fs::path file = dir / "image.hex";
    WriteFile(file, "the old text");
    ::chmod(file.c_str(), 0640);
    const std::string text = RandomBytes((9u << 20) + 12345, 7);
    const size_t cuts[] = {0, 1, 64 * 1024, (4u << 20) - 1, (4u << 20) + 1, (8u << 20), text.size()};

    SaveFileWhole(file, [&](TSavePieces& out) {
        for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
            out.Put(std::string_view(text).substr(cuts[i], cuts[i + 1] - cuts[i]));
            EXPECT_EQ(ReadFile(file), "the old text"); // replaced only when all is in
        }
        out.Put({});
    });
    EXPECT_TRUE(ReadFile(file) == text);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(HiddenEntries(dir.Path), std::set<std::string>{});

    // Through a link, the file it points to; the link stays.
    const fs::path link = dir / "link.hex";
    fs::create_symlink(file, link);
    SaveFileWhole(link, [](TSavePieces& out) {
        out.Put("new ");
        out.Put("text");
    });
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(file), "new text");
}

// A writer that fails, or a piece that cannot be written (the disk is
// full), ends the save: its exception passes on, the old file (or no file)
// is as it was, and no temporary is left.
TEST(SaveInPieces, AFailureHalfWayLeavesTheOldFileAndNoTemporary)
{
    struct Case {
        const char* Name;
        bool OldFile;
        bool WriterFails; // else the disk takes only 100000 bytes
    } cases[] = {
        {"writer fails, old file", true, true},
        {"writer fails, no file", false, true},
        {"disk full, old file", true, false},
        {"disk full, no file", false, false},
    };
    const std::string text = RandomBytes(300000, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TestFolder dir;
        const fs::path file = dir / "image.hex";
        if (c.OldFile)
            WriteFile(file, "the old text");
        int puts = 0;
        std::string error;
        try {
            std::optional<FileSizeLimit> full;
            if (!c.WriterFails)
                full.emplace(100000);
            SaveFileWhole(file, [&](TSavePieces& out) {
                for (size_t at = 0; at < text.size(); at += 1000, ++puts) {
                    if (c.WriterFails && at == 150000)
                        throw std::runtime_error("the image cannot be written");
                    out.Put(std::string_view(text).substr(at, 1000));
                }
            });
        } catch (const ESaveError& e) {
            error = "ESaveError: " + e.Message;
        } catch (const std::runtime_error& e) {
            error = std::string("runtime_error: ") + e.what();
        }
        EXPECT_EQ(error, c.WriterFails ? "runtime_error: the image cannot be written"
                                       : "ESaveError: cannot write the file: File too large");
        EXPECT_EQ(puts, c.WriterFails ? 150 : 100); // it ended where it failed
        EXPECT_EQ(fs::exists(file) ? ReadFile(file) : "(no file)", c.OldFile ? "the old text" : "(no file)");
        EXPECT_EQ(HiddenEntries(dir.Path), std::set<std::string>{});
    }
}

// What the rule refuses is refused before the writer is asked for a piece.
TEST(SaveInPieces, TheRuleComesBeforeTheWriter)
{
    TestFolder dir;
    fs::create_directory(dir / "folder.hex");
    WriteFile(dir / "locked.hex", "kept");
    ::chmod((dir / "locked.hex").c_str(), 0400);
    const std::pair<const char*, TSaveRefusal> cases[] = {
        {"folder.hex", TSaveRefusal::NotRegular},
        {"locked.hex", TSaveRefusal::ReadOnly},
    };
    for (const auto& [name, refusal] : cases) {
        SCOPED_TRACE(name);
        bool asked = false;
        TSaveRefusal refused = TSaveRefusal::None;
        try {
            SaveFileWhole(dir / name, [&](TSavePieces&) { asked = true; });
        } catch (const ESaveError& e) {
            refused = e.Refusal;
        }
        EXPECT_EQ(refused, refusal);
        EXPECT_FALSE(asked);
    }
    EXPECT_EQ(ReadFile(dir / "locked.hex"), "kept");
    EXPECT_EQ(HiddenEntries(dir.Path), std::set<std::string>{});
}

namespace {

// How a save through links ended: "saved", or the refusal and its message.
std::string SaveThrough(const fs::path& file, const std::string& text)
{
    try {
        SaveFileWhole(file, text);
    } catch (const ESaveError& e) {
        const char* kind = e.Refusal == TSaveRefusal::ForeignLink   ? "ForeignLink"
                           : e.Refusal == TSaveRefusal::LinkNowhere ? "LinkNowhere"
                                                                    : "other";
        return std::string(kind) + ": " + e.Message;
    }
    return "saved";
}

// What an entry is: "link -> <text> (uid)", "file <bytes>", "missing".
std::string Entry(const fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return "missing";
    if (S_ISLNK(st.st_mode))
        return "link -> " + fs::read_symlink(path).string() + " (" + std::to_string(st.st_uid) + ")";
    return "file " + ReadFile(path);
}

void GiveLink(const fs::path& link, uid_t owner)
{
    ASSERT_EQ(::fchownat(AT_FDCWD, link.c_str(), owner, owner, AT_SYMLINK_NOFOLLOW), 0) << link;
}

using saverace::PrivateAndShared;

} // namespace

// A link another user planted in a folder everyone may write to (with the
// sticky bit, as the temporary folder) is not followed, also not when the
// superuser saves: the file it points to, one only the superuser may read,
// stays as it was. The saving user's own link and the folder owner's are
// followed, and so is any link in a folder without that protection. The
// rule holds for every link on the way: a link to a folder, and a link
// reached through another link.
TEST(SaveThroughLinks, AnotherUsersLinkInASharedFolderIsNotFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser to give a link to another user";
    const uid_t me = ::geteuid(), nobody = 65534, someone = 65533;
    struct Case {
        const char* Name;
        mode_t Folder;      // of the folder holding the links
        uid_t FolderOwner;
        uid_t LinkOwner;
        const char* Saved;  // the name given to the save, below the shared folder
        bool Followed;
    } cases[] = {
        {"another user's link, sticky 1777", 01777, me, nobody, "out.hex", false},
        {"another user's link to a folder on the way", 01777, me, nobody, "dir/secret", false},
        {"my link to another user's link", 01777, me, nobody, "mine/out.hex", false},
        {"my own link, sticky 1777", 01777, me, me, "out.hex", true},
        {"the folder owner's link", 01777, nobody, nobody, "out.hex", true},
        {"a third user's link in nobody's sticky folder", 01777, nobody, someone, "out.hex", false},
        {"another user's link, 0777 without the sticky bit", 0777, me, nobody, "out.hex", true},
        {"another user's link, sticky 1775", 01775, me, nobody, "out.hex", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const PrivateAndShared folders("secret");
        const saverace::Scratch& top = folders.Top;
        const fs::path &secretDir = folders.Private, &shared = folders.Shared, &secret = folders.Secret;
        ASSERT_EQ(::chown(shared.c_str(), c.FolderOwner, c.FolderOwner), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.Folder), 0);
        fs::create_symlink(secret, shared / "out.hex");
        GiveLink(shared / "out.hex", c.LinkOwner);
        fs::create_symlink(secretDir, shared / "dir");
        GiveLink(shared / "dir", c.LinkOwner);
        // My link (in a folder of mine) to the link in the shared folder.
        fs::create_directory(top / "mine");
        fs::create_symlink(shared / "out.hex", top / "mine" / "out.hex");
        const fs::path named = std::string(c.Saved).starts_with("mine/") ? top / c.Saved : shared / c.Saved;
        const fs::path refused = std::string(c.Saved).starts_with("dir") ? shared / "dir" : shared / "out.hex";
        const std::string linkBefore = Entry(refused), namedBefore = Entry(named);

        const std::string result = SaveThrough(named, ":00000001FF\r\n");

        if (c.Followed) {
            EXPECT_EQ(result, "saved");
            EXPECT_EQ(ReadFile(secret), ":00000001FF\r\n");
        } else {
            const std::string owner = c.LinkOwner == nobody ? "nobody" : std::to_string(c.LinkOwner);
            EXPECT_EQ(result, "ForeignLink: the link " + refused.string() + " belongs to the user " + owner +
                                  " in " + shared.string() + ", a folder everyone may write to: it is not followed");
            EXPECT_EQ(ReadFile(secret), "root's own");
        }
        EXPECT_EQ(Entry(refused), linkBefore);  // links stay links
        EXPECT_EQ(Entry(named), namedBefore);
        EXPECT_EQ(HiddenEntries(shared), std::set<std::string>{});
        EXPECT_EQ(HiddenEntries(secretDir), std::set<std::string>{});
        struct stat st {};
        ASSERT_EQ(::stat(secret.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

// A link whose file does not exist yet is written through, creating the file
// in the link's target folder, and stays a link; one into a folder that does
// not exist is refused naming the link and its target, and so is a loop of
// links. Nothing is written for a refusal.
TEST(SaveThroughLinks, ADanglingLinkIsWrittenThroughOrRefusedAndStaysALink)
{
    struct Case {
        const char* Name;
        const char* Target;  // the link's text; the link is <folder>/out.hex
        const char* Result;  // "saved", or the refusal without the folder's name
        const char* Created; // the file the save creates, relative to the folder
    } cases[] = {
        {"beside it", "new.hex", "saved", "new.hex"},
        {"into an existing folder", "build/new.hex", "saved", "build/new.hex"},
        {"through another dangling link", "second.hex", "saved", "new.hex"},
        {"into a missing folder", "missing/new.hex",
         "LinkNowhere: the link <folder>/out.hex points to missing/new.hex, whose folder does not exist", nullptr},
        {"a loop", "loop.hex", "other: cannot follow the link <folder>/out.hex: Too many levels of symbolic links",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TestFolder dir;
        fs::create_directory(dir / "build");
        fs::create_symlink("new.hex", dir / "second.hex");
        fs::create_symlink("out.hex", dir / "loop.hex");
        const fs::path link = dir / "out.hex";
        fs::create_symlink(c.Target, link);

        std::string expected = c.Result;
        if (const size_t at = expected.find("<folder>"); at != std::string::npos)
            expected.replace(at, 8, dir.Path.string());
        EXPECT_EQ(SaveThrough(link, "new text"), expected);

        EXPECT_EQ(Entry(link), "link -> " + std::string(c.Target) + " (" + std::to_string(::geteuid()) + ")");
        if (c.Created)
            EXPECT_EQ(Entry(dir / c.Created), "file new text");
        EXPECT_FALSE(fs::exists(dir / "missing"));
        EXPECT_EQ(HiddenEntries(dir.Path), std::set<std::string>{});
        EXPECT_EQ(HiddenEntries(dir / "build"), std::set<std::string>{});
    }
}

using saverace::NameSwapper;

// The superuser saves into another user's folder in a shared folder (mode
// 1777, as the temporary folder) while that user exchanges the folder, again
// and again, for a link of his own to a folder only the superuser may enter.
// Each save either refuses the link or writes into the other user's folder;
// none writes through the link, whatever the moment of the exchange: the
// file there that only the superuser may read and write is never replaced,
// a leftover-looking file beside it is not tidied away, and no temporary
// file is left in either folder. The same when the save reaches the shared
// folder through a link of the superuser's own.
TEST(SaveRace, AFolderExchangedForALinkMeanwhileIsNeverWrittenThrough)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser, and another user for the exchanges";
    const std::pair<const char*, const char*> cases[] = {
        {"the shared folder named", "shared/dir/secret.hex"},
        {"through my own link to the shared folder", "mine/dir/secret.hex"},
    };
    for (const auto& [name, saved] : cases) {
        SCOPED_TRACE(name);
        const PrivateAndShared folders("secret.hex");
        const saverace::Scratch& top = folders.Top;
        const fs::path &secretDir = folders.Private, &shared = folders.Shared, &secret = folders.Secret;
        WriteFile(secretDir / ".secret.hex.tmp-rootAA", "root's leftover");
        struct stat before {};
        ASSERT_EQ(::stat(secret.c_str(), &before), 0);
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        fs::create_directory_symlink(shared, top / "mine");

        NameSwapper swapper(shared, secretDir);
        if (!swapper.Started()) {
            const std::string why = swapper.Stop();
            GTEST_SKIP() << "the user nobody cannot exchange a folder and a link in " << shared << " (it " << why
                         << ": 2 = no entries of its own, 3 = no exchange in one step on this file system)";
        }
        constexpr int Saves = 300;
        const std::string refusal = "ForeignLink: the link " + (shared / "dir").string() +
                                    " belongs to the user nobody in " + shared.string() +
                                    ", a folder everyone may write to: it is not followed";
        std::map<std::string, int> outcomes;
        std::string lastSaved;
        ino_t seen = before.st_ino;
        for (int n = 0; n < Saves; ++n) {
            const std::string text = "save " + std::to_string(n);
            const std::string result = SaveThrough(top / saved, text);
            ++outcomes[result == refusal ? "refused" : result];
            if (result == "saved")
                lastSaved = text;
            struct stat now {};
            if (::stat(secret.c_str(), &now) == 0 && now.st_ino != seen) {
                ++outcomes["replaced the superuser's file"];
                seen = now.st_ino;
            }
        }
        EXPECT_EQ(swapper.Stop(), "exited with status 0");

        for (const auto& [outcome, count] : outcomes) {
            std::cout << "  " << name << ": " << count << " of " << Saves << " saves " << outcome << "\n";
            EXPECT_TRUE(outcome == "saved" || outcome == "refused") << count << " saves: " << outcome;
        }
        struct stat after {};
        ASSERT_EQ(::stat(secret.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode & 07777, 0600u);
        EXPECT_EQ(TreeOf(secretDir),
                  (std::vector<std::string>{".secret.hex.tmp-rootAA=root's leftover", "secret.hex=root's own"}));
        // Every save that went ahead wrote into the other user's folder, and
        // the last of them is what it holds.
        const fs::path own =
            fs::is_directory(fs::symlink_status(shared / "dir")) ? shared / "dir" : shared / "other";
        EXPECT_EQ(TreeOf(own), lastSaved.empty() ? std::vector<std::string>{}
                                                 : std::vector<std::string>{"secret.hex=" + lastSaved});
        EXPECT_EQ(HiddenEntries(shared), std::set<std::string>{});
    }
}

namespace {

// How an edit ended: "saved", or the message of its failure.
std::string Saved(const std::function<void()>& edit)
{
    try {
        edit();
    } catch (const EIniError& e) {
        return e.Message;
    }
    return "saved";
}

// The settings loaded from (or last saved to) file, LASTDEVICE changed since.
std::string EditSettings(const fs::path& file, int n, bool loaded)
{
    return Saved([&] {
        TISPSettings settings;
        const TRegistrySection environment{"ENVIRONMENT", {{"LASTDEVICE", "ATmega16"}}, {}};
        if (loaded)
            settings.LoadSettings(file.string(), true, SettingKindEnvironment, {environment});
        else
            settings.LoadSections({environment}, SettingKindEnvironment);
        settings.WriteSetting("ENVIRONMENT", "LASTDEVICE", "edit " + std::to_string(n), SettingKindEnvironment);
        settings.OnSaveQuestion = [](const std::string&) { return true; }; // the earlier edits' values
        settings.SaveSettings(file.string(), true, SettingKindEnvironment);
    });
}

// The registry key whose folder holds file, its section CONFIG changed
// since the load, or replaced.
std::string EditRegistry(const fs::path& file, int n, bool loaded)
{
    SetRegistryBaseFolder(file.parent_path());
    const std::string result = Saved([&] {
        const auto config = [](const std::string& device) {
            return std::vector<TRegistrySection>{{"CONFIG", {{"DEVICE", device}}, {}}};
        };
        TIniValues before;
        before.Set("CONFIG", "DEVICE", "ATmega16");
        if (loaded) {
            // The earlier edits' values are asked about: Yes.
            RegistryUpdateSubKeys("Software", config("edit " + std::to_string(n)), TSaveBase::Loaded(before, before),
                                  [](const std::string&) { return true; });
        } else {
            RegistryReplaceSubKeys("Software", config("edit " + std::to_string(n)));
        }
    });
    SetRegistryBaseFolder({});
    return result;
}

} // namespace

// An edit in place reads the file it replaces from the folder it writes
// into: the superuser editing a file in another user's folder while that
// user exchanges the folder for a link to a folder only the superuser may
// enter never reads the superuser's file there, so none of its text ever
// reaches the other user's folder (see saverace::RunEditRace). For settings
// files loaded and saved in place or written whole (what stands before the
// first section stays), and for registry values files updated or replaced.
TEST(SaveRace, AnEditInPlaceNeverReadsTheFileALinkLeadsToMeanwhile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser, and another user for the exchanges";
    const auto device = [](const char* key) {
        return [key](int n) { return std::string(key) + "=edit " + std::to_string(n) + "\r\n"; };
    };
    const struct {
        const char* FileName;
        const char* Section;
        saverace::Edit Edit;
    } rows[] = {
        {"settings.ini", "ENVIRONMENT",
         {"settings saved in place", [](const fs::path& f, int n) { return EditSettings(f, n, true); },
          device("LASTDEVICE")}},
        {"settings.ini", "ENVIRONMENT",
         {"settings written whole", [](const fs::path& f, int n) { return EditSettings(f, n, false); },
          device("LASTDEVICE")}},
        {"CONFIG.ini", "CONFIG",
         {"registry values updated", [](const fs::path& f, int n) { return EditRegistry(f, n, true); },
          device("DEVICE")}},
        {"CONFIG.ini", "CONFIG",
         {"registry key replaced", [](const fs::path& f, int n) { return EditRegistry(f, n, false); },
          device("DEVICE")}},
    };
    for (const auto& row : rows) {
        saverace::RunEditRace(row.FileName, saverace::SecretIniText(row.Section), row.Edit);
        if (IsSkipped())
            return;
    }
}

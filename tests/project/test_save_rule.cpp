// The one rule of every save, through the writers of image files, project
// files and the serial-number store: what is not a regular file, and what is
// read-only for the user who saves, is refused and left as it was; a file
// that is replaced keeps its owner and group.
//
// Each save runs in a child process, killed after a time limit (a save that
// opened a FIFO would wait for ever); the cases of "a user who may not write
// the file" run in a child that has given up the superuser's rights.
#include "app/project/ProjectFile.h"
#include "app/project/SerialNumbers.h"
#include "core/base/SafeFile.h"
#include "core/base/Settings.h"
#include "core/image/FileLoader.h"
#include "core/image/Hexlist2.h"
#include "ChildProcess.h"
#include "HiddenEntries.h"
#include "SaveRace.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace fs = std::filesystem;

namespace {

const std::string ProjectText = "[CONFIG]\r\nDEVICE=ATmega16\r\nSERIALNUMBER=256\r\n";

// One writer: saves to the file and answers what it reported ("" when saved).
struct TWriter {
    const char* Name;
    std::function<std::string(const std::string& file)> Save;
    // What it reports for a refusal of the rule.
    std::function<std::string(const std::string& file, TSaveRefusal refusal)> Refused;
};

std::string Naming(const std::string& file, TSaveRefusal refusal)
{
    return refusal == TSaveRefusal::NotRegular ? file + " is not a regular file" : file + ": the file is read-only";
}

std::string SaveImage(const std::string& file, int saveType)
{
    THexList image;
    image.SetSize(64);
    image.SetValue(0x10, 0x42);
    TLoadReport report;
    return TFileLoader::SaveToFile(file, image, saveType, &report) == 0 ? std::string() : report.Error;
}

const std::vector<TWriter>& Writers()
{
    static const std::vector<TWriter> writers = {
        {"Save Flash, Intel hex", [](const std::string& file) { return SaveImage(file, stIntel); }, Naming},
        {"Save Flash, binary", [](const std::string& file) { return SaveImage(file, stBinary); }, Naming},
        {"Save Project",
         [](const std::string& file) {
             try {
                 TISPSettings store;
                 TProjectValues values;
                 values.Device = "ATmega16";
                 SaveProjectFile(store, file, values, TProjectSaveScope{});
             } catch (const EISPException& e) {
                 return e.Message;
             }
             return std::string();
         },
         [](const std::string& file, TSaveRefusal refusal) { return "Project Save: " + Naming(file, refusal); }},
        {"serial-number store",
         [](const std::string& file) {
             try {
                 StoreProjectSerialNumber(file, 0x101);
             } catch (const ESerialNumber& e) {
                 return e.Message;
             }
             return std::string();
         },
         [](const std::string& file, TSaveRefusal refusal) {
             return "Serial Number: 0x101 could not be stored in the project file " + file + ": " +
                    (refusal == TSaveRefusal::NotRegular ? "it is not a regular file" : "the file is read-only");
         }},
    };
    return writers;
}

// Runs the writer on file in a child process (as nobody when asked) and
// answers what it reported.
std::string SaveInChild(const TWriter& writer, const std::string& file, bool asNobody)
{
    return RunInChild([&] { return writer.Save(file); }, asNobody);
}

// What a target is on disk: its type, device number, owner, mode and bytes.
std::string Look(const fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return "missing";
    std::string look = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" +
                       std::to_string(st.st_gid) + " rdev " + std::to_string(st.st_rdev);
    if (S_ISREG(st.st_mode))
        look += " " + ReadFile(path);
    if (S_ISDIR(st.st_mode))
        look += fs::is_empty(path) ? " empty" : " not empty";
    return look;
}

bool Root() { return ::geteuid() == 0; }

}  // namespace

TEST(SaveRule, EveryWriterRefusesWhatIsNotAFileItMayReplace)
{
    // A device node: as the superuser a stand-in made in a private folder
    // (the machine's own could be replaced by a faulty save); otherwise the
    // machine's /dev/null, whose folder no other user may write.
    fs::path device = "/dev/null";
    bool deviceAsNobody = false;
    TestFolder devices;
    if (Root()) {
        device = devices / "null";
        if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
            // No nodes may be made here: /dev/null, by a child that is not
            // the superuser and so cannot replace it whatever the save does.
            device = "/dev/null";
            deviceAsNobody = true;
        }
    }

    struct TTarget {
        const char* Name;
        std::function<fs::path(const fs::path& folder)> Make;  // answers the path given to the writer
        TSaveRefusal Refusal;
        bool AsNobody = false;
    };
    const TTarget targets[] = {
        {"FIFO",
         [](const fs::path& folder) {
             const fs::path fifo = folder / "pipe.hex";
             EXPECT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
             return fifo;
         },
         TSaveRefusal::NotRegular},
        {"device node", [&](const fs::path&) { return device; }, TSaveRefusal::NotRegular, deviceAsNobody},
        {"link to a device node",
         [&](const fs::path& folder) {
             fs::create_symlink(device, folder / "null.prj");
             return folder / "null.prj";
         },
         TSaveRefusal::NotRegular, deviceAsNobody},
        {"folder",
         [](const fs::path& folder) {
             fs::create_directory(folder / "dir.prj");
             return folder / "dir.prj";
         },
         TSaveRefusal::NotRegular},
        {"file of mode 0400",
         [](const fs::path& folder) {
             WriteFile(folder / "locked.prj", ProjectText);
             ::chmod((folder / "locked.prj").c_str(), 0400);
             return folder / "locked.prj";
         },
         TSaveRefusal::ReadOnly},
        {"link to a file of mode 0400",
         [](const fs::path& folder) {
             fs::create_directory(folder / "kept");
             WriteFile(folder / "kept" / "locked.prj", ProjectText);
             ::chmod((folder / "kept" / "locked.prj").c_str(), 0400);
             fs::create_symlink("kept/locked.prj", folder / "link.prj");
             return folder / "link.prj";
         },
         TSaveRefusal::ReadOnly},
        // Write permission for others, none for its owner: not for this user
        // (as the superuser: a file of another user that nobody may write).
        {"file this user may not write",
         [](const fs::path& folder) {
             WriteFile(folder / "theirs.prj", ProjectText);
             ::chmod((folder / "theirs.prj").c_str(), Root() ? 0644 : 0066);
             return folder / "theirs.prj";
         },
         TSaveRefusal::ReadOnly, Root()},
    };

    // The rows run as nobody need a folder nobody can reach.
    std::string nobodyCannot;
    if (Root()) {
        TestFolder probe;
        ::chmod(probe.Path.c_str(), 0777);
        nobodyCannot = WhyNobodyCannotWriteIn(probe.Path);
    }
    for (const TWriter& writer : Writers())
        for (const TTarget& target : targets) {
            if (target.AsNobody && !nobodyCannot.empty())
                continue;
            SCOPED_TRACE(std::string(writer.Name) + " onto a " + target.Name);
            TestFolder folder;
            // The folder lets anyone create and rename: only the rule stops a save.
            ::chmod(folder.Path.c_str(), 0777);
            const fs::path file = target.Make(folder.Path);
            const fs::path onDisk = fs::is_symlink(fs::symlink_status(file)) ? fs::canonical(file) : file;
            const std::string before = Look(onDisk), link = Look(file);

            EXPECT_EQ(SaveInChild(writer, file.string(), target.AsNobody),
                      writer.Refused(file.string(), target.Refusal));

            EXPECT_EQ(Look(onDisk), before);
            EXPECT_EQ(Look(file), link);
            EXPECT_EQ(HiddenEntries(folder.Path), std::set<std::string>{});
            ::chmod(folder.Path.c_str(), 0700);
        }
    if (!nobodyCannot.empty())
        GTEST_SKIP() << "the rows as nobody were left out, " << nobodyCannot;
}

TEST(SaveRule, TheSuperuserWritesAnotherUsersFileWhichKeepsItsOwnerAndGroup)
{
    if (!Root())
        GTEST_SKIP() << "needs the superuser: only it can save a file of another user";
    for (const TWriter& writer : Writers())
        for (const mode_t mode : {0644, 0660}) {
            SCOPED_TRACE(std::string(writer.Name) + ", mode " + std::to_string(mode));
            TestFolder folder;
            const fs::path file = folder / "theirs.prj";
            WriteFile(file, ProjectText);
            ASSERT_EQ(::chown(file.c_str(), NobodyUser, NobodyGroup), 0);
            ASSERT_EQ(::chmod(file.c_str(), mode), 0);
            EXPECT_FALSE(ReadOnlyForUser(file.string()));

            EXPECT_EQ(SaveInChild(writer, file.string(), false), "");

            EXPECT_NE(ReadFile(file), ProjectText);
            struct stat st {};
            ASSERT_EQ(::stat(file.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, NobodyUser);
            EXPECT_EQ(st.st_gid, NobodyGroup);
            EXPECT_EQ(st.st_mode & 07777, mode);
        }
}

// An edit of a project in place reads the file it replaces from the folder
// it writes into: the superuser saving a project in another user's folder
// while that user exchanges the folder for a link to a folder only the
// superuser may enter never reads the superuser's project there, so none of
// its text ever reaches the other user's folder (see
// saverace::RunEditRace). For the loaded project saved in place and for
// the serial number stored into the project file.
TEST(SaveRace, AProjectEditedInPlaceNeverReadsTheFileALinkLeadsToMeanwhile)
{
    if (!Root())
        GTEST_SKIP() << "needs the superuser, and another user for the exchanges";
    const auto ended = [](const std::function<void()>& edit) {
        try {
            edit();
        } catch (const Exception& e) {
            return e.Message;
        }
        return std::string("saved");
    };
    const saverace::Edit edits[] = {
        {"project saved in place",
         [&](const fs::path& file, int n) {
             return ended([&] {
                 TISPSettings store;
                 TProjectValues values;
                 values.Device = "ATmega16";
                 values.FlashFile = "first.hex";
                 TProjectSaveScope scope;
                 scope.FlashFile = true;
                 const TIniValues loaded = ProjectSaveValues(store, values, scope);
                 const TSaveBase base = TSaveBase::Loaded(loaded, loaded);
                 values.FlashFile = "edit " + std::to_string(n);
                 // The earlier edits' names are asked about: Yes.
                 SaveProjectFile(store, file.string(), values, scope, TProjectWrite::InPlace, &base,
                                 [](const std::string&) { return true; });
             });
         },
         [](int n) { return "FLASHFILE=edit " + std::to_string(n) + "\r\n"; }},
        {"serial number stored",
         [&](const fs::path& file, int n) {
             return ended([&] { StoreProjectSerialNumber(file.string(), static_cast<uint32_t>(n)); });
         },
         [](int n) { return "SERIALNUMBER=" + std::to_string(StoredSerialNumber(static_cast<uint32_t>(n))) + "\r\n"; },
         "[CONFIG]\r\nDEVICE=ATmega16\r\n"},
    };
    for (const saverace::Edit& edit : edits) {
        saverace::RunEditRace("blink.prj", saverace::SecretIniText("CONFIG"), edit);
        if (IsSkipped())
            return;
    }
}

// The whole-file save handed its text in pieces: the file is the pieces in
// order, the old file stays until the last one is in, the rule comes before
// the writer runs, and a failure half-way leaves the old file and no
// temporary.
#include "core/base/SafeFile.h"
#include "HiddenEntries.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <stdexcept>
#include <sys/stat.h>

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

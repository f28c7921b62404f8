// Helpers of the settings tests: a fresh folder per test and a way to make
// writes fail half-way even when the tests run as root (FileSizeLimit.h).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FileSizeLimit.h"

// A new empty folder below the system's temporary folder (or below Base),
// removed at the end.
class TestFolder {
public:
    TestFolder() : TestFolder(std::filesystem::temp_directory_path()) {}
    explicit TestFolder(const std::filesystem::path& base)
    {
        std::string tmpl = (base / "quelta-base-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        Path = tmpl;
    }
    ~TestFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(Path, ec);
    }
    std::filesystem::path operator/(const std::string& name) const { return Path / name; }
    std::filesystem::path Path;
};

inline std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteFile(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// Every entry of a folder tree, relative, sorted: to show that nothing changed
// and no temporary file was left behind.
inline std::vector<std::string> TreeOf(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (auto& e : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(std::filesystem::relative(e.path(), folder).string() +
                        (e.is_regular_file() ? "=" + ReadFile(e.path()) : "/"));
    std::sort(names.begin(), names.end());
    return names;
}

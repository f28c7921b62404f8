#pragma once
// File helpers shared by the process, bridge and plug-in tests: private
// temporary folders, copies of built programs, whole-file reads and the
// stand-in program's record.

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace testfiles {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes. The name may carry blanks and dots.
class TempDir {
public:
    explicit TempDir(const std::string& name = "quelta test")
    {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path()
            / (name + "." + std::to_string(getpid()) + "." + std::to_string(++counter));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Copies a built program to target (keeping it executable).
inline void CopyProgram(const std::filesystem::path& from, const std::filesystem::path& target)
{
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(from, target, std::filesystem::copy_options::overwrite_existing);
}

// What the stand-in program recorded: its arguments in order and the other
// "key=value" lines by key.
struct ProbeRecord {
    bool present = false;
    std::vector<std::string> args;
    std::map<std::string, std::string> values;
};

inline ProbeRecord ReadProbeRecord(const std::filesystem::path& program)
{
    ProbeRecord record;
    std::filesystem::path file = program;
    file += ".args";
    if (!std::filesystem::exists(file))
        return record;
    record.present = true;
    std::istringstream in(ReadFile(file));
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        if (key == "arg")
            record.args.push_back(value);
        else
            record.values[key] = value;
    }
    return record;
}

} // namespace testfiles

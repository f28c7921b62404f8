#include "bridge/RelvoSystem.h"
#include "core/base/SafeFile.h"
#include "core/process/WinExecAndWait.h"

#include <climits>
#include <cstring>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class PosixRelvoPlatform : public RelvoPlatform {
public:
    char Separator() const override { return '/'; }
    std::string ExecutableSuffix() const override { return {}; }

    std::string OwnFolder() const override
    {
        char buffer[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (n <= 0)
            return "./";
        std::string path(buffer, static_cast<std::size_t>(n));
        return path.substr(0, path.rfind('/') + 1);
    }

    void ShowConsole() override {}

    bool FileExists(const std::string& path) const override
    {
        struct stat info {};
        return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    }

    bool WriteFile(const std::string& path, const std::string& text, std::string& error) override
    {
        // In one piece: a kill during the write leaves the old file or none.
        try {
            SaveFileWhole(path, text);
        } catch (const ESaveError& e) {
            error = std::strerror(e.Errno);
            return false;
        }
        return true;
    }

    void ShowMessage(MessageKind kind, const std::string& text) override
    {
        std::string lines = text;
        for (char& c : lines)
            if (c == '\r')
                c = '\n';
        std::cerr << (kind == MessageKind::Warning ? "Warning: " : "Error: ") << lines << std::endl;
    }

    int StartAndWait(const std::vector<std::string>& args) override
    {
        return WinExecAndWait(args, kShowNormal);
    }
};

} // namespace

std::unique_ptr<RelvoPlatform> MakeSystemRelvoPlatform()
{
    return std::make_unique<PosixRelvoPlatform>();
}

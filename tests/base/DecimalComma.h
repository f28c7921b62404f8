// The process in a locale that writes numbers with a decimal comma
// (de_DE.UTF-8), as a Qt program is on a German desktop: QApplication's
// constructor takes the C library's locale from the environment, and from
// then on strtod, printf's %f and std::to_string of a double read and write a
// comma. When the system has no such locale installed it is made with
// localedef (package locales) in a private folder that LOCPATH names.
//
//     DecimalComma comma;
//     if (!comma.Active())
//         GTEST_SKIP() << comma.Why();
#pragma once

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

class DecimalComma {
public:
    DecimalComma()
    {
        if (const char* old = std::getenv("LOCPATH"))
            FOldLocPath = old;
        if (const char* old = std::setlocale(LC_ALL, nullptr))
            FOldLocale = old;
        if (Use())
            return;
        std::string tmpl = (std::filesystem::temp_directory_path() / "quelta-locale-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) {
            FWhy = "no folder for the locale";
            return;
        }
        FFolder = tmpl;
        const std::string out = (FFolder / kName).string();
        if (!Localedef(out) || !std::filesystem::exists(FFolder / kName / "LC_NUMERIC")) {
            FWhy = std::string("the locale ") + kName +
                   " is not installed and localedef could not make it (package locales missing?)";
            return;
        }
        ::setenv("LOCPATH", FFolder.c_str(), 1);
        if (!Use())
            FWhy = std::string("the locale ") + kName + " made by localedef has no decimal comma";
    }

    ~DecimalComma()
    {
        std::setlocale(LC_ALL, FOldLocale.c_str());
        if (FOldLocPath)
            ::setenv("LOCPATH", FOldLocPath->c_str(), 1);
        else
            ::unsetenv("LOCPATH");
        if (!FFolder.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(FFolder, ec);
        }
    }

    DecimalComma(const DecimalComma&) = delete;
    DecimalComma& operator=(const DecimalComma&) = delete;

    bool Active() const { return FActive; }
    const std::string& Why() const { return FWhy; }
    // The locale's name, for the environment of a program started under it.
    static constexpr const char* kName = "de_DE.UTF-8";
    // The folder the locale was made in; empty when the system has it.
    const std::filesystem::path& Folder() const { return FFolder; }

private:
    bool Use()
    {
        if (!std::setlocale(LC_ALL, kName))
            return false;
        const lconv* conv = std::localeconv();
        FActive = conv && std::string(conv->decimal_point) == ",";
        if (!FActive)
            std::setlocale(LC_ALL, FOldLocale.c_str());
        return FActive;
    }

    // localedef -i de_DE -f UTF-8 out, its output discarded. It may end with
    // status 1 for warnings and still make the locale.
    static bool Localedef(const std::string& out)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string a0 = "localedef", a1 = "-i", a2 = "de_DE", a3 = "-f", a4 = "UTF-8", a5 = out;
        char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), nullptr};
        pid_t pid = 0;
        const int rc = ::posix_spawnp(&pid, "localedef", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            return false;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) <= 1;
    }

    bool FActive = false;
    std::string FWhy;
    std::filesystem::path FFolder;
    std::optional<std::string> FOldLocPath;
    std::string FOldLocale = "C";
};

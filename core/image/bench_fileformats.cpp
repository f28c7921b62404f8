// Loads and saves a 256 KiB image as Intel hex and as S-records and prints
// the times beside srec_cat doing the same conversions. The conversions are
// timed twice: inside this process, and as whole processes (this program
// started again as a converter, as srec_cat is started), whose ratio to
// srec_cat is printed.
//   bench_fileformats [repetitions]
//   bench_fileformats --convert <in> <out> <save type>   (the converter)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/image/FileLoader.h"

extern char** environ;

namespace {

constexpr int ImageSize = 0x40000;

double MedianMs(int reps, const std::function<void()>& f)
{
    std::vector<double> t;
    for (int i = 0; i < reps; ++i) {
        auto start = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Runs a program with an argument vector (no shell); true on exit 0.
bool Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Require(bool ok, const std::string& what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_fileformats: %s\n", what.c_str());
        std::exit(1);
    }
}

} // namespace

// The converter: one whole load and save, as srec_cat does it.
// The peak resident memory of this process, in KiB (0 when unknown).
long PeakMemoryKiB()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    long kib = 0;
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    if (f)
        std::fclose(f);
    return kib;
}

// A save type of -1 only loads and writes its peak memory (KiB) to out.
int Convert(const std::string& in, const std::string& out, int saveType)
{
    THexList work;
    work.SetSize(ImageSize);
    TLoadReport report;
    if (TFileLoader::LoadImageFile(in, work, &report) != 0 ||
        (saveType >= 0 && TFileLoader::SaveToFile(out, work, saveType, &report) != 0)) {
        std::fprintf(stderr, "%s\n", report.Error.c_str());
        return 1;
    }
    if (saveType < 0) {
        FILE* f = std::fopen(out.c_str(), "w");
        if (!f)
            return 1;
        std::fprintf(f, "%ld\n", PeakMemoryKiB());
        std::fclose(f);
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--convert")
        return Convert(argv[2], argv[3], std::atoi(argv[4]));
    const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("quelta_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string hex = (dir / "image.hex").string(), srec = (dir / "image.s").string();
    const std::string outHex = (dir / "out.hex").string(), outSrec = (dir / "out.s").string();

    // A full 256 KiB device image of random bytes.
    THexList image;
    image.SetSize(ImageSize);
    std::mt19937 rng(42);
    for (int a = 0; a < ImageSize; ++a)
        image.SetValue(a, static_cast<uint8_t>(rng()));
    TLoadReport report;
    Require(TFileLoader::SaveToFile(hex, image, stIntel, &report) == 0, report.Error);
    Require(TFileLoader::SaveToFile(srec, image, stMotorola, &report) == 0, report.Error);

    THexList work;
    work.SetSize(ImageSize);
    auto load = [&](const std::string& name) {
        Require(TFileLoader::LoadImageFile(name, work, &report) == 0, report.Error);
    };
    auto save = [&](const std::string& name, int type) {
        Require(TFileLoader::SaveToFile(name, work, type, &report) == 0, report.Error);
    };

    const double loadHex = MedianMs(reps, [&] { load(hex); });
    const double saveHex = MedianMs(reps, [&] { save(outHex, stIntel); });
    const double loadSrec = MedianMs(reps, [&] { load(srec); });
    const double saveSrec = MedianMs(reps, [&] { save(outSrec, stMotorola); });
    const double oursHexToSrec = MedianMs(reps, [&] { load(hex); save(outSrec, stMotorola); });
    const double oursSrecToHex = MedianMs(reps, [&] { load(srec); save(outHex, stIntel); });

    std::printf("256 KiB image, %s: %ju bytes; %s: %ju bytes; median of %d runs\n", "Intel hex",
                static_cast<uintmax_t>(fs::file_size(hex)), "S-records", static_cast<uintmax_t>(fs::file_size(srec)),
                reps);
    std::printf("%-34s %10s\n", "operation", "ms");
    std::printf("%-34s %10.2f\n", "load Intel hex", loadHex);
    std::printf("%-34s %10.2f\n", "save Intel hex", saveHex);
    std::printf("%-34s %10.2f\n", "load S-records", loadSrec);
    std::printf("%-34s %10.2f\n", "save S-records", saveSrec);
    std::printf("%-34s %10.2f\n", "Intel hex -> S-records (ours)", oursHexToSrec);
    std::printf("%-34s %10.2f\n", "S-records -> Intel hex (ours)", oursSrecToHex);

    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const double procHexToSrec = MedianMs(reps, [&] {
        Require(Spawn({self, "--convert", hex, outSrec, std::to_string(stMotorola)}), "the converter failed");
    });
    const double procSrecToHex = MedianMs(reps, [&] {
        Require(Spawn({self, "--convert", srec, outHex, std::to_string(stIntel)}), "the converter failed");
    });
    // A text file of nothing but line ends (63 MiB): time and peak memory of
    // a process that loads it.
    const std::string lineEnds = (dir / "line-ends.hex").string();
    {
        std::string text(63u * 1024 * 1024, '\n');
        FILE* f = std::fopen(lineEnds.c_str(), "wb");
        Require(f && std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fclose(f) == 0,
                "cannot write " + lineEnds);
    }
    const std::string peakFile = (dir / "peak.txt").string();
    const double lineEndsMs = MedianMs(std::min(reps, 3), [&] {
        Require(Spawn({self, "--convert", lineEnds, peakFile, "-1"}), "the converter failed");
    });
    long lineEndsRss = 0;
    if (FILE* f = std::fopen(peakFile.c_str(), "r")) {
        if (std::fscanf(f, "%ld", &lineEndsRss) != 1)
            lineEndsRss = 0;
        std::fclose(f);
    }
    std::printf("%-34s %10.2f  (peak memory %ld KiB)\n", "load 63 MiB of line ends (process)", lineEndsMs,
                lineEndsRss);
    std::printf("%-34s %10.2f\n", "Intel hex -> S-records (process)", procHexToSrec);
    std::printf("%-34s %10.2f\n", "S-records -> Intel hex (process)", procSrecToHex);

    if (Spawn({"srec_cat", "-version"})) {
        const double srecHexToSrec =
            MedianMs(reps, [&] { Require(Spawn({"srec_cat", hex, "-intel", "-o", outSrec, "-motorola"}), "srec_cat failed"); });
        const double srecSrecToHex =
            MedianMs(reps, [&] { Require(Spawn({"srec_cat", srec, "-motorola", "-o", outHex, "-intel"}), "srec_cat failed"); });
        const double srecStart = MedianMs(reps, [&] { Spawn({"srec_cat", "-version"}); });
        std::printf("%-34s %10.2f\n", "Intel hex -> S-records (srec_cat)", srecHexToSrec);
        std::printf("%-34s %10.2f\n", "S-records -> Intel hex (srec_cat)", srecSrecToHex);
        std::printf("%-34s %10.2f\n", "srec_cat start-up alone", srecStart);
        // Whole process against whole process: below 1 we are faster.
        std::printf("ratio ours / srec_cat, whole process: Intel hex -> S-records %.2f, S-records -> Intel hex %.2f\n",
                    procHexToSrec / srecHexToSrec, procSrecToHex / srecSrecToHex);
    } else {
        std::printf("srec_cat is not installed: no comparison\n");
    }
    fs::remove_all(dir);
    return 0;
}

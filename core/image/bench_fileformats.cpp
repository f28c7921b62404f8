// Reads and writes an 8 MiB image as Intel hex (16-byte records, as
// srec_cat -obs=16 writes) and as S-records, as whole processes beside
// srec_cat doing the same, and prints the ratios. Each conversion is one
// process of this program (started again as a converter, as srec_cat is
// started): "write" turns a raw binary file into the text form, "read" turns
// the text form into a raw binary file. Ours and srec_cat's runs alternate,
// and the ratio is taken pair by pair, so that a machine whose speed drifts
// still compares like with like. Beside the times, the peak memory (maximum
// resident set, as wait4 reports it) of both converters.
//   bench_fileformats [runs] [image MiB]
//   bench_fileformats --convert <in> <out> <save type> [image bytes]   (the converter)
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
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/image/FileLoader.h"

extern char** environ;

namespace {

constexpr int DefaultImageBytes = 8 << 20;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return 0;
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double MedianMs(int reps, const std::function<void()>& f)
{
    std::vector<double> t;
    for (int i = 0; i < reps; ++i) {
        auto start = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return Median(t);
}

// The cost of one finished process: wall and processor (user + system) time,
// in ms, and its peak memory (maximum resident set) in KiB.
struct ProcessTime {
    double Wall = 0;
    double Cpu = 0;
    long PeakKiB = 0;
};

// Runs a program with an argument vector (no shell), its output thrown away.
ProcessTime Spawn(const std::vector<std::string>& args, bool* ok = nullptr)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ProcessTime t;
    int status = 0;
    struct rusage usage {};
    if (rc == 0)
        while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
    t.Wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    t.Cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
            (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    t.PeakKiB = usage.ru_maxrss;
    if (ok)
        *ok = rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return t;
}

void Require(bool ok, const std::string& what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_fileformats: %s\n", what.c_str());
        std::exit(1);
    }
}

// Spawn for a run that must succeed: a run that fails ends the benchmark
// rather than being timed. what names the run.
ProcessTime SpawnChecked(const std::vector<std::string>& args, const std::string& what)
{
    bool ok = false;
    const ProcessTime t = Spawn(args, &ok);
    Require(ok, what + " failed");
    return t;
}

// A memory figure of this process from /proc/self/status, in KiB (0 when
// unknown): "VmHWM" its peak resident memory, "VmRSS" what it holds now.
long MemoryKiB(const char* figure)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    const std::string format = std::string(figure) + ": %ld kB";
    long kib = 0;
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, format.c_str(), &kib) == 1)
            break;
    if (f)
        std::fclose(f);
    return kib;
}

// A process that this one starts reports as its peak memory at least this
// process's peak when it was started (posix_spawn runs the child in this
// process's memory until the exec). Sets this process's peak back to what it
// holds now, and answers that (KiB), the floor under the peaks of the
// processes it starts from now on; -1 when the peak cannot be reset.
long ResetPeakMemory()
{
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    const bool reset = f && std::fputs("5", f) >= 0;
    if (f && std::fclose(f) != 0)
        return -1;
    return reset ? MemoryKiB("VmRSS") : -1;
}

// The converter: one whole load and save, as srec_cat does it. A save type
// of -1 only loads, and writes its peak memory (KiB) to out whatever the
// load's outcome.
int Convert(const std::string& in, const std::string& out, int saveType, int imageBytes)
{
    THexList work;
    work.SetSize(imageBytes);
    TLoadReport report;
    const bool loaded = TFileLoader::LoadImageFile(in, work, &report) == 0;
    if (saveType < 0) { // the peak memory of a load, whatever its outcome
        FILE* f = std::fopen(out.c_str(), "w");
        if (!f)
            return 1;
        std::fprintf(f, "%ld\n", MemoryKiB("VmHWM"));
        std::fclose(f);
        return 0;
    }
    if (!loaded || TFileLoader::SaveToFile(out, work, saveType, &report) != 0) {
        std::fprintf(stderr, "%s\n", report.Error.c_str());
        return 1;
    }
    return 0;
}

// One conversion, ours against srec_cat's, timed in alternating runs.
struct Pairing {
    Pairing(const char* what, std::vector<std::string> ours, std::vector<std::string> theirs)
        : What(what), Ours(std::move(ours)), Theirs(std::move(theirs))
    {
    }
    const char* What;
    std::vector<std::string> Ours, Theirs;
    std::vector<double> OursWall, TheirsWall, WallRatio, CpuRatio;
    long OursPeakKiB = 0, TheirsPeakKiB = 0; // the largest of the runs
};

void RunPaired(Pairing& p, int runs)
{
    const std::string ours = std::string(p.What) + ": our converter", theirs = std::string(p.What) + ": srec_cat";
    SpawnChecked(p.Ours, ours); // warm-up: caches and page cache
    SpawnChecked(p.Theirs, theirs);
    for (int i = 0; i < runs; ++i) {
        const ProcessTime a = SpawnChecked(p.Ours, ours);
        const ProcessTime b = SpawnChecked(p.Theirs, theirs);
        p.OursWall.push_back(a.Wall);
        p.TheirsWall.push_back(b.Wall);
        p.WallRatio.push_back(a.Wall / b.Wall);
        p.CpuRatio.push_back(b.Cpu > 0 ? a.Cpu / b.Cpu : 0);
        p.OursPeakKiB = std::max(p.OursPeakKiB, a.PeakKiB);
        p.TheirsPeakKiB = std::max(p.TheirsPeakKiB, b.PeakKiB);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if ((argc == 5 || argc == 6) && std::string(argv[1]) == "--convert")
        return Convert(argv[2], argv[3], std::atoi(argv[4]), argc == 6 ? std::atoi(argv[5]) : DefaultImageBytes);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const int imageBytes = argc > 2 ? std::max(1, std::atoi(argv[2])) << 20 : DefaultImageBytes;
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("quelta_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    auto file = [&](const char* name) { return (dir / name).string(); };
    const std::string bin = file("image.bin"), hex = file("image.hex"), srec = file("image.s");

    // The images of this part are gone before the converters start (see
    // ResetPeakMemory).
    {
    // A whole image of random bytes: every 16-byte line is a record.
    THexList image;
    image.SetSize(imageBytes);
    std::mt19937 rng(42);
    uint8_t* data = image.DataPtr(0, imageBytes);
    for (int a = 0; a < imageBytes; ++a)
        data[a] = static_cast<uint8_t>(rng());
    TLoadReport report;
    Require(TFileLoader::SaveToFile(bin, image, stBinary, &report) == 0, report.Error);
    Require(TFileLoader::SaveToFile(hex, image, stIntel, &report) == 0, report.Error);
    Require(TFileLoader::SaveToFile(srec, image, stMotorola, &report) == 0, report.Error);

    // Inside this process.
    THexList work;
    work.SetSize(imageBytes);
    auto load = [&](const std::string& name) {
        Require(TFileLoader::LoadImageFile(name, work, &report) == 0, report.Error);
    };
    auto save = [&](const std::string& name, int type) {
        Require(TFileLoader::SaveToFile(name, work, type, &report) == 0, report.Error);
    };
    const double loadHex = MedianMs(runs, [&] { load(hex); });
    const double saveHex = MedianMs(runs, [&] { save(file("out.hex"), stIntel); });
    const double loadSrec = MedianMs(runs, [&] { load(srec); });
    const double saveSrec = MedianMs(runs, [&] { save(file("out.s"), stMotorola); });

    const double mib = imageBytes / 1048576.0;
    std::printf("%g MiB image of random bytes; Intel hex (16-byte records): %ju bytes; S-records: %ju bytes\n", mib,
                static_cast<uintmax_t>(fs::file_size(hex)), static_cast<uintmax_t>(fs::file_size(srec)));
    std::printf("\ninside this process, median of %d runs (a save includes its sync)\n", runs);
    std::printf("  %-22s %9.1f ms\n", "load Intel hex", loadHex);
    std::printf("  %-22s %9.1f ms\n", "save Intel hex", saveHex);
    std::printf("  %-22s %9.1f ms\n", "load S-records", loadSrec);
    std::printf("  %-22s %9.1f ms\n", "save S-records", saveSrec);
    }

    // A text file of nothing but line ends (63 MiB): time and peak memory of
    // a process that loads it.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string size = std::to_string(imageBytes);
    const std::string lineEnds = file("line-ends.hex");
    {
        std::string text(63u * 1024 * 1024, '\n');
        FILE* f = std::fopen(lineEnds.c_str(), "wb");
        Require(f && std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fclose(f) == 0,
                "cannot write " + lineEnds);
    }
    const std::string peakFile = file("peak.txt");
    std::vector<double> lineEndsMs;
    for (int i = 0; i < std::min(runs, 3); ++i)
        lineEndsMs.push_back(
            SpawnChecked({self, "--convert", lineEnds, peakFile, "-1", "256"}, "load 63 MiB line ends").Wall);
    long lineEndsRss = 0;
    if (FILE* f = std::fopen(peakFile.c_str(), "r")) {
        if (std::fscanf(f, "%ld", &lineEndsRss) != 1)
            lineEndsRss = 0;
        std::fclose(f);
    }
    std::printf("  %-22s %9.1f ms (a process; peak memory %ld KiB)\n", "load 63 MiB line ends", Median(lineEndsMs),
                lineEndsRss);

    bool haveSrecCat = false;
    Spawn({"srec_cat", "-version"}, &haveSrecCat);
    if (!haveSrecCat) {
        std::printf("\nsrec_cat is not installed (package srecord): no comparison\n");
        fs::remove_all(dir);
        return 0;
    }
    const std::string out = file("out"), outHex = file("out.hex"), outSrec = file("out.s");
    std::vector<Pairing> pairs = {
        {"write Intel hex",
         {self, "--convert", bin, outHex, std::to_string(stIntel), size},
         {"srec_cat", bin, "-binary", "-o", outHex, "-intel", "-obs=16"}},
        {"read Intel hex",
         {self, "--convert", hex, out, std::to_string(stBinary), size},
         {"srec_cat", hex, "-intel", "-o", out, "-binary"}},
        {"write S-records",
         {self, "--convert", bin, outSrec, std::to_string(stMotorola), size},
         {"srec_cat", bin, "-binary", "-o", outSrec, "-motorola", "-obs=16"}},
        {"read S-records",
         {self, "--convert", srec, out, std::to_string(stBinary), size},
         {"srec_cat", srec, "-motorola", "-o", out, "-binary"}},
    };
    const long floorKiB = ResetPeakMemory();
    for (Pairing& p : pairs)
        RunPaired(p, runs);
    std::printf("\nwhole processes beside srec_cat, median of %d paired runs\n", runs);
    std::printf("  (write: raw binary -> text form; read: text form -> raw binary; ours includes the sync;\n"
                "   peak memory: the largest maximum resident set of the runs, ");
    if (floorKiB >= 0)
        std::printf("none reported below this benchmark's own %.1f MiB)\n", floorKiB / 1024.0);
    else
        std::printf("none reported below this benchmark's own peak, which could not be reset)\n");
    std::printf("  %-18s %10s %12s %13s %12s %13s %13s\n", "conversion", "ours ms", "srec_cat ms", "ratio (wall)",
                "ratio (cpu)", "ours peak", "srec_cat peak");
    auto inMiB = [](long kib) { return kib / 1024.0; };
    for (const Pairing& p : pairs)
        std::printf("  %-18s %10.1f %12.1f %13.2f %12.2f %9.1f MiB %9.1f MiB\n", p.What, Median(p.OursWall),
                    Median(p.TheirsWall), Median(p.WallRatio), Median(p.CpuRatio), inMiB(p.OursPeakKiB),
                    inMiB(p.TheirsPeakKiB));
    fs::remove_all(dir);
    return 0;
}

// libFuzzer target for one image-file reader, chosen by FUZZ_READER when
// compiled: intel, motorola, exttek, tek, atmel, bst or binary.
//
// Every input goes through the whole load (detection, reading, the report
// of a damaged file). A load must either succeed or leave the image exactly
// as it was; a successful text load must survive writing it in the same
// form and reading it back unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "core/image/FileLoader.h"
#include "core/image/FileReaders.h"

#ifndef FUZZ_READER
#error "FUZZ_READER must name the reader"
#endif

namespace {

constexpr int ImageSize = 0x10800; // past 64 KiB, small enough to stay fast

enum Reader { intel, motorola, exttek, tek, atmel, bst, binary };

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        __builtin_trap();
    }
}

// The save type that writes the form a file type was read from.
int SaveTypeOf(int fileType)
{
    switch (fileType) {
    case ftIntel8MDS: case ftIntelMCS86: case ftIntelHex32: return stIntel;
    case ftMotorolaS1: case ftMotorolaS2: case ftMotorolaS3: return stMotorola;
    case ftExtTektronix: return stExtTektronix;
    case ftTektronix: return stTektronix;
    case ftAtmelGeneric16: return stAtmelGeneric16;
    case ftAtmelGeneric8: return stAtmelGeneric8;
    case ftAtmelBST: return stAtmelBST;
    default: return -1;
    }
}

THexList Fresh()
{
    THexList h;
    h.SetSize(ImageSize);
    h.SetValue(7, 0x42);
    h.SetStatus(7, ps_verified);
    h.FileName = "before";
    return h;
}

bool Untouched(const THexList& h)
{
    THexList f = Fresh();
    return h.FileName == f.FileName && h.Data() == f.Data() && h.Status() == f.Status();
}

// The file types this target's reader reads.
std::vector<int> ReaderTypes()
{
    switch (FUZZ_READER) {
    case intel: return {ftIntel8MDS};
    case motorola: return {ftMotorolaS1};
    case exttek: return {ftExtTektronix};
    case tek: return {ftTektronix};
    case atmel: return {ftAtmelGeneric16, ftAtmelGeneric8};
    case bst: return {ftAtmelBST};
    default: return {};
    }
}

void TextReader(std::string_view text)
{
    std::vector<std::string> lines = TFileLoader::SplitLines(text);

    // The reader alone, on text that detection has not seen.
    for (int type : ReaderTypes()) {
        THexList image = Fresh();
        TLoadReport report;
        int r = ReadImageLinesAs(image, lines, type, &report, "fuzz");
        Check(r == 0 || r == -1, "reader result is 0 or -1");
        if (r != 0) {
            Check(!report.Error.empty(), "a failed read says why");
            Check(Untouched(image), "a failed read leaves the image alone");
        } else {
            Check(image.Size() == ImageSize, "a read keeps the size");
        }
    }

    // The whole load.
    THexList image = Fresh();
    TLoadReport report;
    int r = TFileLoader::LoadFromLines(image, lines, 0, &report, "fuzz");
    if (r != 0) {
        Check(r == -1, "load result is 0 or -1");
        Check(!report.Error.empty(), "a failed load says why");
        Check(Untouched(image), "a failed load leaves the image alone");
        return;
    }
    Check(report.Error.empty(), "no error text on success");
    int saveType = SaveTypeOf(report.FileType);
    Check(saveType >= 0, "a text load names its format");
    std::vector<std::string> again;
    try {
        again = TFileLoader::BuildLines(image, saveType);
    } catch (const EFileLoader&) {
        return; // the form cannot hold this image (Tektronix, Atmel 8-bit above 64 KiB)
    }
    if (again.empty())
        return; // a blank image as Atmel generic: an empty file, read as an empty binary file
    THexList back;
    back.SetSize(ImageSize);
    TLoadReport report2;
    int r2 = TFileLoader::LoadFromLines(back, again, 0, &report2, "again");
    Check(r2 == 0, "what we write we read");
    Check(back.Data() == image.Data(), "written and read back unchanged");
}

void BinaryReader(const uint8_t* data, size_t size)
{
    static const std::string name = "/tmp/quelta_fuzz_binary_" + std::to_string(getpid()) + ".eep";
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f)
        return;
    if (size > 0)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    THexList image;
    image.SetSize(256); // small, so that long inputs take the too-long path
    image.SetValue(7, 0x42);
    THexList before = image;
    TLoadReport report;
    int r = TFileLoader::LoadBinaryFile(name, image, &report);
    if (r != 0) {
        Check(r == -1 && !report.Error.empty(), "a refused binary file says why");
        Check(image.Data() == before.Data() && image.FileName == before.FileName, "refusal leaves the image");
    } else {
        Check(size <= 256, "never more bytes than the image");
    }
    // The whole load (UTF-16 text, text, binary data) into an image full of
    // data, which a refused load must put back byte for byte.
    THexList full;
    full.SetSize(0x1100);
    for (int a = 0; a < full.Size(); ++a) {
        full.SetValue(a, static_cast<uint8_t>(a * 13));
        full.SetStatus(a, a % 3 ? ps_verified : ps_failed);
    }
    full.FileName = "before";
    const THexList fullBefore = full;
    r = TFileLoader::LoadImageFile(name, full, &report);
    if (r != 0) {
        Check(r == -1 && !report.Error.empty(), "a refused load says why");
        Check(full.Data() == fullBefore.Data() && full.Status() == fullBefore.Status() &&
                  full.FileName == fullBefore.FileName,
              "a refused load leaves the image");
    } else {
        Check(full.FileName == name, "a load names the image's file");
        Check(std::all_of(full.Status().begin(), full.Status().end(), [](TProgStatus s) { return s == ps_normal; }),
              "a load leaves every status normal");
    }
    std::remove(name.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    try {
        if (FUZZ_READER == binary)
            BinaryReader(data, size);
        else
            TextReader(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const EFileLoader&) {
        // a file-level failure is an answer, not a crash
    }
    return 0;
}

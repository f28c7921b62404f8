// The image-file readers on their own, without detection. TFileLoader runs
// them after detecting a format; tests and fuzz targets call them directly
// on any text, which they must handle as safely as detected text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/image/FileLoader.h"

// Reads Lines with the reader of FileType (1 .. 11) into a cleared copy of
// Buffer and swaps it in on success. 0 = loaded; -1 = Report->Error says why
// and Buffer is unchanged.
int ReadImageLinesAs(THexList& Buffer, const std::vector<std::string>& Lines, int FileType, TLoadReport* Report,
                     const std::string& SourceName);

// For tests: hook(file name, reading, offset) runs before every block a
// file load reads; reading counts the readings of the file from its start
// (1 for the first), offset is where the block starts. None: no hook.
void SetImageFileReadHook(std::function<void(const std::string&, int, uintmax_t)> hook);

// For tests: size(offset) is the most bytes one read of a file load
// delivers at that offset of the file, as a pipe or a network file system
// may deliver fewer than asked for (0: as many as the system gives). None:
// every read as the system gives.
void SetImageFileReadSize(std::function<size_t(uintmax_t)> size);

// The image-file readers on their own, without detection. TFileLoader runs
// them after detecting a format; tests and fuzz targets call them directly
// on any text, which they must handle as safely as detected text.
#pragma once

#include <string>
#include <vector>

#include "core/image/FileLoader.h"

// Reads Lines with the reader of FileType (1 .. 11) into a cleared copy of
// Buffer and swaps it in on success. 0 = loaded; -1 = Report->Error says why
// and Buffer is unchanged.
int ReadImageLinesAs(THexList& Buffer, const std::vector<std::string>& Lines, int FileType, TLoadReport* Report,
                     const std::string& SourceName);

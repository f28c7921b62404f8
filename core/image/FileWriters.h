// The writers of the text forms of image files, on their own: the text that
// TFileLoader::SaveToFile saves for a save type.
#pragma once

#include "core/image/FileLoader.h"
#include "core/image/TextEncoder.h"

// The whole text of a text save type (0 .. 7, 9), each line ended by CR LF.
// Raises EFileLoader for an unknown save type or an image the form cannot
// hold (an address wider than its address field).
TTextEncoder BuildImageText(const THexList& Buffer, int SaveType);

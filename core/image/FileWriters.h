// The writers of the text forms of image files, on their own: the text that
// TFileLoader::SaveToFile saves for a save type.
#pragma once

#include <string>

#include "core/image/FileLoader.h"
#include "core/image/TextEncoder.h"

// Writes the text of a text save type (0 .. 7, 9) into out, each line ended
// by CR LF; an encoder with a sink gets it in pieces (its last piece is left
// for the caller's Flush). Raises EFileLoader for an unknown save type or an
// image the form cannot hold (an address wider than its address field)
// before any text is written.
void WriteImageText(const THexList& Buffer, int SaveType, TTextEncoder& out);

// The whole text of a text save type, in one buffer (WriteImageText).
TTextEncoder BuildImageText(const THexList& Buffer, int SaveType);

// Saves the text of a text save type as FileName through the one whole-file
// save, handing it over in pieces (TTextEncoder::PieceChars): the text is
// never held whole. Raises EFileLoader for what WriteImageText refuses,
// before anything is created, and ESaveError when the file cannot be saved.
void SaveImageText(const std::string& FileName, const THexList& Buffer, int SaveType);

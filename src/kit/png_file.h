// How a PNG file is published: written complete under a temporary name in its folder, then
// given its name only if that name is free, so that no partial file is left behind and no
// existing file is replaced.
#pragma once

#include <string>

#include "kit/png_encoder.h"

namespace kit::internal {

// A write that runs into the file-size limit must fail as a write (EFBIG) rather than end
// the program with SIGXFSZ, so that the partial file can be removed and the failure said.
void ignore_file_size_signal();

// The folder of `path`: "." for a bare name.
std::string folder_of(const std::string& path);

// Writes the image to a new temporary file in `folder` and returns its name, or an empty
// name with `error` set (errno kept).
std::string write_temporary(const Image& image, const std::string& folder, Scratch& scratch,
                            std::string& error);

// Gives the complete file `temp` the name `path` unless that name is taken (errno EEXIST).
bool publish(const std::string& temp, const std::string& path);

}  // namespace kit::internal

// SPDX-License-Identifier: GPL-3.0-or-later
// How a PNG file is written: encoded complete into a scratch file in its folder, which the
// one new-file policy then gives its name only if that name is free, so that no partial file
// is left behind and no existing file is replaced.
#pragma once

#include <string>

#include "files/new_file.h"
#include "kit/png_encoder.h"

namespace kit::internal {

// A write that runs into the file-size limit must fail as a write (EFBIG) rather than end
// the program with SIGXFSZ, so that the partial file can be removed and the failure said.
void ignore_file_size_signal();

// The folder of `path`: "." for a bare name.
std::string folder_of(const std::string& path);

// Encodes the image into a new scratch file of `file` in `folder`, flushed (its sync to the
// disk is left to the publishing): true, or false with `error` set (errno kept) and nothing
// left.
bool write_scratch(const Image& image, const std::string& folder, Scratch& scratch,
                   kirveth::NewFile& file, std::string& error);

}  // namespace kit::internal

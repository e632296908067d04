// What the file code of each system gives the code that both share. Private
// to the worksheet's file code.
#pragma once

#include <cstddef>
#include <string>

#include "worksheet/worksheet.h"

namespace loopdeck::worksheet {

// The system's reason for the last failure, in plain words.
std::string LastErrorText();

// Where the folder part of a path ends (just after its last separator), or 0.
std::size_t FolderLength(const NativePath& path);

// ".lws1a2b3c4d.tmp" beside the file.
NativePath TempPath(const NativePath& target, unsigned long pid);

} // namespace loopdeck::worksheet

// What saving asks of the operating system. file_replacement.cpp holds the steps of a
// save that are the same everywhere; file_replacement_posix.cpp and
// file_replacement_windows.cpp each answer these for their system, with the
// FileReplacement members that are each system's own, the constructor among them,
// which decides the way a file is saved.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace replacement {

// The naming and byte handling every system shares (file_replacement.cpp).

// The folder part of path with its separator, or empty.
std::string folderOf(const std::string& path);
// A hidden name beside the target: ".<target's name>.portrim-<process>-<count>.tmp".
std::string temporaryName(const std::string& target);
// Whether name is one temporaryName makes.
bool isTemporaryName(const std::string& name);
// Everything written to stream, read back from its start.
bool readBack(FILE* stream, std::vector<char>& bytes);
// Reserves room, writes the bytes over the target from its start, cuts it there and
// puts it on disk. Where the file system cannot reserve ahead the bytes are written
// without, unless the room must be known first.
bool writeInPlace(intptr_t target, const char* data, size_t size, bool roomMustBeReserved = false);

// Each system's own.

extern const char kPathSeparators[];
long processId();

// The target opened for writing without emptying it: an open file descriptor on POSIX,
// a HANDLE on Windows.
bool isOpen(intptr_t target);
void closeTarget(intptr_t target);

// A stream that keeps the encoded file, and its bytes once closed: in memory on POSIX
// (where *bytes and *size point), in a scratch file on Windows (read into bytes).
FILE* openScratch(char** bytes, size_t* size);
bool closeScratch(FILE* stream, std::vector<char>& bytes);

// The steps of writeInPlace.
bool reserve(intptr_t target, size_t size, bool mustReserve);
bool writeAt0(intptr_t target, const char* data, size_t size);
bool cutAndSync(intptr_t target, size_t size);

}  // namespace replacement

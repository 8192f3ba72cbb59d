// What saving asks of the operating system. file_replacement.cpp holds the steps of a
// save, the same everywhere; file_replacement_posix.cpp and file_replacement_windows.cpp
// each answer these for their system, with the FileReplacement constructor, which
// decides the way a file is saved.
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
// puts it on disk.
bool writeInPlace(intptr_t target, const char* data, size_t size);

// Each system's own.

extern const char kPathSeparators[];
long processId();

// The target opened for writing without emptying it: an open file descriptor on POSIX,
// a HANDLE on Windows.
bool isOpen(intptr_t target);
void closeTarget(intptr_t target);
intptr_t openTarget(const std::string& path, bool create);

// A temporary file with no name in folder, where the system makes them; null otherwise.
FILE* openUnnamed(const std::string& folder, bool existing);
// Gives a temporary from openUnnamed its name; false with nameTaken() where the name is in use.
bool nameUnnamed(FILE* stream, const std::string& name);
// A new temporary file of that name, for reading and writing; null with nameTaken()
// where another name should be tried. existing: it is to replace a file that exists.
FILE* createTemporary(const std::string& name, bool existing);
bool nameTaken();
// Closes a temporary that is not to be used and removes its name, if it has one.
void dropTemporary(FILE* stream, const std::string& name);

bool syncToDisk(FILE* stream);
// Renames from over to; false with the reason left for renameRefused().
bool moveOver(const std::string& from, const std::string& to);
// Whether the last moveOver was refused for a reason that writing in place gets round.
bool renameRefused();
void removeFile(const std::string& name);

// A stream that keeps the encoded file for writing in place, and its bytes once closed:
// in memory on POSIX (where *bytes and *size point), in a scratch file on Windows.
FILE* openScratch(char** bytes, size_t* size);
bool closeScratch(FILE* stream, std::vector<char>& bytes);

// The steps of writeInPlace.
bool reserve(intptr_t target, size_t size);
bool writeAt0(intptr_t target, const char* data, size_t size);
bool cutAndSync(intptr_t target, size_t size);

}  // namespace replacement

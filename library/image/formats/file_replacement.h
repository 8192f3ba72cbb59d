// Saving so that a failure never costs the caller an existing file.
//
// A save succeeds exactly where fopen(path, "wb") would: the target is opened once as
// fopen opens it, without emptying it, so that the system alone resolves the path
// (links, permissions, its protections of shared folders), and every later step works
// from what that opening found. A new file, and an existing regular file with a single
// name whose owner, group, extended attributes (its access control list among them)
// and mode the new file can take, are written to a temporary file beside it that takes
// its place only once all of it is written and on disk: a crash leaves the old file or
// the new one. Every other existing file (several names, an owner the process cannot
// give away, an attribute it cannot set, a folder that takes no new file or keeps every
// name it is given, a rename the system refuses, no room for a second copy) is written
// in place, so that links, owner, mode and attributes stay: the whole file is encoded
// first, and room for it is reserved before the first byte of the old file changes, so
// that a full disk or quota fails the save with the old file whole where the file
// system can reserve ahead; a crash during the write itself can leave such a file torn,
// and a reader may meanwhile see part of it. Devices and pipes are written as they are.
// A named temporary file is locked by its writer for its whole life, so that only those
// of savers that are gone are removed. file_replacement_posix.cpp and
// file_replacement_windows.cpp say what each system adds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct stat;

class FileReplacement {
public:
    explicit FileReplacement(const char* path);
    // An uncommitted temporary file is removed, and so is a target the save created.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Null when the file cannot be created (or, existing, cannot be written).
    FILE* Stream() const { return stream_; }
    // Flushes and closes the stream and puts the file in place; false when any write
    // failed or any of these steps fails, and the target is then as it was.
    bool Commit();

private:
    enum class Way { Replace, InPlace, Direct };

    // Each system's own (file_replacement_posix.cpp, file_replacement_windows.cpp).
    bool ChooseReplacement(const struct stat& st);  // POSIX
    bool OpenTemporary(bool existing);
    bool FinishReplacement();
    bool DropTemporary();  // false when its name could not be removed
    void Discard();

    bool OpenScratch();
    bool FinishInPlace();
    void CloseTarget();
    void FreeScratch();

    // The target's name: on POSIX within folder_, on Windows its path.
    std::string target_;
    std::string temporary_;  // the temporary file's name, once it has one
    FILE* stream_ = nullptr;
    Way way_ = Way::Direct;
    intptr_t targetHandle_ = -1;    // the target, opened without emptying it
    char* scratchBytes_ = nullptr;  // the encoded file, where it is kept in memory (POSIX)
    size_t scratchSize_ = 0;
    // POSIX: the folder where the opened target really is, the temporary file (stream_
    // then holds the encoded file), and whether this save created the target.
    intptr_t folder_ = -1;
    intptr_t temporaryHandle_ = -1;
    bool created_ = false;
};

// Runs write (int(FILE*), 0 on success) on a replacement of path: -1 when the file
// cannot be created or finished, write's own code when it fails, else 0.
template <typename Write>
int WriteReplacing(const char* path, Write&& write)
{
    FileReplacement file(path);
    if (!file.Stream()) return -1;
    const int code = write(file.Stream());
    if (code != 0) return code;
    return file.Commit() ? 0 : -1;
}

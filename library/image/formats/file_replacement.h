// Saving so that a failure never costs the caller an existing file.
//
// An existing file is first opened for writing as fopen opens it, without emptying it:
// what fopen would be refused, the save is refused. A new file, and an existing regular
// file with a single name whose owner, group, extended attributes (its access control
// list among them) and mode the new file can take, are written to a temporary file
// beside the target that takes its place only once all of it is written and on disk: a
// crash leaves the old file or the new one. Every other existing file (several names, an
// owner the process cannot give away, an attribute it cannot set, a folder that takes
// no new file, a rename the system refuses) is written in place, so that links, owner,
// mode and attributes stay: the whole file is encoded first, and room for it is reserved
// before the first byte of the old file changes, so that a full disk or quota fails the
// save with the old file whole where the file system can reserve ahead; a crash during
// the write itself can leave such a file torn, and a reader may meanwhile see part of
// it. Symbolic links are followed to the file they name. Devices and pipes are written
// as they are. A named temporary file is locked by its writer for its whole life, so
// that only those of savers that are gone are removed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class FileReplacement {
public:
    explicit FileReplacement(const char* path);
    ~FileReplacement();  // an uncommitted temporary file is removed
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Null when the file cannot be created (or, existing, cannot be written).
    FILE* Stream() const { return stream_; }
    // Flushes and closes the stream and puts the file in place; false when any write
    // failed or any of these steps fails, and the target is then as it was.
    bool Commit();

private:
    enum class Way { Replace, InPlace, Direct };

    bool OpenTemporary(bool existing);
    bool OpenScratch();
    bool FinishInPlace();
    bool PutTemporaryInPlace();
    void DropTemporary();
    void CloseTarget();
    void Discard();

    std::string target_;     // the file a link named, when the path was a link
    std::string temporary_;  // the temporary file's name, once it has one
    FILE* stream_ = nullptr;
    Way way_ = Way::Direct;
    intptr_t targetHandle_ = -1;    // in place: the target, opened without truncating it
    char* scratchBytes_ = nullptr;  // in place: the encoded file (POSIX)
    size_t scratchSize_ = 0;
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

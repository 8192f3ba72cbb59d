// Saving so that a failure never costs the caller an existing file: a regular target
// (or a new one) is written to a temporary file beside it, which takes the target's
// place only once all of it is written, flushed and closed. Devices and pipes cannot
// be replaced and are written in place.
#pragma once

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
    bool OpenTemporary();
    void Discard();

    std::string target_;     // the file a link named, when the path was a link
    std::string temporary_;  // empty when writing in place
    FILE* stream_ = nullptr;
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

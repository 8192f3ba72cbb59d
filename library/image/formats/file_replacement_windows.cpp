// Saving on Windows: every temporary has a name from the start; a target held open
// without delete sharing is written in place.
#ifdef _WIN32

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <process.h>

#include <string>
#include <vector>

#include "image/formats/file_replacement.h"
#include "image/formats/file_replacement_system.h"

namespace replacement {
namespace {

HANDLE handleOf(intptr_t h)
{
    return reinterpret_cast<HANDLE>(h);
}

FILE* streamOn(HANDLE file, int flags, const char* mode)
{
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), flags);
    if (fd < 0) {
        CloseHandle(file);
        return nullptr;
    }
    FILE* stream = _fdopen(fd, mode);
    if (!stream) _close(fd);
    return stream;
}

// The existing target for writing, without truncating it; shared, as fopen shares it.
intptr_t openTarget(const std::string& path, bool create)
{
    return reinterpret_cast<intptr_t>(
        CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

FILE* createTemporary(const std::string& name, bool)
{
    const HANDLE file = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return streamOn(file, _O_BINARY | _O_RDWR, "w+b");
}

bool nameTaken()
{
    return GetLastError() == ERROR_FILE_EXISTS;
}

void removeFile(const std::string& name)
{
    DeleteFileA(name.c_str());
}

// Closed first: a file open without delete sharing cannot be removed.
void dropTemporary(FILE* stream, const std::string& name)
{
    if (stream) std::fclose(stream);
    if (!name.empty()) removeFile(name);
}

bool syncToDisk(FILE* stream)
{
    return _commit(_fileno(stream)) == 0;
}

// False with the refusal in GetLastError.
bool moveOver(const std::string& from, const std::string& to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Refusals that writing in place gets round: a target held open without delete
// sharing, or one whose folder lets it be written but not replaced.
bool renameRefused()
{
    const DWORD error = GetLastError();
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_NOT_SAME_DEVICE ||
           error == ERROR_LOCK_VIOLATION;
}

}  // namespace

const char kPathSeparators[] = "/\\";

long processId()
{
    return long(_getpid());
}

bool isOpen(intptr_t h)
{
    return handleOf(h) != INVALID_HANDLE_VALUE;
}

void closeTarget(intptr_t h)
{
    CloseHandle(handleOf(h));
}

// The encoded file for writing in place is kept in a scratch file that the system
// deletes when it is closed.
FILE* openScratch(char**, size_t*)
{
    char folder[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameA(folder, "ptr", 0, name) == 0) return nullptr;
    const HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileA(name);
        return nullptr;
    }
    return streamOn(file, _O_BINARY | _O_RDWR, "w+b");
}

bool closeScratch(FILE* stream, std::vector<char>& bytes)
{
    const bool ok = !std::ferror(stream) && readBack(stream, bytes);
    return std::fclose(stream) == 0 && ok;
}

// Room for size bytes, taken before the old bytes change; a system that cannot
// reserve ahead is written without, unless the room must be known first.
bool reserve(intptr_t target, size_t size, bool mustReserve)
{
    LARGE_INTEGER current{};
    if (!GetFileSizeEx(handleOf(target), &current)) return false;
    // A smaller allocation would cut the old file short.
    if (LONGLONG(size) <= current.QuadPart) return true;
    FILE_ALLOCATION_INFO allocation;
    allocation.AllocationSize.QuadPart = LONGLONG(size);
    if (SetFileInformationByHandle(handleOf(target), FileAllocationInfo, &allocation, sizeof allocation))
        return true;
    const DWORD error = GetLastError();
    return !mustReserve && error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL &&
           error != ERROR_NOT_ENOUGH_QUOTA;
}

bool writeAt0(intptr_t target, const char* data, size_t size)
{
    const HANDLE file = handleOf(target);
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return false;
    while (size > 0) {
        const DWORD chunk = DWORD(size < (1u << 30) ? size : (1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

bool cutAndSync(intptr_t target, size_t size)
{
    const HANDLE file = handleOf(target);
    LARGE_INTEGER end{};
    end.QuadPart = LONGLONG(size);
    return SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file) && FlushFileBuffers(file);
}

}  // namespace replacement

using namespace replacement;

bool FileReplacement::OpenTemporary(bool existing)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporaryName(target_);
        stream_ = createTemporary(name, existing);
        if (stream_) {
            temporary_ = name;
            return true;
        }
        if (!nameTaken()) break;
    }
    return false;
}

// On disk before the rename, so that even a crash leaves the old file or the new one.
bool FileReplacement::FinishReplacement()
{
    if (std::fflush(stream_) != 0 || std::ferror(stream_) || !syncToDisk(stream_)) return false;
    if (moveOver(temporary_, target_)) {
        temporary_.clear();
        return true;
    }
    if (!renameRefused()) return false;
    // What the rename would have kept is kept by writing the finished file in place.
    std::vector<char> bytes;
    if (!readBack(stream_, bytes)) return false;
    if (!isOpen(targetHandle_)) targetHandle_ = openTarget(target_, true);
    return isOpen(targetHandle_) && writeInPlace(targetHandle_, bytes.data(), bytes.size());
}

bool FileReplacement::DropTemporary()
{
    dropTemporary(stream_, temporary_);
    stream_ = nullptr;
    temporary_.clear();
    return true;
}

void FileReplacement::Discard()
{
    DropTemporary();
    CloseTarget();
    FreeScratch();
}

FileReplacement::FileReplacement(const char* path)
{
    if (!path || !*path) return;
    target_ = path;
    // Opening the existing target without changing it tells a new file, a file that may
    // be written, and a device apart; anything else cannot be created.
    const HANDLE probe = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return;
        way_ = Way::Replace;
        if (OpenTemporary(false)) return;
        way_ = Way::InPlace;
        targetHandle_ = openTarget(target_, true);
        if (isOpen(targetHandle_) && !OpenScratch()) Discard();
        return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool disk = GetFileType(probe) == FILE_TYPE_DISK;
    const bool oneName = GetFileInformationByHandle(probe, &info) && info.nNumberOfLinks <= 1;
    if (!disk) {
        CloseHandle(probe);
        way_ = Way::Direct;  // devices: written as they are
        stream_ = std::fopen(path, "wb");
        return;
    }
    targetHandle_ = reinterpret_cast<intptr_t>(probe);
    way_ = Way::Replace;
    if (oneName && OpenTemporary(true)) {
        CloseTarget();  // an open target could refuse to be replaced
        return;
    }
    way_ = Way::InPlace;
    if (!OpenScratch()) Discard();
}

#endif

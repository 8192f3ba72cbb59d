#include "image/file_replacement.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#include <io.h>
#include <process.h>
#else
#include <climits>
#include <dirent.h>
#include <mutex>
#include <set>
#include <signal.h>
#include <unistd.h>
#endif

namespace {

std::atomic<unsigned> temporaryCount{0};

#ifdef _WIN32
const char kSeparators[] = "/\\";
#else
const char kSeparators[] = "/";
#endif
const char kTemporaryEnding[] = ".tmp";

// The folder part of path with its separator, or empty.
std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of(kSeparators);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

long processId()
{
#ifdef _WIN32
    return long(_getpid());
#else
    return long(getpid());
#endif
}

// A hidden name beside the target, ".<name>.<process>-<count>.tmp". The target's own
// name is cut short so that the temporary name stays within the 255 bytes file systems
// allow for a name.
std::string temporaryName(const std::string& target)
{
    const std::string folder = folderOf(target);
    const std::string name = target.substr(folder.size(), 120);
    return folder + "." + name + "." + std::to_string(processId()) + "-" + std::to_string(temporaryCount++) +
           kTemporaryEnding;
}

// Everything written to stream, read back from its start.
bool readBack(FILE* stream, std::vector<char>& bytes)
{
    if (std::fflush(stream) != 0 || std::fseek(stream, 0, SEEK_END) != 0) return false;
    const long size = std::ftell(stream);
    if (size < 0 || std::fseek(stream, 0, SEEK_SET) != 0) return false;
    bytes.resize(size_t(size));
    return std::fread(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

#ifdef _WIN32

HANDLE handleOf(intptr_t h)
{
    return reinterpret_cast<HANDLE>(h);
}

bool isOpen(intptr_t h)
{
    return handleOf(h) != INVALID_HANDLE_VALUE;
}

void closeTarget(intptr_t h)
{
    CloseHandle(handleOf(h));
}

// The existing target for writing, without truncating it; shared, as fopen shares it.
intptr_t openTarget(const std::string& path, bool create)
{
    return reinterpret_cast<intptr_t>(
        CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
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

void removeFile(const std::string& name)
{
    DeleteFileA(name.c_str());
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
// reserve ahead is written without.
bool reserve(intptr_t target, size_t size)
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
    return error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL && error != ERROR_NOT_ENOUGH_QUOTA;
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

#else

bool isOpen(intptr_t fd)
{
    return fd >= 0;
}

void closeTarget(intptr_t fd)
{
    ::close(int(fd));
}

intptr_t openTarget(const std::string& path, bool create)
{
    return ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
}

// The number in a name temporaryName made, or 0.
long temporaryOwner(const std::string& name)
{
    const size_t ending = sizeof kTemporaryEnding - 1;
    if (name.size() < ending + 4 || name[0] != '.' ||
        name.compare(name.size() - ending, ending, kTemporaryEnding) != 0)
        return 0;
    const std::string stem = name.substr(0, name.size() - ending);
    const size_t dash = stem.rfind('-'), dot = stem.rfind('.');
    if (dot == std::string::npos || dash == std::string::npos || dash < dot + 2 || dash + 1 == stem.size()) return 0;
    if (stem.find_first_not_of("0123456789", dash + 1) != std::string::npos) return 0;
    const std::string process = stem.substr(dot + 1, dash - dot - 1);
    if (process.find_first_not_of("0123456789") != std::string::npos || process.size() > 9) return 0;
    return std::atol(process.c_str());
}

// A saver killed while its temporary file had a name leaves it behind. A process's
// first save into a folder removes such files of its own user whose process is gone;
// only the first, so that saving many files into a large folder stays cheap.
void removeStaleTemporaries(const std::string& folder)
{
    static std::mutex lock;
    static std::set<std::string> seen;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (seen.size() >= 256) seen.clear();
        if (!seen.insert(folder).second) return;
    }
    DIR* entries = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!entries) return;
    while (const dirent* entry = ::readdir(entries)) {
        const long owner = temporaryOwner(entry->d_name);
        if (owner <= 0 || owner == processId() || ::kill(pid_t(owner), 0) == 0 || errno != ESRCH) continue;
        const std::string name = folder + entry->d_name;
        struct stat st;
        if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(name.c_str());
    }
    ::closedir(entries);
}

// Others get no access to the replacement of an existing file until it has that
// file's owner and mode; a new file gets the mode fopen would give it.
int temporaryMode(bool existing)
{
    return existing ? S_IRUSR | S_IWUSR : 0666;
}

// A temporary file without a name where the file system offers one, so that a killed
// saver leaves nothing behind; it is named only when it is complete.
FILE* createUnnamed(const std::string& folder, bool existing)
{
#ifdef O_TMPFILE
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, temporaryMode(existing));
    if (fd < 0) return nullptr;
    FILE* stream = ::fdopen(fd, "w+b");
    if (!stream) ::close(fd);
    return stream;
#else
    (void)folder;
    (void)existing;
    return nullptr;
#endif
}

bool nameTaken()
{
    return errno == EEXIST;
}

FILE* createTemporary(const std::string& name, bool existing)
{
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, temporaryMode(existing));
    if (fd < 0) return nullptr;
    FILE* stream = ::fdopen(fd, "w+b");
    if (!stream) {
        ::close(fd);
        ::unlink(name.c_str());
    }
    return stream;
}

// Gives an unnamed temporary file the name given. Linking a file by its descriptor
// needs a privilege; its /proc entry does the same for everyone.
bool nameUnnamed(FILE* stream, const std::string& name)
{
    const int fd = ::fileno(stream);
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    const std::string entry = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, entry.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// The replacement keeps the target's owner and group and its permission bits, in this
// order because a change of owner clears set-id bits; false when it cannot.
bool takeOwnerAndMode(FILE* stream, const struct stat& target)
{
    const int fd = ::fileno(stream);
    return ::fchown(fd, target.st_uid, target.st_gid) == 0 && ::fchmod(fd, target.st_mode & 07777) == 0;
}

bool syncToDisk(FILE* stream)
{
    return ::fsync(::fileno(stream)) == 0;
}

bool moveOver(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Refusals that writing in place gets round: a sticky folder, a single file bound
// over another, a name too long for the temporary one, a system without /proc.
bool renameRefused()
{
    return errno == EPERM || errno == EACCES || errno == EBUSY || errno == EXDEV || errno == ENAMETOOLONG ||
           errno == ENOENT || errno == EMLINK;
}

void removeFile(const std::string& name)
{
    ::unlink(name.c_str());
}

// Follows symbolic links, so that the file they name is replaced and the links stay.
// False for a link under /dev or /proc: those (/dev/stdout, /proc/self/fd/1) stand for
// a file the process holds open, which only writing through the link reaches.
bool followLinks(std::string& path)
{
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        if (path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0) return false;
        char link[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
        if (n <= 0 || size_t(n) >= sizeof link) return true;
        const std::string to(link, size_t(n));
        path = to[0] == '/' ? to : folderOf(path) + to;
    }
    return true;
}

FILE* openScratch(char** bytes, size_t* size)
{
    return ::open_memstream(bytes, size);
}

// The memory stream's bytes stay where openScratch's arguments point.
bool closeScratch(FILE* stream, std::vector<char>&)
{
    const bool ok = !std::ferror(stream);
    return std::fclose(stream) == 0 && ok;
}

// Room for size bytes, taken before the old bytes change, so that a full disk or quota
// fails the save with the old file whole. A file system that cannot reserve ahead is
// written without.
bool reserve(intptr_t fd, size_t size)
{
    if (size == 0) return true;
    const int error = ::posix_fallocate(int(fd), 0, off_t(size));
    return error == 0 || error == EOPNOTSUPP || error == EINVAL || error == ENODEV;
}

bool writeAt0(intptr_t fd, const char* data, size_t size)
{
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::pwrite(int(fd), data + done, size - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool cutAndSync(intptr_t fd, size_t size)
{
    return ::ftruncate(int(fd), off_t(size)) == 0 && ::fsync(int(fd)) == 0;
}

#endif

bool writeInPlace(intptr_t target, const char* data, size_t size)
{
    return reserve(target, size) && writeAt0(target, data, size) && cutAndSync(target, size);
}

}  // namespace

#ifdef _WIN32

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
        if (OpenTemporary(false)) return;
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
    if (oneName && OpenTemporary(true)) {
        CloseTarget();  // an open target could refuse to be replaced
        return;
    }
    if (!OpenScratch()) Discard();
}

#else

FileReplacement::FileReplacement(const char* path)
{
    if (!path || !*path) return;
    target_ = path;
    struct stat st;
    const bool exists = ::stat(path, &st) == 0;
    // A loop of links, or a folder that cannot be searched: opening would fail too.
    if (!exists && errno != ENOENT) return;
    if ((exists && !S_ISREG(st.st_mode)) || !followLinks(target_)) {
        way_ = Way::Direct;  // devices, pipes and /proc entries: written as they are
        stream_ = std::fopen(path, "wb");
        return;
    }
    if (!exists) {
        if (OpenTemporary(false)) return;
        targetHandle_ = openTarget(target_, true);
    } else {
        targetHandle_ = openTarget(target_, false);
        if (!isOpen(targetHandle_) || ::fstat(int(targetHandle_), &st) != 0) {
            Discard();
            return;
        }
        if (st.st_nlink == 1 && OpenTemporary(true)) {
            if (takeOwnerAndMode(stream_, st)) {
                CloseTarget();
                return;
            }
            DropTemporary();
        }
    }
    if (!isOpen(targetHandle_) || !OpenScratch()) Discard();
}

#endif

FileReplacement::~FileReplacement()
{
    Discard();
}

bool FileReplacement::OpenTemporary(bool existing)
{
    way_ = Way::Replace;
#ifndef _WIN32
    removeStaleTemporaries(folderOf(target_));
    stream_ = createUnnamed(folderOf(target_), existing);
    if (stream_) return true;
#endif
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

bool FileReplacement::OpenScratch()
{
    way_ = Way::InPlace;
    stream_ = openScratch(&scratchBytes_, &scratchSize_);
    return stream_ != nullptr;
}

bool FileReplacement::Commit()
{
    if (!stream_) return false;
    bool ok = true;
    if (way_ == Way::Direct) {
        ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
        ok = std::fclose(stream_) == 0 && ok;
        stream_ = nullptr;
    } else if (way_ == Way::InPlace) {
        ok = FinishInPlace();
    } else {
        // On disk before the rename, so that even a crash leaves the old file or the new one.
        ok = std::fflush(stream_) == 0 && !std::ferror(stream_) && syncToDisk(stream_) && PutTemporaryInPlace();
    }
    Discard();
    return ok;
}

bool FileReplacement::FinishInPlace()
{
    std::vector<char> bytes;
    const bool encoded = closeScratch(stream_, bytes);
    stream_ = nullptr;
    if (!encoded) return false;
    if (scratchBytes_) return writeInPlace(targetHandle_, scratchBytes_, scratchSize_);
    return writeInPlace(targetHandle_, bytes.data(), bytes.size());
}

bool FileReplacement::PutTemporaryInPlace()
{
#ifndef _WIN32
    // A name an earlier process of the same number left behind is passed over.
    for (int attempt = 0; temporary_.empty() && attempt < 100; ++attempt) {
        const std::string name = temporaryName(target_);
        if (nameUnnamed(stream_, name))
            temporary_ = name;
        else if (!nameTaken())
            break;
    }
#endif
    if (!temporary_.empty() && moveOver(temporary_, target_)) {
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

void FileReplacement::DropTemporary()
{
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) removeFile(temporary_);
    temporary_.clear();
}

void FileReplacement::CloseTarget()
{
    if (isOpen(targetHandle_)) closeTarget(targetHandle_);
    targetHandle_ = -1;
}

void FileReplacement::Discard()
{
    DropTemporary();
    CloseTarget();
    std::free(scratchBytes_);
    scratchBytes_ = nullptr;
    scratchSize_ = 0;
}

#include "image/file_replacement.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#include <io.h>
#include <process.h>
#else
#include <climits>
#include <unistd.h>
#endif

namespace {

std::atomic<unsigned> temporaryCount{0};

#ifdef _WIN32
const char kSeparators[] = "/\\";
#else
const char kSeparators[] = "/";
#endif

// The folder part of path with its separator, or empty.
std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of(kSeparators);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A hidden name beside the target. The target's own name is cut short so that the
// temporary name stays within the 255 bytes file systems allow for a name.
std::string temporaryName(const std::string& target)
{
    const std::string folder = folderOf(target);
    const std::string name = target.substr(folder.size(), 120);
#ifdef _WIN32
    const long process = long(_getpid());
#else
    const long process = long(getpid());
#endif
    return folder + "." + name + "." + std::to_string(process) + "-" + std::to_string(temporaryCount++) + ".tmp";
}

#ifdef _WIN32

int createNew(const std::string& name)
{
    return _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

FILE* streamOf(int fd)
{
    return _fdopen(fd, "wb");
}

bool syncToDisk(FILE* stream)
{
    return _commit(_fileno(stream)) == 0;
}

bool moveOver(const std::string& from, const std::string& to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void removeFile(const std::string& name)
{
    _unlink(name.c_str());
}

#else

// The mode fopen would give a new file: 0666 less the umask.
int createNew(const std::string& name)
{
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

FILE* streamOf(int fd)
{
    return ::fdopen(fd, "wb");
}

bool syncToDisk(FILE* stream)
{
    return ::fsync(::fileno(stream)) == 0;
}

bool moveOver(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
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

// Opening for writing without truncating changes nothing, and answers as fopen would.
bool writable(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// The replacement keeps the target's owner (where the process may give it away) and
// its permission bits, in this order because a change of owner clears set-id bits.
void keepOwnerAndMode(FILE* stream, const struct stat& target)
{
    const int fd = ::fileno(stream);
    if (::fchown(fd, target.st_uid, target.st_gid) != 0) {
        // Only a privileged process may hand a file to another user: keep its own.
    }
    ::fchmod(fd, target.st_mode & 07777);
}

#endif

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
        if (GetLastError() == ERROR_FILE_NOT_FOUND) OpenTemporary();
        return;
    }
    const bool disk = GetFileType(probe) == FILE_TYPE_DISK;
    CloseHandle(probe);
    // Devices are written in place, and so is a file whose folder takes no new file.
    if (!disk || !OpenTemporary()) stream_ = std::fopen(path, "wb");
}

#else

FileReplacement::FileReplacement(const char* path)
{
    if (!path || !*path) return;
    target_ = path;
    struct stat st;
    const bool exists = ::stat(path, &st) == 0;
    if ((exists && !S_ISREG(st.st_mode)) || !followLinks(target_)) {
        stream_ = std::fopen(path, "wb");  // devices and pipes: written in place as ever
        return;
    }
    if (exists && !writable(target_)) return;
    if (OpenTemporary()) {
        if (exists) keepOwnerAndMode(stream_, st);
        return;
    }
    // A folder that takes no new file leaves only the old way: writing in place.
    if (exists) stream_ = std::fopen(target_.c_str(), "wb");
}

#endif

FileReplacement::~FileReplacement()
{
    Discard();
}

bool FileReplacement::OpenTemporary()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporaryName(target_);
        const int fd = createNew(name);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        stream_ = streamOf(fd);
        temporary_ = name;
        if (stream_) return true;
#ifdef _WIN32
        _close(fd);
#else
        ::close(fd);
#endif
        Discard();
        return false;
    }
    return false;
}

bool FileReplacement::Commit()
{
    if (!stream_) return false;
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
    // On disk before the rename, so that even a crash leaves the old file or the new one.
    if (!temporary_.empty()) ok = ok && syncToDisk(stream_);
    ok = std::fclose(stream_) == 0 && ok;
    stream_ = nullptr;
    if (temporary_.empty()) return ok;
    ok = ok && moveOver(temporary_, target_);
    if (ok) temporary_.clear();
    Discard();
    return ok;
}

void FileReplacement::Discard()
{
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) removeFile(temporary_);
    temporary_.clear();
}

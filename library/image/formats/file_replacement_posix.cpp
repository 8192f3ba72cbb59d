// Saving on POSIX systems: temporaries without a name (O_TMPFILE) where the file
// system makes them, each locked by its writer for its whole life.
#ifndef _WIN32

#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "image/formats/file_replacement.h"
#include "image/formats/file_replacement_system.h"

namespace replacement {
namespace {

// A lock on the whole file that belongs to the open file, not to the process: it lasts
// exactly as long as the writer holds its temporary open, and other processes see it
// whatever namespace they run in, and over NFS.
bool lockWhole(int fd, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool lockRefused()
{
    return errno == EAGAIN || errno == EACCES;
}

// Whether name still names the file open as fd.
bool stillNamed(int fd, const std::string& name)
{
    struct stat open, named;
    return ::fstat(fd, &open) == 0 && open.st_nlink > 0 && ::lstat(name.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// A saver killed while its temporary file had a name leaves it behind. A process's
// first save into a folder removes such files of its own user that no writer holds:
// every writer locks its temporary for the temporary's whole life, so a lock taken here
// proves the writer gone. Only the first save, so that saving many files into a large
// folder stays cheap.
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
        if (!isTemporaryName(entry->d_name)) continue;
        const std::string name = folder + entry->d_name;
        struct stat st;
        // Only regular files are opened: opening a device can act on it.
        if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // The name is checked again once the file is locked: it may have been removed
        // and made anew since it was opened.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 &&
            lockWhole(fd, F_RDLCK) && stillNamed(fd, name))
            ::unlink(name.c_str());
        ::close(fd);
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
    // Locked before it has a name, so that no cleaner takes it for a killed saver's.
    FILE* stream = lockWhole(fd, F_WRLCK) ? ::fdopen(fd, "w+b") : nullptr;
    if (!stream) ::close(fd);
    return stream;
#else
    (void)folder;
    (void)existing;
    return nullptr;
#endif
}

// The names of fd's extended attributes; false when they cannot be listed. A file
// system without extended attributes has none.
bool attributeNames(int fd, std::vector<std::string>& names)
{
    names.clear();
    std::vector<char> list;
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) return errno == ENOTSUP;
        list.resize(size_t(size) + 1);
        const ssize_t listed = ::flistxattr(fd, list.data(), size_t(size));
        if (listed < 0 && errno == ERANGE) continue;
        if (listed < 0) return false;
        for (size_t at = 0; at < size_t(listed); at += std::strlen(list.data() + at) + 1)
            names.emplace_back(list.data() + at);
        return true;
    }
}

bool attributeValue(int fd, const std::string& name, std::vector<char>& value)
{
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) return false;
        value.resize(size_t(size));
        const ssize_t read = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (read < 0 && errno == ERANGE) continue;
        if (read < 0) return false;
        value.resize(size_t(read));
        return true;
    }
}

// The replacement takes every extended attribute of the target, its access control
// list among them, and loses those the target lacks (a list inherited from the folder);
// false when one cannot be read, set or removed.
bool takeAttributes(int target, int fd)
{
    std::vector<std::string> wanted, given;
    if (!attributeNames(target, wanted) || !attributeNames(fd, given)) return false;
    std::vector<char> value, present;
    for (const std::string& name : given)
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() && ::fremovexattr(fd, name.c_str()) != 0)
            return false;
    for (const std::string& name : wanted) {
        if (!attributeValue(target, name, value)) return false;
        // One the system gave already (a security label) is not set again: that may need a privilege.
        const bool same = std::find(given.begin(), given.end(), name) != given.end() &&
                          attributeValue(fd, name, present) && present == value;
        if (!same && ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
    }
    return true;
}

// The replacement takes the target's owner and group, its extended attributes and its
// mode, in this order: a change of owner clears set-id bits, and an access control list
// set before the mode keeps the new file from being readable by more people than the
// target even for a moment. False when any cannot be given.
bool takeOwnerAndMode(FILE* stream, int target, const struct stat& st)
{
    const int fd = ::fileno(stream);
    return ::fchown(fd, st.st_uid, st.st_gid) == 0 && takeAttributes(target, fd) &&
           ::fchmod(fd, st.st_mode & 07777) == 0;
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

}  // namespace

const char kPathSeparators[] = "/";

long processId()
{
    return long(getpid());
}

bool isOpen(intptr_t fd)
{
    return fd >= 0;
}

void closeTarget(intptr_t fd)
{
    ::close(int(fd));
}

// O_CREAT also for an existing file, as fopen opens it, so that the kernel's rules for
// files in shared sticky folders (fs.protected_regular) refuse what they refuse fopen.
intptr_t openTarget(const std::string& path, bool)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
}

// False with errno EEXIST where another name should be tried.
FILE* createTemporary(const std::string& name, bool existing)
{
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, temporaryMode(existing));
    if (fd < 0) return nullptr;
    // Locked for its whole life. A cleaner may come between the open and the lock and
    // remove the file: the name is checked under the lock, and another one tried. Where
    // the file system offers no locks a named temporary cannot be told from a stale one,
    // and none is used.
    const bool locked = lockWhole(fd, F_WRLCK);
    const int error = locked || lockRefused() ? EEXIST : errno;
    FILE* stream = locked && stillNamed(fd, name) ? ::fdopen(fd, "w+b") : nullptr;
    if (!stream) {
        if (stillNamed(fd, name)) ::unlink(name.c_str());
        ::close(fd);
        errno = error;
    }
    return stream;
}

bool nameTaken()
{
    return errno == EEXIST;
}

FILE* openUnnamed(const std::string& folder, bool existing)
{
    removeStaleTemporaries(folder);
    return createUnnamed(folder, existing);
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

// Removed while still open and locked, so that no cleaner ever finds it unlocked.
void dropTemporary(FILE* stream, const std::string& name)
{
    if (!name.empty()) removeFile(name);
    if (stream) std::fclose(stream);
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
// fails the save with the old file whole. Only a known lack of room fails it: a file
// system that cannot reserve ahead (ext2, NFSv3, vfat, many FUSE) is written without.
// posix_fallocate is not used: where the system cannot reserve, it reads the file, which
// is open for writing only.
bool reserve(intptr_t fd, size_t size)
{
    if (size == 0) return true;
    int result;
    do {
        result = ::fallocate(int(fd), 0, 0, off_t(size));
    } while (result != 0 && errno == EINTR);
    return result == 0 || (errno != ENOSPC && errno != EDQUOT && errno != EFBIG);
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

}  // namespace replacement

using namespace replacement;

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
        // Opened as fopen opens it, without emptying it: where the system refuses fopen,
        // the save is refused, whichever way it then goes.
        targetHandle_ = openTarget(target_, true);
        if (!isOpen(targetHandle_) || ::fstat(int(targetHandle_), &st) != 0) {
            Discard();
            return;
        }
        if (st.st_nlink == 1 && OpenTemporary(true)) {
            if (takeOwnerAndMode(stream_, int(targetHandle_), st)) {
                CloseTarget();
                return;
            }
            DropTemporary();
        }
    }
    if (!isOpen(targetHandle_) || !OpenScratch()) Discard();
}

#endif

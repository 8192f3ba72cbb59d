// Saving on POSIX systems. The target is opened once, and the kernel alone resolves its
// path; the save then works in the folder where the opened file really is, found from
// the descriptor, and renames a temporary file only over the name that still is that
// file. A file whose name cannot be proved that way (deleted, a memfd, renamed meanwhile,
// no /proc), a folder that keeps every name it is given (append-only), and a file also
// mounted elsewhere are written in place through the descriptor. The encoded file is
// kept in memory until the temporary has room for all of it; where it has not, room
// for the growth on the target itself is enough. Temporaries have no name (O_TMPFILE)
// where the file system makes them, and each is locked by its writer for its whole life.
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
#include <utility>
#include <vector>

#include "image/formats/file_replacement.h"
#include "image/formats/file_replacement_system.h"

namespace replacement {
namespace {

// Why a temporary could not take the target's place when its name no longer is the
// file the save opened; errno values are positive.
const int kNameChanged = -1;

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether name in folder is the very file open as fd, and that file still has a name.
bool namesFile(int folder, const std::string& name, int fd)
{
    struct stat open, named;
    return ::fstat(fd, &open) == 0 && open.st_nlink > 0 &&
           ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(open, named);
}

// Opens path as fopen(path, "wb") does, without emptying it; made tells whether this
// opening created the file. O_CREAT also for an existing file, so that the kernel's
// rules for shared sticky folders (fs.protected_regular, fs.protected_symlinks) refuse
// what they refuse fopen.
int openAsFopen(const char* path, bool& made)
{
    const int flags = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(path, flags | O_EXCL, 0666);
    made = fd >= 0;
    if (fd < 0) fd = ::open(path, flags, 0666);
    return fd;
}

// The folder that holds the file open as fd under name, as a descriptor for finding
// names in it; -1 where name there is not that file.
int folderHolding(const std::string& folder, const std::string& name, int fd)
{
    if (name.empty() || name == "." || name == "..") return -1;
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0 && namesFile(dir, name, fd)) return dir;
    if (dir >= 0) ::close(dir);
    return -1;
}

// Where the file open as fd has its name: as the path names it, or, when the path ends
// in a link, where the kernel says the file is. -1 where neither can be proved.
int findName(const char* path, int fd, std::string& name)
{
    const std::string given = path;
    name = given.substr(folderOf(given).size());
    int folder = folderHolding(folderOf(given), name, fd);
    if (folder >= 0) return folder;
    char where[PATH_MAX];
    const std::string entry = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(entry.c_str(), where, sizeof where);
    if (n <= 0 || size_t(n) >= sizeof where || where[0] != '/') return -1;
    const std::string real(where, size_t(n));
    name = real.substr(folderOf(real).size());
    return folderHolding(folderOf(real), name, fd);
}

// A folder marked append-only takes new names but lets none go: a temporary named there
// could neither replace the target nor be removed.
bool appendOnly(int folder)
{
    struct statx about;
    return ::statx(folder, "", AT_EMPTY_PATH, 0, &about) == 0 && (about.stx_attributes & STATX_ATTR_APPEND);
}

// A mount path as /proc/self/mountinfo writes it, with \ooo for space, tab, newline
// and backslash.
std::string unescapedMountPath(const char* text)
{
    std::string path;
    for (; *text; ++text) {
        if (text[0] == '\\' && std::strspn(text + 1, "01234567") >= 3) {
            path += char((text[1] - '0') * 64 + (text[2] - '0') * 8 + (text[3] - '0'));
            text += 3;
        } else {
            path += *text;
        }
    }
    return path;
}

// Whether the file is also mounted over another name (a single file bound elsewhere, as
// a file shared into a container is): renaming a new file over its own name would leave
// the mount showing the old picture. A mount's root is its path within its file system,
// so only roots ending in the file's name are looked at.
bool mountedElsewhere(const struct stat& file, const std::string& name)
{
    FILE* mounts = std::fopen("/proc/self/mountinfo", "re");
    if (!mounts) return false;
    const std::string ending = "/" + name;
    char* line = nullptr;
    size_t capacity = 0;
    bool found = false;
    while (!found && ::getline(&line, &capacity, mounts) > 0) {
        // Mount id, parent id, major:minor, root, mount point, ...
        const char* fields[6];
        size_t count = 0;
        for (char* at = line; count < 6 && *at;) {
            fields[count++] = at;
            at += std::strcspn(at, " \n");
            if (*at) *at++ = '\0';
        }
        if (count < 6) continue;
        const std::string root = unescapedMountPath(fields[3]);
        if (root.size() < ending.size() || root.compare(root.size() - ending.size(), ending.size(), ending) != 0)
            continue;
        struct stat mounted;
        const std::string point = unescapedMountPath(fields[4]);
        found = ::stat(point.c_str(), &mounted) == 0 && S_ISREG(mounted.st_mode) && sameFile(mounted, file);
    }
    std::free(line);
    std::fclose(mounts);
    return found;
}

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

// A saver killed while its temporary file had a name leaves it behind. A process's
// first save into a folder removes such files of its own user that no writer holds:
// every writer locks its temporary for the temporary's whole life, so a lock taken here
// proves the writer gone. Only the first save, so that saving many files into a large
// folder stays cheap.
void removeStaleTemporaries(int folder)
{
    static std::mutex lock;
    static std::set<std::pair<dev_t, ino_t>> seen;
    struct stat where;
    if (::fstat(folder, &where) != 0) return;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (seen.size() >= 256) seen.clear();
        if (!seen.insert({where.st_dev, where.st_ino}).second) return;
    }
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        if (!isTemporaryName(entry->d_name)) continue;
        struct stat st;
        // Only regular files are opened: opening a device can act on it.
        if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        const int fd = ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // The name is checked again once the file is locked: it may have been removed
        // and made anew since it was opened.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 &&
            lockWhole(fd, F_RDLCK) && namesFile(folder, entry->d_name, fd))
            ::unlinkat(folder, entry->d_name, 0);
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
// saver leaves nothing behind; it is named only when it is complete. Locked before it
// has a name, so that no cleaner takes it for a killed saver's.
int createUnnamed(int folder, bool existing)
{
    const int fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, temporaryMode(existing));
    if (fd >= 0 && !lockWhole(fd, F_WRLCK)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A new temporary file of that name; -1 with errno EEXIST where another name should be
// tried. Locked for its whole life. A cleaner may come between the open and the lock
// and remove the file: the name is checked under the lock, and another one tried. Where
// the file system offers no locks a named temporary cannot be told from a stale one,
// and none is used.
int createNamed(int folder, const std::string& name, bool existing)
{
    const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, temporaryMode(existing));
    if (fd < 0) return -1;
    const bool locked = lockWhole(fd, F_WRLCK);
    const int error = locked || lockRefused() ? EEXIST : errno;
    if (locked && namesFile(folder, name, fd)) return fd;
    if (namesFile(folder, name, fd)) ::unlinkat(folder, name.c_str(), 0);
    ::close(fd);
    errno = error;
    return -1;
}

// Gives an unnamed temporary file a name in folder, passing over names an earlier
// process of the same number left behind. Linking a file by its descriptor needs a
// privilege; its /proc entry does the same for everyone.
bool nameUnnamed(int fd, int folder, const std::string& target, std::string& name)
{
    const std::string entry = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = temporaryName(target);
        if (::linkat(fd, "", folder, candidate.c_str(), AT_EMPTY_PATH) == 0 ||
            ::linkat(AT_FDCWD, entry.c_str(), folder, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            name = candidate;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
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
bool takeOwnerAndMode(int fd, int target, const struct stat& st)
{
    return ::fchown(fd, st.st_uid, st.st_gid) == 0 && takeAttributes(target, fd) &&
           ::fchmod(fd, st.st_mode & 07777) == 0;
}

bool lacksRoom(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

// Refusals that writing in place gets round: a name changed since the save opened the
// file, a sticky folder, a single file bound over another, a name too long for the
// temporary one, a system without /proc, no room for a second copy.
bool inPlaceGetsRound(int error)
{
    return error == kNameChanged || error == EPERM || error == EACCES || error == EBUSY || error == EXDEV ||
           error == ENAMETOOLONG || error == ENOENT || error == EMLINK || lacksRoom(error);
}

// Writes the encoded file into the temporary and puts it on disk; 0, or why not. Its
// room is taken first, so that a disk without room for all of it says so at once.
int fillTemporary(int fd, const char* data, size_t size)
{
    if (size > 0 && ::fallocate(fd, 0, 0, off_t(size)) != 0 && lacksRoom(errno)) return errno;
    if (!writeAt0(fd, data, size) || ::fsync(fd) != 0) return errno;
    return 0;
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
// fails the save with the old file whole. Unless the room must be known first, only a
// known lack of room fails it: a file system that cannot reserve ahead (ext2, NFSv3,
// vfat, many FUSE) is written without. posix_fallocate is not used: where the system
// cannot reserve, it reads the file, which is open for writing only.
bool reserve(intptr_t fd, size_t size, bool mustReserve)
{
    if (size == 0) return true;
    int result;
    do {
        result = ::fallocate(int(fd), 0, 0, off_t(size));
    } while (result != 0 && errno == EINTR);
    return result == 0 || (!mustReserve && !lacksRoom(errno) && errno != EFBIG);
}

bool writeAt0(intptr_t fd, const char* data, size_t size)
{
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::pwrite(int(fd), data + done, size - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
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
    const int fd = openAsFopen(path, created_);
    if (fd < 0) return;
    targetHandle_ = fd;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        Discard();
    } else if (!S_ISREG(st.st_mode)) {
        way_ = Way::Direct;  // devices and pipes: written as they are
        stream_ = ::fdopen(fd, "wb");
        if (stream_) targetHandle_ = -1;  // the stream's now
    } else {
        folder_ = findName(path, fd, target_);
        way_ = ChooseReplacement(st) ? Way::Replace : Way::InPlace;
        if (!OpenScratch()) Discard();
    }
}

// Replaced where the name is proved, the folder lets names go, and the file has no other
// name and no other mount; an existing file only where its replacement can take its
// owner, attributes and mode.
bool FileReplacement::ChooseReplacement(const struct stat& st)
{
    if (folder_ < 0 || appendOnly(int(folder_))) return false;
    if (!created_ && (st.st_nlink != 1 || mountedElsewhere(st, target_))) return false;
    if (!OpenTemporary(!created_)) return false;
    if (created_ || takeOwnerAndMode(int(temporaryHandle_), int(targetHandle_), st)) return true;
    DropTemporary();
    return false;
}

bool FileReplacement::OpenTemporary(bool existing)
{
    const int folder = int(folder_);
    removeStaleTemporaries(folder);
    int fd = createUnnamed(folder, existing);
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        const std::string name = temporaryName(target_);
        fd = createNamed(folder, name, existing);
        if (fd >= 0)
            temporary_ = name;
        else if (errno != EEXIST)
            break;
    }
    temporaryHandle_ = fd;
    return fd >= 0;
}

// The encoded file goes to the temporary, which takes the target's name only while
// that name still is the file the save opened. Where it cannot, the file is written in
// place; the temporary goes first, so that its room is free for the target and a save
// that writes in place leaves no temporary behind.
bool FileReplacement::FinishReplacement()
{
    std::vector<char> unused;
    const bool encoded = closeScratch(stream_, unused);
    stream_ = nullptr;
    if (!encoded) return false;
    const int folder = int(folder_), fd = int(temporaryHandle_);
    int why = fillTemporary(fd, scratchBytes_, scratchSize_);
    if (why == 0 && temporary_.empty() && !nameUnnamed(fd, folder, target_, temporary_)) why = errno;
    if (why == 0 && !namesFile(folder, target_, int(targetHandle_))) why = kNameChanged;
    if (why == 0 && ::renameat(folder, temporary_.c_str(), folder, target_.c_str()) == 0) {
        temporary_.clear();
        return true;
    }
    if (why == 0) why = errno;
    return inPlaceGetsRound(why) && DropTemporary() &&
           writeInPlace(targetHandle_, scratchBytes_, scratchSize_, lacksRoom(why));
}

// Its name is removed while it is still open and locked, so that no cleaner ever finds
// it unlocked. One that cannot be removed is at least left empty.
bool FileReplacement::DropTemporary()
{
    const int fd = int(temporaryHandle_);
    bool removed = true;
    if (!temporary_.empty()) removed = ::unlinkat(int(folder_), temporary_.c_str(), 0) == 0;
    if (!removed && fd >= 0) (void)::ftruncate(fd, 0);
    if (fd >= 0) ::close(fd);
    temporaryHandle_ = -1;
    temporary_.clear();
    return removed;
}

// A target this save created goes with a save that failed, while its name is still that file.
void FileReplacement::Discard()
{
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    DropTemporary();
    if (created_ && folder_ >= 0 && namesFile(int(folder_), target_, int(targetHandle_)))
        ::unlinkat(int(folder_), target_.c_str(), 0);
    created_ = false;
    CloseTarget();
    if (folder_ >= 0) ::close(int(folder_));
    folder_ = -1;
    FreeScratch();
}

#endif

// Saving over files the way users rely on it: as root and as an unprivileged user,
// over links, in shared, read-only and full folders, and with the saver killed.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec_samples.h"
#include "portrim.h"
#include "save_cases.h"
#include "test_support.h"

namespace {

// Group and other permission bits a file being saved had whenever its mode was set:
// a replacement must never be readable by more people than the file it replaces.
mode_t gBitsBeforeModeChange = 0;
// Set when a file being saved let its owning group in without an access control list
// before its mode or an attribute changed, or before its rename: a target whose list
// shuts that group out must never be replaced by a file that lets it in.
bool gGroupWithoutList = false;

const char kAccessList[] = "system.posix_acl_access";

void noteAccess(const struct stat& st, ssize_t listSize)
{
    if ((st.st_mode & 070) != 0 && listSize < 0) gGroupWithoutList = true;
}

}  // namespace

// The library's own calls reach these definitions first.
extern "C" __attribute__((visibility("default"))) int fchmod(int fd, mode_t mode)
{
    struct stat st;
    if (fstat(fd, &st) == 0) {
        gBitsBeforeModeChange |= st.st_mode & 077;
        noteAccess(st, fgetxattr(fd, kAccessList, nullptr, 0));
    }
    return int(syscall(SYS_fchmod, fd, mode));
}

extern "C" __attribute__((visibility("default"))) int fsetxattr(int fd, const char* name, const void* value,
                                                                size_t size, int flags)
{
    struct stat st;
    if (fstat(fd, &st) == 0) noteAccess(st, fgetxattr(fd, kAccessList, nullptr, 0));
    return int(syscall(SYS_fsetxattr, fd, name, value, size, flags));
}

namespace {

// Set while a test stands for a file system that offers no unnamed temporary files.
bool gRefuseUnnamedFiles = false;
// The flags of every opening of gWatchedPath.
std::string gWatchedPath;
std::vector<int> gWatchedFlags;

}  // namespace

namespace {

// The steps of an atomic save at which a killed saver can be stopped: its temporary
// file made, on disk, given a name (unnamed ones only), and renamed over the target.
enum class Step : char { Opened = 'o', OnDisk = 'd', Named = 'n', Renamed = 'r' };

// Set in a saving child: at step gStopStep of its save number gStopSave it tells the
// parent through gStepReached and waits on gHold, which never answers, to be killed.
int gStepReached = -1, gHold = -1;
int gStopSave = -1;
Step gStopStep = Step::Opened;
int gSavesBegun = 0;  // temporaries made, one a save

int reached(Step step, int result)
{
    if (result < 0 || gStepReached < 0 || gSavesBegun - 1 != gStopSave || step != gStopStep) return result;
    const int error = errno;
    const char said = char(step);
    if (write(gStepReached, &said, 1) == 1) {
        char never;
        while (read(gHold, &never, 1) != 0) {
        }
        _exit(0);  // released: gone where it stood, as a killed saver
    }
    errno = error;
    return result;
}

}  // namespace

mode_t modeArgument(int flags, va_list rest)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(rest, int)) : 0;
}

extern "C" __attribute__((visibility("default"))) int open(const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = modeArgument(flags, rest);
    va_end(rest);
    if (!gWatchedPath.empty() && gWatchedPath == path) gWatchedFlags.push_back(flags);
    return int(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

// Temporary files are made in the target's folder, by its descriptor.
extern "C" __attribute__((visibility("default"))) int openat(int folder, const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = modeArgument(flags, rest);
    va_end(rest);
    const bool temporary = (flags & O_TMPFILE) == O_TMPFILE || (flags & O_EXCL);
    if (gRefuseUnnamedFiles && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const int fd = int(syscall(SYS_openat, folder, path, flags, mode));
    if (!temporary || fd < 0) return fd;
    ++gSavesBegun;
    return reached(Step::Opened, fd);
}

extern "C" __attribute__((visibility("default"))) int fsync(int fd)
{
    return reached(Step::OnDisk, int(syscall(SYS_fsync, fd)));
}

extern "C" __attribute__((visibility("default"))) int linkat(int fromFolder, const char* from, int toFolder,
                                                             const char* to, int flags)
{
    return reached(Step::Named, int(syscall(SYS_linkat, fromFolder, from, toFolder, to, flags)));
}

extern "C" __attribute__((visibility("default"))) int renameat(int fromFolder, const char* from, int toFolder,
                                                               const char* to)
{
    struct stat st;
    if (fstatat(fromFolder, from, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        const std::string entry = "/proc/self/fd/" + std::to_string(fromFolder) + "/" + from;
        noteAccess(st, getxattr(entry.c_str(), kAccessList, nullptr, 0));
    }
    return reached(Step::Renamed, int(syscall(SYS_renameat, fromFolder, from, toFolder, to)));
}

namespace {

using namespace save_cases;

// Makes fallocate fail as it fails on file systems that cannot reserve room ahead.
// Only the call's number is matched: the child runs no code of other architectures.
void refuseFallocate()
{
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fallocate, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {sizeof filter / sizeof filter[0], filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        _exit(101);
}

// A POSIX access control list as the kernel keeps it in system.posix_acl_access:
// entries of tag, permissions and id, in the order the kernel asks.
struct ListEntry {
    uint16_t tag, permissions;
    uint32_t id;
};
const uint16_t kOwner = 1, kUser = 2, kOwningGroup = 4, kMask = 0x10, kOthers = 0x20;
const uint32_t kNoId = 0xffffffffu;

std::string accessList(const std::vector<ListEntry>& entries)
{
    std::string bytes;
    const auto put = [&](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes += char((value >> (8 * i)) & 0xff);
    };
    put(2, 4);
    for (const ListEntry& e : entries) {
        put(e.tag, 2);
        put(e.permissions, 2);
        put(e.id, 4);
    }
    return bytes;
}

// An extended attribute's value, or "(none)".
std::string attribute(const std::string& path, const char* name)
{
    char value[512];
    const ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? "(none)" : std::string(value, size_t(size));
}

class SaveOverFiles : public SaveFixture {
protected:
    void SaveEachCase(const std::string& where, const std::function<void()>& setup);
};

// The save table: each case made in a folder of its own below where, saved (after
// setup, in a child process, when given) and checked.
void SaveOverFiles::SaveEachCase(const std::string& where, const std::function<void()>& setup)
{
    ASSERT_TRUE(nobodyEnters(where));
    const Bytes old = oldBytes(20000);
    // Only nobody besides the owner may read; the owning group may not (the mask
    // becomes the group bits of the mode: 0640).
    const std::string nobodyReads = accessList(
        {{kOwner, 6, kNoId}, {kUser, 4, kNobody}, {kOwningGroup, 0, kNoId}, {kMask, 4, kNoId}, {kOthers, 0, kNoId}});
    const std::string daemonReads = accessList(
        {{kOwner, 6, kNoId}, {kUser, 4, 1}, {kOwningGroup, 0, kNoId}, {kMask, 4, kNoId}, {kOthers, 0, kNoId}});
    // What new files in a folder get: nobody may write them.
    const std::string nobodyWritesNewFiles = accessList(
        {{kOwner, 7, kNoId}, {kUser, 7, kNobody}, {kOwningGroup, 5, kNoId}, {kMask, 7, kNoId}, {kOthers, 0, kNoId}});
    const auto setAttribute = [](const std::string& path, const char* name, const std::string& value) {
        EXPECT_EQ(setxattr(path.c_str(), name, value.data(), value.size(), 0), 0) << name << ": " << strerror(errno);
    };
    ino_t before = 0;  // the saved file's, for the cases that tell replacing from writing in place
    struct Case {
        const char* name;
        bool unprivileged;
        // Makes the files in folder f; the path to save to.
        std::function<std::string(const std::string& f)> prepare;
        int code;
        const char* holds;  // what the saved path holds afterwards: "new", "old" or "no file"
        std::function<void(const std::string& f)> check;
    } cases[] = {
        {"another user's file in a sticky shared folder", true,
         [&](const std::string& f) {
             makeFolder(f, 01777);
             makeFile(f + "/shared.bmp", old, {0, 0, 0666});
             return f + "/shared.bmp";
         },
         0, "new",
         [&](const std::string& f) {
             const Owner o = ownerOf(f + "/shared.bmp");
             EXPECT_EQ(o.uid, 0u);
             EXPECT_EQ(o.mode, 0666u);
         }},
        {"a file with two names", false,
         [&](const std::string& f) {
             makeFolder(f, 0755);
             makeFile(f + "/one.png", old, {0, 0, 0644});
             EXPECT_EQ(link((f + "/one.png").c_str(), (f + "/two.png").c_str()), 0);
             return f + "/one.png";
         },
         0, "new",
         [&](const std::string& f) {
             EXPECT_EQ(contentOf(f + "/two.png", old, fresh(".png")), "new");
             struct stat st {};
             stat((f + "/two.png").c_str(), &st);
             EXPECT_EQ(st.st_nlink, 2u);
         }},
        {"a writable file in a read-only folder", true,
         [&](const std::string& f) {
             makeFolder(f, 0755);
             makeFile(f + "/held.bmp", old, {0, 0, 0666});
             chmod(f.c_str(), 0555);
             return f + "/held.bmp";
         },
         0, "new", nullptr},
        {"root's group-writable file saved by its group", true,
         [&](const std::string& f) {
             makeFolder(f, 0777);
             makeFile(f + "/group.png", old, {0, kNoGroup, 0664});
             return f + "/group.png";
         },
         0, "new",
         [&](const std::string& f) {
             const Owner o = ownerOf(f + "/group.png");
             EXPECT_EQ(o.uid, 0u);
             EXPECT_EQ(o.gid, kNoGroup);
             EXPECT_EQ(o.mode, 0664u);
         }},
        {"another user's file saved by root", false,
         [&](const std::string& f) {
             makeFolder(f, 0755);
             makeFile(f + "/theirs.bmp", old, {kNobody, kNoGroup, 0640});
             return f + "/theirs.bmp";
         },
         0, "new",
         [&](const std::string& f) {
             const Owner o = ownerOf(f + "/theirs.bmp");
             EXPECT_EQ(o.uid, kNobody);
             EXPECT_EQ(o.gid, kNoGroup);
             EXPECT_EQ(o.mode, 0640u);
         }},
        {"a private file", false,
         [&](const std::string& f) {
             makeFolder(f, 0755);
             makeFile(f + "/private.png", old, {0, 0, 0600});
             gBitsBeforeModeChange = 0;
             return f + "/private.png";
         },
         0, "new",
         [&](const std::string& f) {
             EXPECT_EQ(ownerOf(f + "/private.png").mode, 0600u);
             EXPECT_EQ(gBitsBeforeModeChange, 0u) << "the new file was readable by others before it took the mode";
         }},
        {"a file not writable by the saver", true,
         [&](const std::string& f) {
             makeFolder(f, 0777);
             makeFile(f + "/locked.bmp", old, {0, 0, 0644});
             return f + "/locked.bmp";
         },
         PORTRIM_ERR_CANNOT_CREATE, "old", nullptr},
        {"a path with no room for a temporary file's name", false,
         [&](const std::string& f) {
             // The target's path just fits the system's limit; a longer name beside it cannot.
             const size_t folderLength = PATH_MAX - 27;
             std::string folder = f;
             makeFolder(folder, 0755);
             while (folder.size() + 1 + 100 <= folderLength - 2) {
                 folder += "/" + std::string(100, 'd');
                 makeFolder(folder, 0755);
             }
             folder += "/" + std::string(folderLength - folder.size() - 1, 'e');
             makeFolder(folder, 0755);
             makeFile(folder + "/a-twenty-byte-name.bmp", old, {0, 0, 0644});
             return folder + "/a-twenty-byte-name.bmp";
         },
         0, "new", nullptr},
        {"a chain of symbolic links", false,
         [&](const std::string& f) {
             makeFolder(f, 0755);
             makeFolder(f + "/inner", 0755);
             makeFile(f + "/inner/real.png", old, {0, 0, 0640});
             EXPECT_EQ(symlink("inner/real.png", (f + "/middle.png").c_str()), 0);
             EXPECT_EQ(symlink("middle.png", (f + "/first.png").c_str()), 0);
             return f + "/first.png";
         },
         0, "new",
         [&](const std::string& f) {
             struct stat st {};
             for (const char* name : {"/first.png", "/middle.png"}) {
                 ASSERT_EQ(lstat((f + name).c_str(), &st), 0);
                 EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
             }
             EXPECT_EQ(ownerOf(f + "/inner/real.png").mode, 0640u);
         }},
        {"a link to a file not yet made", false,
         [&](const std::string& f) {
             makeFolder(f, 0755);
             EXPECT_EQ(symlink("made.bmp", (f + "/pending.bmp").c_str()), 0);
             return f + "/pending.bmp";
         },
         0, "new",
         [&](const std::string& f) {
             struct stat st {};
             ASSERT_EQ(lstat((f + "/pending.bmp").c_str(), &st), 0);
             EXPECT_TRUE(S_ISLNK(st.st_mode));
             EXPECT_EQ(contentOf(f + "/made.bmp", old, fresh(".bmp")), "new");
         }},
        {"a loop of symbolic links", false,
         [&](const std::string& f) {
             makeFolder(f, 0755);
             EXPECT_EQ(symlink("b.png", (f + "/a.png").c_str()), 0);
             EXPECT_EQ(symlink("a.png", (f + "/b.png").c_str()), 0);
             return f + "/a.png";
         },
         PORTRIM_ERR_CANNOT_CREATE, "no file",
         [&](const std::string& f) {
             struct stat st {};
             for (const char* name : {"/a.png", "/b.png"}) {
                 ASSERT_EQ(lstat((f + name).c_str(), &st), 0);
                 EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
             }
             EXPECT_EQ(test_support::folderEntries(f).size(), 2u);
         }},
        {"a file with an access control list and a user attribute", false,
         [&](const std::string& f) {
             makeFolder(f, 0755);
             makeFile(f + "/listed.png", old, {0, 0, 0600});
             setAttribute(f + "/listed.png", kAccessList, nobodyReads);
             setAttribute(f + "/listed.png", "user.origin", "camera 2");
             before = inodeOf(f + "/listed.png");
             gBitsBeforeModeChange = 0;
             gGroupWithoutList = false;
             return f + "/listed.png";
         },
         0, "new",
         [&](const std::string& f) {
             const std::string path = f + "/listed.png";
             EXPECT_EQ(attribute(path, kAccessList), nobodyReads);
             EXPECT_EQ(attribute(path, "user.origin"), "camera 2");
             EXPECT_EQ(ownerOf(path).mode, 0640u);
             EXPECT_NE(inodeOf(path), before) << "written in place: the list was not carried over";
             EXPECT_EQ(gBitsBeforeModeChange & ~mode_t(040), 0u);
             EXPECT_FALSE(gGroupWithoutList) << "the owning group could read the new file before it had the list";
         }},
        {"nobody's own file with an access control list", true,
         [&](const std::string& f) {
             makeFolder(f, 0777);
             makeFile(f + "/own.bmp", old, {kNobody, kNoGroup, 0600});
             setAttribute(f + "/own.bmp", kAccessList, daemonReads);
             setAttribute(f + "/own.bmp", "user.origin", "scanner");
             before = inodeOf(f + "/own.bmp");
             return f + "/own.bmp";
         },
         0, "new",
         [&](const std::string& f) {
             const std::string path = f + "/own.bmp";
             EXPECT_EQ(attribute(path, kAccessList), daemonReads);
             EXPECT_EQ(attribute(path, "user.origin"), "scanner");
             const Owner o = ownerOf(path);
             EXPECT_EQ(o.uid, kNobody);
             EXPECT_EQ(o.mode, 0640u);
             EXPECT_NE(inodeOf(path), before) << "written in place: the list was not carried over";
         }},
        {"a file without a list in a folder whose new files get one", false,
         [&](const std::string& f) {
             makeFolder(f, 0755);
             setAttribute(f, "system.posix_acl_default", nobodyWritesNewFiles);
             makeFile(f + "/plain.bmp", old, {0, 0, 0640});
             EXPECT_EQ(removexattr((f + "/plain.bmp").c_str(), kAccessList), 0);
             EXPECT_EQ(chmod((f + "/plain.bmp").c_str(), 0640), 0);
             before = inodeOf(f + "/plain.bmp");
             return f + "/plain.bmp";
         },
         0, "new",
         [&](const std::string& f) {
             const std::string path = f + "/plain.bmp";
             EXPECT_EQ(attribute(path, kAccessList), "(none)") << "nobody may now write the file";
             EXPECT_EQ(ownerOf(path).mode, 0640u);
             EXPECT_NE(inodeOf(path), before);
         }},
        {"a file with a trusted attribute saved by root", false,
         [&](const std::string& f) {
             makeFolder(f, 0755);
             makeFile(f + "/trusted.png", old, {kNobody, kNoGroup, 0644});
             setAttribute(f + "/trusted.png", "trusted.origin", "archive");
             before = inodeOf(f + "/trusted.png");
             return f + "/trusted.png";
         },
         0, "new",
         [&](const std::string& f) {
             EXPECT_EQ(attribute(f + "/trusted.png", "trusted.origin"), "archive");
             EXPECT_NE(inodeOf(f + "/trusted.png"), before);
         }},
        {"a file with an attribute its saver may not set", true,
         [&](const std::string& f) {
             makeFolder(f, 0777);
             makeFile(f + "/labelled.bmp", old, {kNobody, kNoGroup, 0644});
             setAttribute(f + "/labelled.bmp", "security.origin", "imported");
             before = inodeOf(f + "/labelled.bmp");
             return f + "/labelled.bmp";
         },
         0, "new",
         [&](const std::string& f) {
             EXPECT_EQ(attribute(f + "/labelled.bmp", "security.origin"), "imported");
             EXPECT_EQ(inodeOf(f + "/labelled.bmp"), before) << "replaced without the attribute it could not copy";
         }},
    };
    int row = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string f = where + "case" + std::to_string(row++);
        const std::string path = k.prepare(f);
        const auto saveIt = [&] { return VZRK_SaveImageToFile(picture_, c(path)); };
        EXPECT_EQ(setup ? saveIn(setup, k.unprivileged, saveIt) : save(path, k.unprivileged), k.code);
        EXPECT_EQ(contentOf(path, old, fresh(path)), k.holds);
        if (k.check) k.check(f);
        for (const std::string& name : test_support::folderEntries(f))
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left behind: " << name;
    }
}

TEST_F(SaveOverFiles, EachCaseKeepsWhatTheUserReliesOn)
{
    if (!isRoot()) GTEST_SKIP() << "needs root: the cases give files to other users and save as nobody";
    SaveEachCase(dir_, nullptr);
    if (HasFatalFailure()) return;

    // Written in place, a picture the encoder refuses changes neither name of the
    // linked file above (case1).
    const Bytes old = oldBytes(20000);
    unsigned int empty = 0;
    ASSERT_EQ(VZRK_CreateEmptyImage(&empty), 0);
    const std::string one = dir_ + "case1/one.png", two = dir_ + "case1/two.png";
    samples::writeFile(one, old);
    EXPECT_EQ(VZRK_SaveImageToFile(empty, c(one)), PORTRIM_ERR_DECODE_OR_WRITE);
    EXPECT_EQ(contentOf(one, old, fresh(one)), "old");
    EXPECT_EQ(contentOf(two, old, fresh(two)), "old");
}

TEST_F(SaveOverFiles, FullAndSingleFileMounts)
{
    if (!isRoot()) GTEST_SKIP() << "needs root to mount a small tmpfs and to bind a single file";
    ASSERT_TRUE(nobodyEnters(dir_));
    const Bytes small = oldBytes(100);
    struct Case {
        const char* name;
        bool unprivileged;
        const char* options;  // of the tmpfs
        bool full;
        mode_t folderMode;
        int code;
        bool becomesNew;
    } cases[] = {
        {"no free inode, room for the picture", false, "size=256k,nr_inodes=2,mode=0755", false, 0755, 0, true},
        {"no free inode, room for the picture, unprivileged", true, "size=256k,nr_inodes=2,mode=0755", false, 0777,
         0, true},
        {"no free inode, full disk", false, "size=64k,nr_inodes=3,mode=0755", true, 0755,
         PORTRIM_ERR_DECODE_OR_WRITE, false},
        {"no free inode, full disk, unprivileged", true, "size=64k,nr_inodes=3,mode=0755", true, 0777,
         PORTRIM_ERR_DECODE_OR_WRITE, false},
        {"full disk", false, "size=64k,nr_inodes=8,mode=0755", true, 0755, PORTRIM_ERR_DECODE_OR_WRITE, false},
        {"full disk, unprivileged", true, "size=64k,nr_inodes=8,mode=0755", true, 0777, PORTRIM_ERR_DECODE_OR_WRITE,
         false},
        {"read-only folder, full disk, unprivileged", true, "size=64k,nr_inodes=8,mode=0755", true, 0555,
         PORTRIM_ERR_DECODE_OR_WRITE, false},
    };
    int row = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string f = dir_ + "mount" + std::to_string(row++);
        ASSERT_EQ(mkdir(f.c_str(), 0755), 0);
        SmallMount tmpfs(f, "tmpfs", "tmpfs", 0, k.options);
        if (!tmpfs.mounted) GTEST_SKIP() << "tmpfs cannot be mounted here: " << strerror(errno);
        const std::string path = f + "/target.bmp";
        makeFile(path, small, {0, 0, 0666});
        if (k.full) fillUp(f);
        chmod(f.c_str(), k.folderMode);
        EXPECT_EQ(save(path, k.unprivileged), k.code);
        EXPECT_EQ(contentOf(path, small, fresh(path)), k.becomesNew ? "new" : "old");
        chmod(f.c_str(), 0755);
    }

    // A single file bound over another: it cannot be renamed over, only written.
    const std::string source = dir_ + "source.png", bound = dir_ + "bound.png";
    makeFile(source, small, {0, 0, 0644});
    makeFile(bound, Bytes{1}, {0, 0, 0644});
    SmallMount bind(bound, source.c_str(), nullptr, MS_BIND, nullptr);
    if (!bind.mounted) GTEST_SKIP() << "a file cannot be bind-mounted here: " << strerror(errno);
    EXPECT_EQ(save(bound, false), 0);
    EXPECT_EQ(contentOf(bound, small, fresh(bound)), "new");
    EXPECT_EQ(contentOf(source, small, fresh(bound)), "new");
}

// Continues the child in a PID namespace of its own, as process number there: the
// process that made the namespace and the namespace's first process wait for it.
void enterNamespace(pid_t number)
{
    if (unshare(CLONE_NEWPID) != 0) _exit(102);
    for (int level = 0; level < 2; ++level) {
        const pid_t next = fork();
        if (next < 0) _exit(103);
        if (next > 0) {
            int status = 0;
            waitpid(next, &status, 0);
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 103);
        }
        // The first process sets the number its child gets.
        if (level == 0) {
            if (FILE* last = fopen("/proc/sys/kernel/ns_last_pid", "w")) {
                fprintf(last, "%d", int(number - 1));
                fclose(last);
            }
        }
    }
}

// A saver stopped at step at of its save number stop, as a kill there would find it;
// in a PID namespace of its own when given a process number for it there.
class StoppedSaver {
public:
    StoppedSaver(int stop, Step at, const std::function<void(int)>& save, pid_t numberInNamespace = 0)
    {
        int reached[2];
        if (pipe(reached) != 0) return;
        if (pipe(hold_) != 0) {
            close(reached[0]);
            close(reached[1]);
            return;
        }
        child_ = fork();
        if (child_ == 0) {
            close(reached[0]);
            close(hold_[1]);
            if (numberInNamespace > 0) enterNamespace(numberInNamespace);
            gStepReached = reached[1];
            gHold = hold_[0];
            gStopSave = stop;
            gStopStep = at;
            gSavesBegun = 0;
            for (int n = 0; n <= stop; ++n) save(n);
            _exit(0);  // never stopped: the parent reads no step
        }
        close(reached[1]);
        close(hold_[0]);
        if (child_ > 0 && read(reached[0], &said_, 1) != 1) said_ = 0;
        close(reached[0]);
    }
    ~StoppedSaver() { Release(); }
    StoppedSaver(const StoppedSaver&) = delete;
    StoppedSaver& operator=(const StoppedSaver&) = delete;

    // The step the saver reported, 0 when it never reached it.
    char Said() const { return said_; }
    void Kill()
    {
        if (child_ > 0) kill(child_, SIGKILL);
        Release();
    }
    // Lets the saver end where it stands, closing its files as a kill would; its exit
    // code (102: no PID namespace could be made).
    int Release()
    {
        if (hold_[1] >= 0) close(hold_[1]);
        hold_[1] = -1;
        int status = 0;
        if (child_ > 0) waitpid(child_, &status, 0);
        child_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t child_ = -1;
    int hold_[2] = {-1, -1};
    char said_ = 0;
};

TEST_F(SaveOverFiles, KilledSaversLeaveOldOrNewFilesWhole)
{
    // Two pictures saved in turn, so that each save changes the file.
    const samples::Pixels p = samples::gradient(48, 30, 4);
    unsigned int other = 0;
    ASSERT_EQ(VZRK_LoadImageFromBuffer(&other, const_cast<uint8_t*>(p.data.data()), p.width, p.height, p.width * 4,
                                       VZRK_IMAGEMODE_RGBA),
              0);
    std::mt19937 random(22);
    // Unnamed temporary files, and named ones as file systems without them get.
    for (const bool unnamed : {true, false}) {
        gRefuseUnnamedFiles = !unnamed;
        // Unnamed temporaries have a name only between their naming and the rename.
        std::vector<Step> steps = {Step::Opened, Step::OnDisk, Step::Renamed};
        if (unnamed) steps.push_back(Step::Named);
        size_t leftBehind = 0;
        for (const char* ending : {".bmp", ".png"}) {
            SCOPED_TRACE(std::string(ending) + (unnamed ? ", unnamed temporaries" : ", named temporaries"));
            const std::string folder = dir_ + (unnamed ? "unnamed" : "named") + ending;
            ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
            // The other picture is saved elsewhere: the folder's first save comes after the kills.
            const std::string path = folder + "/target" + ending, otherPath = dir_ + "other" + ending;
            ASSERT_EQ(VZRK_SaveImageToFile(other, c(otherPath)), 0);
            const Bytes first = fresh(path), second = samples::readFile(otherPath);
            unlink(otherPath.c_str());
            Bytes before = oldBytes(5000);
            samples::writeFile(path, before);
            for (int round = 0; round < 20; ++round) {
                const Step at = steps[size_t(round) % steps.size()];
                const int stop = std::uniform_int_distribution<int>(0, 2)(random);
                SCOPED_TRACE("round " + std::to_string(round) + ": killed at step '" + char(at) + "' of save " +
                             std::to_string(stop));
                const auto pictureOf = [&](int n) { return n % 2 ? other : picture_; };
                StoppedSaver saver(stop, at, [&](int n) { VZRK_SaveImageToFile(pictureOf(n), c(path)); });
                saver.Kill();
                ASSERT_EQ(saver.Said(), char(at)) << "the saver was not stopped where the kill was meant to land";
                // The file holds the last picture whose rename was done, whole.
                const int done = at == Step::Renamed ? stop : stop - 1;
                const Bytes expected = done < 0 ? before : done % 2 ? second : first;
                const Bytes now = samples::readFile(path);
                EXPECT_TRUE(now == expected) << now.size() << " bytes, not the last picture saved whole";
                before = now;
                // Earlier rounds' temporaries went with the saver's first save; this one's stays
                // where it had a name.
                const bool named = at == Step::Named || (!unnamed && at != Step::Renamed);
                const size_t left = test_support::folderEntries(folder).size() - 1;
                EXPECT_EQ(left, named ? 1u : 0u);
                leftBehind += left;
            }
            // Stale temporaries of the killed savers are gone once the folder is saved to again.
            ASSERT_EQ(VZRK_SaveImageToFile(picture_, c(path)), 0);
            EXPECT_EQ(test_support::folderEntries(folder), std::vector<std::string>{"target" + std::string(ending)});
        }
        // Savers killed while writing a named temporary file leave it: these runs made some.
        EXPECT_GT(leftBehind, 0u);
    }
    gRefuseUnnamedFiles = false;
}

TEST_F(SaveOverFiles, ExistingFilesAreOpenedAsFopenOpensThem)
{
    if (!isRoot()) GTEST_SKIP() << "needs root: the file belongs to another user";
    const Bytes old = oldBytes(3000);
    // Another user's file in root's shared sticky folder: the kernel's protection of such
    // files refuses fopen(path, "wb") to root.
    const std::string folder = dir_ + "shared";
    makeFolder(folder, 01777);
    const std::string path = folder + "/theirs.bmp";
    makeFile(path, old, {kNobody, kNoGroup, 0644});

    // Opened as fopen opens it, before the save chooses its way: with O_CREAT, not
    // emptied. An attempt to make it new (O_EXCL), which cannot open an existing file,
    // may come first. The machine's own setting decides the answer.
    const std::string setting = KernelSetting("fs/protected_regular", nullptr).was;
    gWatchedPath = path;
    gWatchedFlags.clear();
    const int code = save(path, false);
    gWatchedPath.clear();
    ASSERT_FALSE(gWatchedFlags.empty());
    EXPECT_EQ(gWatchedFlags.back() & (O_CREAT | O_EXCL | O_TRUNC | O_ACCMODE), O_CREAT | O_WRONLY);
    for (const int flags : gWatchedFlags) EXPECT_EQ(flags & (O_CREAT | O_TRUNC | O_ACCMODE), O_CREAT | O_WRONLY);
    EXPECT_EQ(ownerOf(path).uid, kNobody);
    if (!setting.empty()) {
        EXPECT_EQ(code, setting[0] == '0' ? 0 : PORTRIM_ERR_CANNOT_CREATE) << "fs.protected_regular=" << setting;
    }

    // The kernel's refusal, where the test may turn the protection on.
    makeFile(path, old, {kNobody, kNoGroup, 0644});
    const KernelSetting protection("fs/protected_regular", "1");
    if (!protection.set) GTEST_SKIP() << "fs.protected_regular cannot be set here: checked by the open flags only";
    EXPECT_EQ(save(path, false), PORTRIM_ERR_CANNOT_CREATE);
    EXPECT_EQ(contentOf(path, old, fresh(path)), "old");
    EXPECT_EQ(ownerOf(path).uid, kNobody);
    EXPECT_EQ(test_support::folderEntries(folder), std::vector<std::string>{"theirs.bmp"});
}

// A process number that no process outside the test's namespace has.
pid_t freeProcessNumber()
{
    for (pid_t number = 20000; number < 32000; ++number)
        if (kill(number, 0) != 0 && errno == ESRCH) return number;
    return 0;
}

TEST_F(SaveOverFiles, OnlyTemporariesOfGoneSaversAreRemoved)
{
    if (!isRoot()) GTEST_SKIP() << "needs root: saves as nobody and makes a PID namespace";
    ASSERT_TRUE(nobodyEnters(dir_));
    const Bytes old = oldBytes(3000);
    const auto noSetup = [] {};

    // The user's own files, named as temporary files of other programs or as this
    // library's were once named, stay: saved by root and by nobody, each file its own.
    const std::vector<std::string> userFiles = {
        ".notes.2024-01.tmp",      ".report.final.99999-1.tmp", ".target.bmp.99999-1.tmp", ".target.bmp.2-1.tmp",
        ".target.bmp.portrim.tmp", ".portrim-1-1.tmp",          ".x.portrim-1-2.tmp.bak",  "..portrim-1-1.tmp"};
    for (const bool unprivileged : {false, true}) {
        SCOPED_TRACE(unprivileged ? "nobody's files" : "root's files");
        const std::string folder = dir_ + (unprivileged ? "nobody" : "root");
        makeFolder(folder, 0777);
        const uid_t owner = unprivileged ? kNobody : 0;
        for (const std::string& name : userFiles) makeFile(folder + "/" + name, old, {owner, owner, 0600});
        const std::string path = folder + "/target.bmp";
        EXPECT_EQ(saveIn(noSetup, unprivileged, [&] { return VZRK_SaveImageToFile(picture_, c(path)); }), 0);
        for (const std::string& name : userFiles)
            EXPECT_EQ(contentOf(folder + "/" + name, old, fresh(path)), "old") << name;
        EXPECT_EQ(test_support::folderEntries(folder).size(), userFiles.size() + 1);
    }

    // A saver in another PID namespace, at a process number free outside it, holds its
    // named temporary file: another process's first save into the folder leaves it.
    const std::string folder = dir_ + "shared", path = folder + "/target.png";
    makeFolder(folder, 0755);
    samples::writeFile(path, old);
    const pid_t number = freeProcessNumber();
    ASSERT_GT(number, 0);
    gRefuseUnnamedFiles = true;
    StoppedSaver writer(
        0, Step::OnDisk, [&](int) { VZRK_SaveImageToFile(picture_, c(path)); }, number);
    gRefuseUnnamedFiles = false;
    if (writer.Said() == 0 && writer.Release() == 102) GTEST_SKIP() << "no PID namespace can be made here";
    ASSERT_EQ(writer.Said(), char(Step::OnDisk));
    std::vector<std::string> entries = test_support::folderEntries(folder);
    ASSERT_EQ(entries.size(), 2u);
    const std::string temporary = entries[0] == "target.png" ? entries[1] : entries[0];
    EXPECT_NE(temporary.find("-" + std::to_string(number) + "-"), std::string::npos)
        << temporary << ": not named by the saver's number in its namespace";
    const ino_t held = inodeOf(folder + "/" + temporary);
    EXPECT_EQ(saveIn(noSetup, false, [&] { return VZRK_SaveImageToFile(picture_, c(path)); }), 0);
    EXPECT_EQ(inodeOf(folder + "/" + temporary), held) << "a live saver's temporary file was removed";
    EXPECT_EQ(contentOf(path, old, fresh(path)), "new");

    // Gone, it leaves the file to the next process's first save.
    EXPECT_EQ(writer.Release(), 0);
    EXPECT_TRUE(test_support::exists(folder + "/" + temporary));
    EXPECT_EQ(saveIn(noSetup, false, [&] { return VZRK_SaveImageToFile(picture_, c(path)); }), 0);
    EXPECT_EQ(test_support::folderEntries(folder), std::vector<std::string>{"target.png"});
}

// Where room cannot be reserved ahead every case holds too: with fallocate refused as
// file systems without it refuse it, and on ext2.
TEST_F(SaveOverFiles, EachCaseHoldsWithoutReservingAhead)
{
    if (!isRoot()) GTEST_SKIP() << "needs root: the cases give files to other users and mount an ext2 image";
    {
        SCOPED_TRACE("fallocate refused");
        makeFolder(dir_ + "refused", 0755);
        SaveEachCase(dir_ + "refused/", refuseFallocate);
    }
    SCOPED_TRACE("ext2");
    Ext2Mount ext2(dir_ + "ext2");
    if (!ext2.mounted) GTEST_SKIP() << "no ext2 file system: " << ext2.why;
    chmod(ext2.dir.c_str(), 0755);
    SaveEachCase(ext2.dir + "/", [] {});
}

}  // namespace

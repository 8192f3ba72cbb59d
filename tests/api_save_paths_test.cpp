// Saves find the file the way the kernel finds it: the kernel's refusals of links in
// shared folders hold, /proc names of open files reach those files, a link longer than
// a path is resolved, a name taken over during the save is left alone, and a file is
// written in place where replacing it would break something (no room for a second copy,
// an append-only folder, a mount of the file elsewhere).
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec_samples.h"
#include "portrim.h"
#include "save_cases.h"
#include "test_support.h"

namespace {

// Called once, when the library next opens a temporary file.
std::function<void()> gWhenTemporaryOpens;

int afterOpening(int flags, const char* path, int fd)
{
    const bool temporary = (flags & O_TMPFILE) == O_TMPFILE || ((flags & O_EXCL) && std::strstr(path, ".portrim-"));
    if (fd >= 0 && temporary && gWhenTemporaryOpens) {
        const std::function<void()> hook = std::move(gWhenTemporaryOpens);
        gWhenTemporaryOpens = nullptr;
        hook();
    }
    return fd;
}

mode_t modeArgument(int flags, va_list rest)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(rest, int)) : 0;
}

}  // namespace

// The library's own calls reach these definitions first.
extern "C" __attribute__((visibility("default"))) int open(const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = modeArgument(flags, rest);
    va_end(rest);
    return afterOpening(flags, path, int(syscall(SYS_openat, AT_FDCWD, path, flags, mode)));
}

extern "C" __attribute__((visibility("default"))) int openat(int folder, const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = modeArgument(flags, rest);
    va_end(rest);
    return afterOpening(flags, path, int(syscall(SYS_openat, folder, path, flags, mode)));
}

namespace {

using namespace save_cases;

class SavePaths : public SaveFixture {
protected:
    void SetUp() override
    {
        SaveFixture::SetUp();
        if (HasFatalFailure()) return;
        const std::string plain = dir_ + "plain.jpg";
        ASSERT_EQ(VZRK_SaveImageToFile(picture_, c(plain)), 0);
        freshJpeg_ = samples::readFile(plain);
        unlink(plain.c_str());
    }
    Bytes freshJpeg_;  // a name without a known ending is written as a JPEG
};

struct Identity {
    ino_t inode;
    nlink_t links;
    Bytes bytes;
    bool operator==(const Identity& o) const { return inode == o.inode && links == o.links && bytes == o.bytes; }
};

Identity identityOf(const std::string& path)
{
    struct stat st {};
    lstat(path.c_str(), &st);
    return {st.st_ino, st.st_nlink, test_support::exists(path) ? samples::readFile(path) : Bytes()};
}

// Everything the file open as fd holds.
Bytes heldBytes(int fd)
{
    struct stat st {};
    fstat(fd, &st);
    Bytes bytes(size_t(st.st_size));
    return pread(fd, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size()) ? bytes : Bytes();
}

// Drops to nobody in a child process.
bool becomeNobody()
{
    return setgroups(0, nullptr) == 0 && setgid(kNoGroup) == 0 && setuid(kNobody) == 0;
}

TEST_F(SavePaths, LinksTheKernelRefusesInSharedFoldersAreNotFollowed)
{
    if (!isRoot()) GTEST_SKIP() << "needs root: root's save races another user's links";
    ASSERT_TRUE(nobodyEnters(dir_));
    const KernelSetting protection("fs/protected_symlinks", "1");
    if (!protection.set) GTEST_SKIP() << "fs.protected_symlinks cannot be set here";

    // Root's private file, with a second name, in a folder only root may enter.
    const std::string privateFolder = dir_ + "private", victim = privateFolder + "/secret.png";
    makeFolder(privateFolder, 0700);
    makeFile(victim, oldBytes(3000), {0, 0, 0600});
    ASSERT_EQ(link(victim.c_str(), (privateFolder + "/secret-copy.png").c_str()), 0);
    const Identity before = identityOf(victim);
    const std::vector<std::string> privateEntries = test_support::folderEntries(privateFolder);

    // Another user keeps making and removing a link from root's target to it.
    const std::string shared = dir_ + "shared", path = shared + "/pic.png";
    makeFolder(shared, 01777);
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    const pid_t flipper = fork();
    if (flipper == 0) {
        close(stop[1]);
        if (!becomeNobody()) _exit(100);
        // The stop pipe is looked at now and then, so that the links come fast.
        for (pollfd told{stop[0], POLLIN, 0}; poll(&told, 1, 0) == 0;) {
            for (int flip = 0; flip < 64; ++flip) {
                symlink(victim.c_str(), path.c_str());
                unlink(path.c_str());
            }
        }
        _exit(0);
    }
    close(stop[0]);

    int saved = 0, refused = 0, other = 0;
    for (int round = 0; round < 2000 && identityOf(victim) == before; ++round) {
        const int code = VZRK_SaveImageToFile(picture_, c(path));
        (code == 0 ? saved : code == PORTRIM_ERR_CANNOT_CREATE ? refused : other)++;
        // Root's own file would keep the other user from making the link again.
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
    }
    close(stop[1]);
    int status = 0;
    waitpid(flipper, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user could not run";

    EXPECT_TRUE(identityOf(victim) == before) << "root's private file was changed through another user's link";
    EXPECT_EQ(test_support::folderEntries(privateFolder), privateEntries);
    EXPECT_EQ(other, 0) << saved << " saved, " << refused << " refused";
}

// A file held open and removed, named through /proc in spellings the library cannot
// tell from other links, and a memory file: the picture goes into the held file.
TEST_F(SavePaths, HeldFilesAreReachedThroughTheirProcNames)
{
    if (!isRoot()) GTEST_SKIP() << "needs root: saves as nobody too";
    ASSERT_TRUE(nobodyEnters(dir_));
    struct Case {
        const char* name;
        bool unprivileged;
        bool memoryFile;
        // The path naming descriptor fd, given the held file's folder.
        std::function<std::string(const std::string& folder, int fd)> spell;
    } cases[] = {
        {"//proc/PID/fd/N", false, false,
         [](const std::string&, int fd) {
             return "//proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
         }},
        {"/var/../proc/self/fd/N", true, false,
         [](const std::string&, int fd) { return "/var/../proc/self/fd/" + std::to_string(fd); }},
        {"a user's link to /proc/self/fd", false, false,
         [](const std::string& folder, int fd) {
             EXPECT_EQ(symlink("/proc/self/fd", (folder + "/fds").c_str()), 0);
             return folder + "/fds/" + std::to_string(fd);
         }},
        {"a user's link to /proc/self/fd, unprivileged", true, false,
         [](const std::string& folder, int fd) {
             EXPECT_EQ(symlink("/proc/self/fd", (folder + "/fds").c_str()), 0);
             return folder + "/fds/" + std::to_string(fd);
         }},
        {"a memory file as //proc/self/fd/N, unprivileged", true, true,
         [](const std::string&, int fd) { return "//proc/self/fd/" + std::to_string(fd); }},
    };
    int row = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string folder = dir_ + "held" + std::to_string(row++);
        makeFolder(folder, 0777);
        // Each piece of the check is its own code, so that a failure says which.
        const int code =
            saveIn([] {}, false,
                   [&]() -> int {
                       if (k.unprivileged && !becomeNobody()) return -100;
                       int fd = k.memoryFile ? memfd_create("held.png", 0)
                                             : open((folder + "/held.png").c_str(), O_RDWR | O_CREAT, 0600);
                       if (fd < 0) return -101;
                       if (!k.memoryFile) unlink((folder + "/held.png").c_str());
                       const std::vector<std::string> entries = test_support::folderEntries(folder);
                       const int saved = VZRK_SaveImageToFile(picture_, c(k.spell(folder, fd)));
                       if (saved != 0) return saved;
                       if (heldBytes(fd) != freshJpeg_) return -102;
                       std::vector<std::string> after = test_support::folderEntries(folder);
                       after.erase(std::remove(after.begin(), after.end(), "fds"), after.end());
                       return after.empty() && !test_support::exists("/memfd:held.png (deleted)") ? 0 : -103;
                   });
        EXPECT_EQ(code, 0) << "-102: the held file did not get the picture; -103: a stray file was made";
    }
}

TEST_F(SavePaths, ALinkLongerThanAPathIsResolvedByTheKernel)
{
    // The real file sits near the top; the link, deep down, climbs to it with a text
    // that, joined to the link's folder, is longer than any path.
    const std::string top = dir_ + "long", real = top + "/real.png";
    makeFolder(top, 0755);
    makeFile(real, oldBytes(500), {getuid(), getgid(), 0644});
    std::string deep = top;
    int depth = 0;
    for (; deep.size() + 102 < PATH_MAX - 300; ++depth) {
        deep += "/" + std::string(100, 'd');
        makeFolder(deep, 0755);
    }
    std::string text;
    while (text.size() < 400) text += "./";
    for (int up = 0; up < depth; ++up) text += "../";
    text += "real.png";
    ASSERT_GT(deep.size() + 1 + text.size(), size_t(PATH_MAX));
    const std::string link = deep + "/l.png";
    ASSERT_EQ(symlink(text.c_str(), link.c_str()), 0);

    EXPECT_EQ(VZRK_SaveImageToFile(picture_, c(link)), 0);
    EXPECT_EQ(contentOf(real, oldBytes(500), fresh(".png")), "new");
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(SavePaths, ANameTakenOverDuringTheSaveIsLeftAlone)
{
    if (!isRoot()) GTEST_SKIP() << "needs root: the other file belongs to another user";
    // Another user's file is renamed onto the new file's name while the picture is being
    // written: it is not replaced by the picture, nor given another owner or mode.
    const std::string path = dir_ + "taken.png", other = dir_ + "other.png";
    makeFile(other, oldBytes(700), {kNobody, kNoGroup, 0640});
    const ino_t otherInode = inodeOf(other);
    gWhenTemporaryOpens = [&] { EXPECT_EQ(rename(other.c_str(), path.c_str()), 0); };
    const int code = VZRK_SaveImageToFile(picture_, c(path));
    EXPECT_FALSE(gWhenTemporaryOpens) << "the save made no temporary file";
    gWhenTemporaryOpens = nullptr;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(inodeOf(path), otherInode);
    EXPECT_EQ(contentOf(path, oldBytes(700), fresh(path)), "old");
    const Owner o = ownerOf(path);
    EXPECT_EQ(o.uid, kNobody);
    EXPECT_EQ(o.mode, 0640u);
    EXPECT_EQ(test_support::folderEntries(dir_), std::vector<std::string>{"taken.png"});
}

// Fills the file system holding folder, then frees whole pages of it.
void leaveFreePages(const std::string& folder, int pages)
{
    const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<char> block(4096, 'x');
    off_t size = 0;
    for (ssize_t n; (n = write(fd, block.data(), block.size())) > 0;) size += n;
    ASSERT_EQ(size % 4096, 0);
    ASSERT_EQ(ftruncate(fd, size - off_t(pages) * 4096), 0);
    close(fd);
}

TEST_F(SavePaths, RoomForTheGrowthIsEnough)
{
    if (!isRoot()) GTEST_SKIP() << "needs root to mount a small tmpfs";
    ASSERT_TRUE(nobodyEnters(dir_));
    // The old file takes one page and the new picture two: the disk has room for the
    // growth, one page, but not for a second copy.
    const Bytes old = oldBytes(100);
    ASSERT_EQ((fresh(".bmp").size() + 4095) / 4096, 2u);
    struct Case {
        const char* name;
        bool unprivileged;
        int freePages, code;
        const char* holds;
    } cases[] = {
        {"room for the growth", false, 1, 0, "new"},
        {"room for the growth, unprivileged", true, 1, 0, "new"},
        {"no room for the growth", false, 0, PORTRIM_ERR_DECODE_OR_WRITE, "old"},
        {"no room for the growth, unprivileged", true, 0, PORTRIM_ERR_DECODE_OR_WRITE, "old"},
    };
    int row = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string f = dir_ + "mount" + std::to_string(row++);
        ASSERT_EQ(mkdir(f.c_str(), 0755), 0);
        SmallMount tmpfs(f, "tmpfs", "tmpfs", 0, "size=64k,nr_inodes=16,mode=0777");
        if (!tmpfs.mounted) GTEST_SKIP() << "tmpfs cannot be mounted here: " << strerror(errno);
        const std::string path = f + "/target.bmp";
        const uid_t owner = k.unprivileged ? kNobody : 0;
        makeFile(path, old, {owner, owner, 0644});
        leaveFreePages(f, k.freePages);
        const ino_t inode = inodeOf(path);
        EXPECT_EQ(save(path, k.unprivileged), k.code);
        EXPECT_EQ(contentOf(path, old, fresh(path)), k.holds);
        EXPECT_EQ(inodeOf(path), inode);
        EXPECT_EQ(test_support::folderEntries(f).size(), 2u) << "a temporary file was left behind";
    }
}

// The file a save makes is opened before the picture is encoded: a save that then fails
// takes it away again.
TEST_F(SavePaths, AFailedSaveRemovesTheFileItMade)
{
    unsigned int empty = 0;
    ASSERT_EQ(VZRK_CreateEmptyImage(&empty), 0);
    EXPECT_EQ(VZRK_SaveImageToFile(empty, c(dir_ + "refused.png")), PORTRIM_ERR_DECODE_OR_WRITE);
    EXPECT_TRUE(test_support::folderEntries(dir_).empty());

    if (!isRoot()) GTEST_SKIP() << "needs root to mount a small tmpfs";
    const std::string f = dir_ + "full";
    ASSERT_EQ(mkdir(f.c_str(), 0755), 0);
    SmallMount tmpfs(f, "tmpfs", "tmpfs", 0, "size=64k,nr_inodes=16,mode=0755");
    if (!tmpfs.mounted) GTEST_SKIP() << "tmpfs cannot be mounted here: " << strerror(errno);
    leaveFreePages(f, 0);
    EXPECT_EQ(VZRK_SaveImageToFile(picture_, c(f + "/new.bmp")), PORTRIM_ERR_DECODE_OR_WRITE);
    EXPECT_EQ(test_support::folderEntries(f), std::vector<std::string>{"filler"});
}

bool markAppendOnly(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    const bool marked = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                        (flags |= FS_APPEND_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0) close(fd);
    return marked;
}

TEST_F(SavePaths, AppendOnlyFoldersAreWrittenInPlace)
{
    if (!isRoot()) GTEST_SKIP() << "needs root to mount an ext2 image and mark a folder append-only";
    Ext2Mount ext2(dir_ + "ext2");
    if (!ext2.mounted) GTEST_SKIP() << "no ext2 file system: " << ext2.why;
    chmod(ext2.dir.c_str(), 0755);
    ASSERT_TRUE(nobodyEnters(ext2.dir));
    for (const bool unprivileged : {false, true}) {
        SCOPED_TRACE(unprivileged ? "nobody" : "root");
        const std::string f = ext2.dir + (unprivileged ? "/nobody" : "/root");
        makeFolder(f, 0777);
        const uid_t owner = unprivileged ? kNobody : 0;
        makeFile(f + "/kept.png", oldBytes(900), {owner, owner, 0644});
        ASSERT_TRUE(markAppendOnly(f)) << strerror(errno);
        const ino_t inode = inodeOf(f + "/kept.png");
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(save(f + "/kept.png", unprivileged), 0);
            EXPECT_EQ(contentOf(f + "/kept.png", oldBytes(900), fresh(".png")), "new");
            EXPECT_EQ(inodeOf(f + "/kept.png"), inode);
        }
        EXPECT_EQ(save(f + "/made.bmp", unprivileged), 0);
        EXPECT_EQ(contentOf(f + "/made.bmp", Bytes(), fresh(".bmp")), "new");
        std::vector<std::string> entries = test_support::folderEntries(f);
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, (std::vector<std::string>{"kept.png", "made.bmp"}));
    }
}

TEST_F(SavePaths, TheSourceOfABoundFileIsWrittenInPlace)
{
    if (!isRoot()) GTEST_SKIP() << "needs root to bind a single file";
    ASSERT_TRUE(nobodyEnters(dir_));
    for (const bool unprivileged : {false, true}) {
        SCOPED_TRACE(unprivileged ? "nobody" : "root");
        const std::string f = dir_ + (unprivileged ? "nobody" : "root");
        makeFolder(f, 0777);
        const std::string source = f + "/source.png", view = f + "/view.png";
        const uid_t owner = unprivileged ? kNobody : 0;
        makeFile(source, oldBytes(300), {owner, owner, 0644});
        makeFile(view, Bytes{1}, {0, 0, 0644});
        SmallMount bind(view, source.c_str(), nullptr, MS_BIND, nullptr);
        if (!bind.mounted) GTEST_SKIP() << "a file cannot be bind-mounted here: " << strerror(errno);
        const ino_t inode = inodeOf(source);
        EXPECT_EQ(save(source, unprivileged), 0);
        EXPECT_EQ(contentOf(source, oldBytes(300), fresh(source)), "new");
        EXPECT_EQ(contentOf(view, oldBytes(300), fresh(view)), "new");
        EXPECT_EQ(inodeOf(source), inode);
    }
}

}  // namespace

// What the save tests share: scratch folders, files of given owners and modes, saving
// as an unprivileged user in a child process, small file systems of their own, kernel
// settings set for a test and restored, and a fixture holding a picture and what its
// save into a new file writes.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec_samples.h"
#include "portrim.h"
#include "test_support.h"

namespace save_cases {

using samples::Bytes;

// Debian's nobody and nogroup.
const uid_t kNobody = 65534;
const gid_t kNoGroup = 65534;

inline char* c(const std::string& s)
{
    return const_cast<char*>(s.c_str());
}

inline std::string freshFolder(const std::string& name)
{
    std::string dir = test_support::scratchDir() + "saves_" + name + ".XXXXXX";
    if (!mkdtemp(c(dir))) return {};
    chmod(dir.c_str(), 0755);  // an unprivileged saver must reach its files
    return dir + "/";
}

inline void removeTree(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        chmod(path.c_str(), 0755);
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string name = e->d_name;
                if (name != "." && name != "..") removeTree(path + "/" + name);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

inline Bytes oldBytes(size_t size)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t(i * 7 + 3);
    return b;
}

// What a file holds, in words: short failure messages instead of byte dumps.
inline std::string contentOf(const std::string& path, const Bytes& old, const Bytes& fresh)
{
    if (!test_support::exists(path)) return "no file";
    const Bytes now = samples::readFile(path);
    if (now == old) return "old";
    if (now == fresh) return "new";
    return std::to_string(now.size()) + " bytes of neither";
}

// Runs save, as nobody in a child process when asked; its result code.
inline int saveAs(bool unprivileged, const std::function<int()>& save)
{
    if (!unprivileged) return save();
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0) _exit(100);
        _exit(-save());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? -WEXITSTATUS(status) : 1000;
}

// Runs setup and then save, as nobody when asked, in a child process; save's code.
inline int saveIn(const std::function<void()>& setup, bool unprivileged, const std::function<int()>& save)
{
    const pid_t child = fork();
    if (child == 0) {
        setup();
        _exit(-saveAs(unprivileged, save));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? -WEXITSTATUS(status) : 1000;
}

inline ino_t inodeOf(const std::string& path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_ino;
}

inline bool isRoot()
{
    return geteuid() == 0;
}

// The cases that save as nobody need a scratch folder nobody can enter; a private
// TEST_TMPDIR would fail them for a reason of its own.
inline ::testing::AssertionResult nobodyEnters(const std::string& dir)
{
    if (saveAs(true, [&] { return access(dir.c_str(), X_OK) == 0 ? 0 : -1; }) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "nobody cannot enter " << dir << ": give TEST_TMPDIR a folder other users may pass through";
}

struct Owner {
    uid_t uid;
    gid_t gid;
    mode_t mode;
};

inline Owner ownerOf(const std::string& path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

inline void makeFile(const std::string& path, const Bytes& bytes, Owner owner)
{
    samples::writeFile(path, bytes);
    ASSERT_EQ(chown(path.c_str(), owner.uid, owner.gid), 0);
    ASSERT_EQ(chmod(path.c_str(), owner.mode), 0);
}

inline void makeFolder(const std::string& path, mode_t mode)
{
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// A small file system of the test's own, unmounted on every path.
struct SmallMount {
    std::string dir;
    bool mounted = false;
    SmallMount(const std::string& at, const char* source, const char* type, unsigned long flags, const char* options)
        : dir(at)
    {
        mounted = mount(source, dir.c_str(), type, flags, options) == 0;
    }
    ~SmallMount()
    {
        if (mounted) umount2(dir.c_str(), MNT_DETACH);
    }
};

// Fills the file system holding folder until nothing more fits.
inline void fillUp(const std::string& folder)
{
    const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<char> block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
}

// A kernel setting under /proc/sys (fs/protected_regular, say): its value, and set to
// value while this lives when a value is given and root may set it.
struct KernelSetting {
    std::string path;
    std::string was;  // empty when it cannot be read
    bool set = false;
    KernelSetting(const char* name, const char* value) : path(std::string("/proc/sys/") + name)
    {
        FILE* file = fopen(path.c_str(), value ? "r+" : "r");
        if (!file) return;
        char now[16] = {};
        if (fgets(now, sizeof now, file)) was = now;
        set = value && !was.empty() && fseek(file, 0, SEEK_SET) == 0 && fputs(value, file) >= 0;
        set = fclose(file) == 0 && set;
    }
    ~KernelSetting()
    {
        if (!set) return;
        if (FILE* file = fopen(path.c_str(), "w")) {
            fputs(was.c_str(), file);
            fclose(file);
        }
    }
    KernelSetting(const KernelSetting&) = delete;
    KernelSetting& operator=(const KernelSetting&) = delete;
};

// An ext2 file system in an image file, loop-mounted: it cannot reserve room ahead.
struct Ext2Mount {
    std::string image, dir;
    bool mounted = false;
    std::string why;
    explicit Ext2Mount(const std::string& at) : image(at + ".img"), dir(at)
    {
        const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const bool made = mkdir(dir.c_str(), 0755) == 0 && fd >= 0 && ftruncate(fd, 8 << 20) == 0;
        if (fd >= 0) close(fd);
        if (!made) {
            why = "no image file";
            return;
        }
        const std::string make = "mkfs.ext2 -q -F " + image + " >/dev/null 2>&1";
        const std::string mountIt = "mount -t ext2 -o loop " + image + " " + dir + " >/dev/null 2>&1";
        if (system(make.c_str()) != 0)
            why = "mkfs.ext2 failed or is missing (Debian package e2fsprogs)";
        else if (system(mountIt.c_str()) != 0)
            why = "the image cannot be loop-mounted here";
        else
            mounted = true;
    }
    ~Ext2Mount()
    {
        if (mounted) umount2(dir.c_str(), MNT_DETACH);
        unlink(image.c_str());
    }
};

class SaveFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        char path[] = "";
        ASSERT_EQ(VZRK_Initialize(path), 0);
        const samples::Pixels p = samples::gradient(60, 40, 3);
        ASSERT_EQ(VZRK_LoadImageFromBuffer(&picture_, const_cast<uint8_t*>(p.data.data()), p.width, p.height,
                                           p.width * 3, VZRK_IMAGEMODE_RGB),
                  0);
        dir_ = freshFolder(test_support::ownFileName(""));
        ASSERT_FALSE(dir_.empty());
        // What a save into a new file writes: the bytes every successful row must hold.
        for (const char* ending : {".bmp", ".png"}) {
            const std::string fresh = dir_ + "fresh" + ending;
            ASSERT_EQ(VZRK_SaveImageToFile(picture_, c(fresh)), 0);
            fresh_[ending] = samples::readFile(fresh);
            unlink(fresh.c_str());
        }
    }
    void TearDown() override
    {
        removeTree(dir_.substr(0, dir_.size() - 1));
        VZRK_Finalize();
    }

    const Bytes& fresh(const std::string& path) { return fresh_[path.substr(path.size() - 4)]; }
    int save(const std::string& path, bool unprivileged)
    {
        return saveAs(unprivileged, [&] { return VZRK_SaveImageToFile(picture_, c(path)); });
    }

    unsigned int picture_ = 0;
    std::string dir_;
    std::map<std::string, Bytes> fresh_;
};

}  // namespace save_cases

// Loading and saving image files through the exported functions.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "codec_samples.h"
#include "initialised_library.h"
#include "portrim.h"
#include "test_support.h"

namespace {

using samples::Bytes;

// Encodes sample pictures to scratch files or turns them into handles, passes them through the
// library, and judges the result by return code, by the bytes on disk and by the pixels read back
// as packed RGBA. Beyond plain round trips, the tests pin what surrounds a save: an old file
// survives a failed one, links, modes and pipes are kept, and no temporary file stays behind. Some
// tests change state of the whole process, such as the working directory, the file size limit or
// descriptor 2, and put it back before they go on.
std::string scratch(const std::string& name)
{
    return test_support::scratchDir() + "api_files_" + name;
}
// The exported functions take char*, so this lends the string's own buffer. The pointer holds only
// while the string lives and is not changed, which is why callers keep a named std::string.
char* c(std::string& s)
{
    return const_cast<char*>(s.c_str());
}

class ImageFiles : public InitialisedLibrary {
protected:
    // The picture of a handle as tightly packed RGBA, top row first.
    static Bytes rgba(unsigned int handle)
    {
        int size = 0;
        if (VZRK_GetImageBufferSize(handle, &size, VZRK_IMAGEMODE_RGBA) != 0) return {};
        // The spare byte keeps data() non-null for an empty picture, since saving to a null buffer
        // is refused. It is taken off again before the return.
        Bytes out(size_t(size) + 1);
        VZRK_SaveImageToBuffer(handle, out.data(), VZRK_IMAGEMODE_RGBA);
        out.pop_back();
        return out;
    }
    static unsigned int fromPixels(const samples::Pixels& p)
    {
        unsigned int h = 0;
        // Four channels go in as RGBA and any other count as RGB; the rows are taken as unpadded,
        // so the step is width times channels.
        const VZRK_IMAGEMODE layout = p.channels == 4 ? VZRK_IMAGEMODE_RGBA : VZRK_IMAGEMODE_RGB;
        EXPECT_EQ(VZRK_LoadImageFromBuffer(&h, const_cast<uint8_t*>(p.data.data()), p.width, p.height,
                                           p.width * p.channels, layout),
                  0);
        return h;
    }
};

// Case does not matter, and neither does the dot: "ajpg" and "aBmP" are read by their last letters
// alone.
TEST_F(ImageFiles, EndingsChooseTheReader)
{
    const Bytes jpeg = samples::encodeJpeg(samples::gradient(6, 4, 3));
    const Bytes png = samples::encodePng(samples::gradient(6, 4, 3));
    const Bytes bmp = samples::encodeBmp24(samples::gradient(6, 4, 3));
    struct Case {
        const char* name;
        const Bytes* bytes;
    } cases[] = {{"a.JPG", &jpeg}, {"a.jpe", &jpeg}, {"a.Jfif", &jpeg}, {"a.JPEG", &jpeg},
                 {"ajpg", &jpeg},  {"a.PNG", &png},  {"a.bmp", &bmp},   {"aBmP", &bmp}};
    for (const Case& k : cases) {
        std::string path = scratch(k.name);
        samples::writeFile(path, *k.bytes);
        unsigned int h = 99;
        EXPECT_EQ(VZRK_LoadImageFromFile(&h, c(path)), 0) << k.name;
        int width = 0;
        EXPECT_EQ(VZRK_GetImageWidth(h, &width), 0);
        EXPECT_EQ(width, 6) << k.name;
        VZRK_FreeImage(h);
    }
}

TEST_F(ImageFiles, RefusalCodes)
{
    // A value no call here has given out, so that an untouched h can be told from a new handle.
    unsigned int h = 77;
    std::string gif = scratch("x.gif"), missing = scratch("missing.png"), corrupt = scratch("corrupt.jpg");
    samples::writeFile(gif, Bytes{'G', 'I', 'F'});
    // Starts with the JPEG start marker FF D8 but holds no picture after it, so the file opens and
    // the decoder is what fails.
    samples::writeFile(corrupt, Bytes{0xFF, 0xD8, 0x00, 0x01});
    EXPECT_EQ(VZRK_LoadImageFromFile(&h, c(missing)), PORTRIM_ERR_CANNOT_OPEN);
    EXPECT_EQ(h, 77u);  // no handle made
    EXPECT_EQ(VZRK_LoadImageFromFile(&h, c(gif)), PORTRIM_ERR_UNSUPPORTED_ENDING);
    int width = 5, height = 5;
    EXPECT_EQ(VZRK_GetImageWidth(h, &width), 0);  // the handle exists, empty
    EXPECT_EQ(width, 0);
    EXPECT_EQ(VZRK_FreeImage(h), 0);
    // A failed decode, like an unknown ending, still makes a handle to an empty picture, and the
    // caller has to free it. Only a file that cannot be opened makes none.
    EXPECT_EQ(VZRK_LoadImageFromFileWithAlpha(&h, c(corrupt)), PORTRIM_ERR_FILE_DECODE);
    EXPECT_EQ(VZRK_GetImageHeight(h, &height), 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(VZRK_FreeImage(h), 0);

    // Two characters: too short for every ending.
    const std::string dir = scratch("short");
    mkdir(dir.c_str(), 0755);
    std::string twoChars = dir + "/pg";
    // The file must exist, or the answer would be about opening it and not about its ending.
    samples::writeFile(twoChars, Bytes{1});
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // Entering the folder lets the name passed be just "pg"; with a full path it would be longer
    // than two characters. The old folder is restored below because the working directory belongs
    // to the whole process.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    char name[] = "pg";
    EXPECT_EQ(VZRK_LoadImageFromFile(&h, name), PORTRIM_ERR_UNSUPPORTED_ENDING);
    EXPECT_EQ(chdir(previous), 0);
    VZRK_FreeImage(h);
    EXPECT_EQ(VZRK_LoadImageFromFile(nullptr, name), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_LoadImageFromFile(&h, nullptr), PORTRIM_ERR_INVALID_ARGUMENT);
}

TEST_F(ImageFiles, SavingPicksTheFormatByEnding)
{
    const unsigned int h = fromPixels(samples::gradient(9, 5, 3));
    // Saving is more lenient than loading: a name with no known ending, or with .gif, is written
    // as JPEG, whereas the loader refuses .gif.
    struct Case {
        const char* name;
        Bytes magic;
    } cases[] = {{"noext", {0xFF, 0xD8}},
                 {"a.jpg", {0xFF, 0xD8}},
                 {"a.PnG", {0x89, 'P', 'N', 'G'}},
                 {"a.Bmp", {'B', 'M'}},
                 {"a.gif", {0xFF, 0xD8}}};
    for (const Case& k : cases) {
        std::string path = scratch(k.name);
        ASSERT_EQ(VZRK_SaveImageToFile(h, c(path)), 0) << k.name;
        const Bytes file = samples::readFile(path);
        ASSERT_GE(file.size(), k.magic.size());
        EXPECT_EQ(Bytes(file.begin(), file.begin() + long(k.magic.size())), k.magic) << k.name;
    }
    std::string kept = scratch("kept.png");
    samples::writeFile(kept, Bytes{1, 2, 3});
    // With the handle gone the save must be refused before the target is touched, so the three
    // bytes in the file have to survive.
    VZRK_FreeImage(h);
    EXPECT_EQ(VZRK_SaveImageToFile(h, c(kept)), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(samples::readFile(kept), (Bytes{1, 2, 3}));
    std::string noDir = scratch("missing/x.png");
    EXPECT_EQ(VZRK_SaveImageToFile(0, nullptr), PORTRIM_ERR_INVALID_ARGUMENT);
    const unsigned int g = fromPixels(samples::gradient(3, 3, 3));
    EXPECT_EQ(VZRK_SaveImageToFile(g, c(noDir)), PORTRIM_ERR_CANNOT_CREATE);
}

TEST_F(ImageFiles, WriteFailuresAreNotSuccess)
{
    struct stat st;
    // Every write to /dev/full fails for lack of space. The link gives that device a name whose
    // ending picks the format.
    if (stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full";
    const unsigned int h = fromPixels(samples::gradient(40, 30, 3));
    for (const char* name : {"full.bmp", "full.png", "full.jpg"}) {
        const std::string link = scratch(name);
        // A link left by an earlier run would make symlink fail.
        unlink(link.c_str());
        ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
        std::string path = link;
        EXPECT_EQ(VZRK_SaveImageToFile(h, c(path)), PORTRIM_ERR_DECODE_OR_WRITE) << name;
        unlink(link.c_str());
    }
}

// A folder of its own per test, so that a temporary file left behind shows.
std::string freshFolder(const char* name)
{
    // mkdtemp writes the chosen letters over the XXXXXX in dir itself, so dir holds the real name
    // afterwards. An empty string means that the folder could not be made.
    std::string dir = scratch(name) + ".XXXXXX";
    return mkdtemp(c(dir)) ? dir + "/" : std::string();
}

// Files may grow to limit bytes only while it lives: writes beyond fail, as on a full disk.
struct FileSizeLimit {
    // The limits found at the start, put back by the destructor.
    rlimit saved{};
    // The limit holds for the whole process and for every file it writes, so keep the object's
    // scope as small as the one save under test.
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, SIG_IGN);  // a failed write, not the end of the process
        // Only the soft limit is lowered. An unprivileged process cannot raise its hard limit
        // again, so lowering that one too would make the change permanent.
        rlimit lower = saved;
        lower.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, SIG_DFL);
    }
};

TEST_F(ImageFiles, FailedSavesLeaveTheOldFileAsItWas)
{
    const std::string dir = freshFolder("failed");
    ASSERT_FALSE(dir.empty());
    const unsigned int tooWide = fromPixels(samples::gradient(70000, 1, 3));  // beyond JPEG's 65500
    unsigned int empty = 0;
    ASSERT_EQ(VZRK_CreateEmptyImage(&empty), 0);
    // 300 by 200 pixels of 3 bytes are 180000 bytes, so the BMP runs far past the 4096 byte limit
    // and fails part way through writing.
    const unsigned int large = fromPixels(samples::gradient(300, 200, 3));
    struct Case {
        const char* name;
        unsigned int image;
        rlim_t limit;  // 0: none
    } cases[] = {{"wide.jpg", tooWide, 0},
                 {"empty.png", empty, 0},
                 {"large.bmp", large, 4096},
                 {"large.png", large, 4096},
                 {"large.jpg", large, 4096}};
    // Has zero bytes in it and is no valid image, so a partly written picture cannot be mistaken
    // for it.
    const Bytes old = {'o', 'l', 'd', 0, 1, 2};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string path = dir + k.name;
        samples::writeFile(path, old);
        int code;
        {
            // The inner block ends the limit straight after the save, before the checks below and
            // the next case's writeFile.
            FileSizeLimit limit(k.limit ? k.limit : RLIM_INFINITY);
            code = VZRK_SaveImageToFile(k.image, c(path));
        }
        EXPECT_EQ(code, PORTRIM_ERR_DECODE_OR_WRITE);
        EXPECT_EQ(samples::readFile(path), old);
    }
    // The face-crop set saves the same way.
    std::string kept = dir + "wide.jpg";
    std::string sample = test_support::fixture("astronaut.png");
    // 70000 is again beyond what a JPEG can hold, and the target is the file that the first case
    // left with its old bytes.
    EXPECT_EQ(ptPortrim(c(sample), c(kept), 70000, 2), PORTRIM_ERR_DECODE_OR_WRITE);
    EXPECT_EQ(samples::readFile(kept), old);
    // Each of the five cases leaves one file, and the call above reuses wide.jpg, so a sixth entry
    // can only be a leftover.
    EXPECT_EQ(test_support::folderEntries(dir).size(), std::size(cases)) << "a temporary file was left behind";
}

TEST_F(ImageFiles, SavesKeepLinksPermissionsAndPipes)
{
    const std::string dir = freshFolder("kept");
    ASSERT_FALSE(dir.empty());
    const unsigned int h = fromPixels(samples::gradient(40, 30, 3));

    // A link stays a link; the file it names gets the picture and keeps its mode.
    std::string real = dir + "real.png", link = dir + "link.png";
    samples::writeFile(real, Bytes{1, 2, 3});
    // chmod sets the mode exactly, whatever the umask, so the check below can ask for 0640 to the
    // bit.
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    // The relative target is looked up from the link's own folder, not from the working directory.
    ASSERT_EQ(symlink("real.png", link.c_str()), 0);
    ASSERT_EQ(VZRK_SaveImageToFile(h, c(link)), PORTRIM_OK);
    struct stat st;
    // lstat looks at the link itself, while the stat below would follow it. Had the save replaced
    // the link with a regular file, S_ISLNK would be false.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    const Bytes saved = samples::readFile(real);
    ASSERT_GE(saved.size(), 4u);
    EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 4), (Bytes{0x89, 'P', 'N', 'G'}));

    // A pipe cannot be replaced: the picture goes through it.
    std::string pipe = dir + "pipe.bmp";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    Bytes received;
    // Opening a pipe for writing waits until someone opens it for reading, so the reader has to
    // run on its own thread before the save starts.
    std::thread reader([&] { received = samples::readFile(pipe); });
    EXPECT_EQ(VZRK_SaveImageToFile(h, c(pipe)), PORTRIM_OK);
    reader.join();
    ASSERT_EQ(stat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // A BMP has 54 bytes of headers, and a row of 40 pixels takes 120 bytes, already a multiple of
    // 4, so there is no padding: 54 + 3600 = 3654.
    EXPECT_EQ(received.size(), 54u + 40 * 30 * 3);
    // The picture, the link and the pipe; a temporary file would be a fourth entry.
    EXPECT_EQ(test_support::folderEntries(dir).size(), 3u);
}

// A named pipe gives its bytes once, to the first reader: the loader must read the
// picture from the one opening in which it checked that the file can be opened.
TEST_F(ImageFiles, LoadsFromANamedPipeOpenedOnce)
{
    const std::string dir = freshFolder("fifo");
    ASSERT_FALSE(dir.empty());
    const samples::Pixels p = samples::gradient(400, 300, 3);
    for (const std::string ending : {"png", "bmp", "jpg"}) {
        SCOPED_TRACE(ending);
        const Bytes bytes = ending == "png"   ? samples::encodePng(p, false, 0)
                            : ending == "bmp" ? samples::encodeBmp24(p)
                                              : samples::encodeJpeg(p, 100);
        // More than a pipe holds (64 KiB), so that a reader that goes without reading
        // fails the write.
        ASSERT_GT(bytes.size(), size_t(1) << 16);
        std::string pipe = dir + "pipe." + ending;
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        // The writer serves every reader that opens the pipe until one takes the whole file,
        // and counts them; SIGPIPE is blocked in it, so a reader that closes early gives EPIPE.
        int openings = 0;
        std::thread writer([&] {
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            // openings goes up after each pass, the last one included, so a single reader that
            // takes everything leaves it at 1.
            for (bool whole = false; !whole; ++openings) {
                const int fd = open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd < 0) return;
                size_t done = 0;
                // A pipe may take only part of the data at a time, so the loop goes on from done.
                // An error leaves by the break, before n is added, and whole stays false.
                for (ssize_t n; done < bytes.size(); done += size_t(n))
                    if ((n = write(fd, bytes.data() + done, bytes.size() - done)) <= 0) break;
                whole = done == bytes.size();
                close(fd);
            }
        });
        // Each reader's opening ends in an IN_CLOSE_NOWRITE. The kernel merges an event
        // into an unread one just like it, so openings are watched too: they stand between
        // the closings of two readers.
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        // The watch is set before the load so that the loader's first opening is seen. The
        // writer's own close reports IN_CLOSE_WRITE, which is not asked for and so is not counted.
        ASSERT_GE(inotify_add_watch(watch, pipe.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
        unsigned int h = 0;
        EXPECT_EQ(VZRK_LoadImageFromFile(&h, c(pipe)), PORTRIM_OK);
        // Joining first makes openings readable here without a lock.
        writer.join();
        // This counts the writer's openings. A second reader that came before the writer closed
        // would share one of them, which is why the readers' closings are counted as well.
        EXPECT_EQ(openings, 1);
        // The bytes are read through inotify_event pointers, so the buffer needs that type's
        // alignment.
        alignas(inotify_event) char events[4096];
        // The descriptor does not block: with no events queued, read returns -1 and the loop below
        // does not run.
        const ssize_t got = read(watch, events, sizeof events);
        close(watch);
        int readerClosings = 0;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            readerClosings += (event->mask & IN_CLOSE_NOWRITE) != 0;
            // Records vary in length: each header is followed by len bytes of name, so the step
            // has to include both.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
        EXPECT_EQ(readerClosings, 1) << "the loader opened the file more than once";
        int width = 0;
        EXPECT_EQ(VZRK_GetImageWidth(h, &width), 0);
        EXPECT_EQ(width, 400);
        VZRK_FreeImage(h);
    }
}

TEST_F(ImageFiles, RoundTripsKeepEveryPixel)
{
    // A decoded JPEG, saved as BMP and as PNG, loads back identical.
    std::string jpegPath = scratch("rt.jpg");
    samples::writeFile(jpegPath, samples::encodeJpeg(samples::gradient(23, 17, 3)));
    unsigned int decoded = 0;
    ASSERT_EQ(VZRK_LoadImageFromFile(&decoded, c(jpegPath)), 0);
    // The reference is the decoded picture and not the gradient, because JPEG itself changes
    // pixels. From here on BMP and PNG may lose nothing.
    const Bytes reference = rgba(decoded);
    for (const char* name : {"rt.bmp", "rt.png"}) {
        std::string path = scratch(name);
        ASSERT_EQ(VZRK_SaveImageToFile(decoded, c(path)), 0);
        unsigned int back = 0;
        ASSERT_EQ(VZRK_LoadImageFromFile(&back, c(path)), 0);
        EXPECT_EQ(rgba(back), reference) << name;
        VZRK_FreeImage(back);
    }

    // Alpha survives PNG with the alpha loader, and becomes 255 with the plain one.
    const unsigned int withAlpha = fromPixels(samples::gradient(8, 6, 4));
    std::string pngPath = scratch("alpha.png");
    ASSERT_EQ(VZRK_SaveImageToFile(withAlpha, c(pngPath)), 0);
    unsigned int kept = 0, dropped = 0;
    ASSERT_EQ(VZRK_LoadImageFromFileWithAlpha(&kept, c(pngPath)), 0);
    ASSERT_EQ(VZRK_LoadImageFromFile(&dropped, c(pngPath)), 0);
    EXPECT_EQ(rgba(kept), rgba(withAlpha));
    const Bytes opaque = rgba(dropped);
    // Alpha is the fourth byte of each pixel, at 3, 7, 11 and so on.
    for (size_t i = 3; i < opaque.size(); i += 4) ASSERT_EQ(opaque[i], 255);
}

TEST_F(ImageFiles, EncodedDataFromMemory)
{
    Bytes jpeg = samples::encodeJpeg(samples::gradient(10, 6, 3));
    Bytes png = samples::encodePng(samples::gradient(10, 6, 4));
    unsigned int h = 0;
    EXPECT_EQ(VZRK_LoadImageFromJpegBuffer(&h, jpeg.data(), unsigned(jpeg.size())), 0);
    EXPECT_EQ(VZRK_LoadImageFromPngBuffer(&h, png.data(), unsigned(png.size())), 0);
    EXPECT_EQ(VZRK_LoadImageFromPngBufferWithAlpha(&h, png.data(), unsigned(png.size())), 0);
    // Each load overwrote h, so this looks at the last one, the loader that keeps alpha.
    EXPECT_EQ(rgba(h), samples::gradient(10, 6, 4).data);
    const Bytes pngCopy = png;
    // Seven bytes are less than the 8 byte PNG signature. The failed load must leave the caller's
    // data alone and, as with files, still hands back an empty picture.
    EXPECT_EQ(VZRK_LoadImageFromPngBuffer(&h, png.data(), 7), PORTRIM_ERR_DECODE_OR_WRITE);
    EXPECT_EQ(png, pngCopy);
    int width = 1;
    EXPECT_EQ(VZRK_GetImageWidth(h, &width), 0);
    EXPECT_EQ(width, 0);
    // A length of zero counts as data that does not decode, while a null pointer is a bad
    // argument.
    EXPECT_EQ(VZRK_LoadImageFromJpegBuffer(&h, jpeg.data(), 0), PORTRIM_ERR_DECODE_OR_WRITE);
    EXPECT_EQ(VZRK_LoadImageFromJpegBuffer(&h, nullptr, 10), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_LoadImageFromPngBuffer(nullptr, png.data(), 10), PORTRIM_ERR_INVALID_ARGUMENT);
}

TEST_F(ImageFiles, CodecsWriteNothingOnStderr)
{
    // The sample photo makes libpng warn about its colour profile, truncated data makes
    // libjpeg warn, and damaged files and a failed save make both report errors.
    std::string photo = test_support::fixture("astronaut.png");
    Bytes jpeg = samples::encodeJpeg(samples::gradient(64, 64, 3));
    // libjpeg fills in what is missing from a cut file and only warns, so the loads of this half
    // are expected to succeed.
    jpeg.resize(jpeg.size() / 2);
    std::string cutJpeg = scratch("cut.jpg"), cutPng = scratch("cut.png"), empty = scratch("empty.png");
    samples::writeFile(cutJpeg, jpeg);
    Bytes png = samples::encodePng(samples::gradient(40, 40, 3));
    // The closing IEND chunk is 12 bytes long, so cutting 40 also removes part of what comes
    // before it, and libpng reports an error.
    png.resize(png.size() - 40);
    samples::writeFile(cutPng, png);

    const std::string log = scratch("stderr.txt");
    std::fflush(stderr);
    // Swapping descriptor 2 itself catches whatever the codec libraries print through C's stderr.
    // The copy kept here is what restores it. The flushes before each swap keep buffered text on
    // its own side.
    const int saved = dup(2);
    const int captured = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(captured, 0);
    dup2(captured, 2);
    close(captured);
    unsigned int h = 0, blank = 0;
    // A braced list is evaluated from left to right, so blank has its handle before the save in
    // the last entry uses it.
    const int codes[] = {
        VZRK_LoadImageFromFile(&h, c(photo)),
        VZRK_LoadImageFromFile(&h, c(cutJpeg)),
        VZRK_LoadImageFromJpegBuffer(&h, jpeg.data(), unsigned(jpeg.size())),
        VZRK_LoadImageFromFile(&h, c(cutPng)),
        VZRK_LoadImageFromPngBuffer(&h, png.data(), unsigned(png.size())),
        VZRK_CreateEmptyImage(&blank),
        VZRK_SaveImageToFile(blank, c(empty)),
    };
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[1], 0);
    EXPECT_EQ(codes[2], 0);
    // The same kind of damage has two codes: a cut PNG gives one when it comes from a file and
    // another when it comes from memory.
    EXPECT_EQ(codes[3], PORTRIM_ERR_FILE_DECODE);
    EXPECT_EQ(codes[4], PORTRIM_ERR_DECODE_OR_WRITE);
    EXPECT_EQ(codes[6], PORTRIM_ERR_DECODE_OR_WRITE);
    EXPECT_EQ(samples::readFile(log), Bytes{});
}

TEST(ImageFilesLifecycle, EveryCallAnswersNotInitialised)
{
    unsigned int h = 0;
    char name[] = "x.png";
    unsigned char byte = 0;
    // The answer does not depend on whether x.png exists, since the initialisation check comes
    // before the file is opened.
    EXPECT_EQ(VZRK_LoadImageFromFile(&h, name), PORTRIM_ERR_NOT_INITIALISED);
    EXPECT_EQ(VZRK_LoadImageFromFileWithAlpha(&h, name), PORTRIM_ERR_NOT_INITIALISED);
    EXPECT_EQ(VZRK_LoadImageFromJpegBuffer(&h, &byte, 1), PORTRIM_ERR_NOT_INITIALISED);
    EXPECT_EQ(VZRK_LoadImageFromPngBuffer(&h, &byte, 1), PORTRIM_ERR_NOT_INITIALISED);
    EXPECT_EQ(VZRK_LoadImageFromPngBufferWithAlpha(&h, &byte, 1), PORTRIM_ERR_NOT_INITIALISED);
    EXPECT_EQ(VZRK_SaveImageToFile(0, name), PORTRIM_ERR_NOT_INITIALISED);
    EXPECT_EQ(VZRK_SaveImageToFile_C(0, name, 0), PORTRIM_ERR_NOT_INITIALISED);
}

}  // namespace

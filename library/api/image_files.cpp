// Loading and saving image files: the format follows the end of the file name.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#ifdef _WIN32
#include <io.h>
#endif

#include "api/errors.h"
#include "api/guard.h"
#include "api/image_access.h"
#include "api/lifecycle.h"
#include "api/params.h"
#include "image/formats/codecs.h"
#include "image/formats/decode_limits.h"
#include "image/formats/file_replacement.h"
#include "portrim.h"

static_assert(kMaxImagePixels == PORTRIM_MAX_IMAGE_PIXELS, "the decoders refuse what the public header says");

namespace {

// ASCII only: a byte above 127 is part of some encoding and never an ending's letter.
std::string lowerAscii(const char* name)
{
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return lower;
}

bool endsWith(const std::string& name, const char* ending)
{
    const size_t n = std::strlen(ending);
    return name.size() >= n && name.compare(name.size() - n, n, ending) == 0;
}

using Reader = int (*)(TIppiImage& picture, FILE* file);
using Writer = int (*)(TIppiImage& picture, FILE* file, int ctx);

int writeBitmap(TIppiImage& picture, FILE* file, int)
{
    return SaveBitmapStream(picture, file);
}
int writePng(TIppiImage& picture, FILE* file, int)
{
    return SavePngStream(picture, file);
}
int writeJpeg(TIppiImage& picture, FILE* file, int ctx)
{
    return SaveJpegStream(picture, file, GetJpegQuality(ctx));
}

// What the end of a file name picks. Loading tries the rows in order and refuses a name
// that ends in none of them; saving tries only the rows that name a writer, in order,
// and writes every other name (the JPEG endings among them) as a JPEG.
struct FileEnding {
    const char* ending;
    Reader read;
    Writer write;  // null: written like any other name
};

const FileEnding kFileEndings[] = {
    {"bmp", LoadBitmapStream, writeBitmap}, {"jpg", LoadJpegStream, nullptr},  {"jpe", LoadJpegStream, nullptr},
    {"jfif", LoadJpegStream, nullptr},      {"jpeg", LoadJpegStream, nullptr}, {"png", LoadPngStream, writePng},
};
constexpr Writer kWriteOtherNames = writeJpeg;

// The first row whose ending ends the lower-cased name (for saving, the first such row
// with a writer); null when there is none.
const FileEnding* endingOf(const char* fileName, bool saving)
{
    const std::string name = lowerAscii(fileName);
    for (const FileEnding& row : kFileEndings)
        if ((!saving || row.write) && endsWith(name, row.ending)) return &row;
    return nullptr;
}

struct CloseFile {
    void operator()(FILE* file) const { std::fclose(file); }
};

#ifdef _WIN32
// The Windows build asks the file system first, so that a name matching no file (-13)
// is told apart from a file that cannot be opened (-10).
bool fileFound(const char* fileName)
{
    _finddata_t found;
    const intptr_t search = _findfirst(fileName, &found);
    if (search == -1) return false;
    _findclose(search);
    return true;
}
#endif

int loadFile(unsigned int* imageHandle, char* fileName, TIppiImageMode mode)
{
    if (!IsInitialised()) return kErrNotInitialised;
    if (!imageHandle || !fileName) return kErrInvalidArgument;
#ifdef _WIN32
    if (!fileFound(fileName)) return kErrNoSuchFile;
#endif
    // Opened once and read as opened: a pipe gives its bytes only once, and the name may
    // stand for another file by a second opening.
    const std::unique_ptr<FILE, CloseFile> file(std::fopen(fileName, "rb"));
    if (!file) return kErrCannotOpen;
    TIppiImage* picture = nullptr;
    if (CreateHandleFor(imageHandle, mode, &picture) != kOk) return kErrInvalidArgument;
    // The handle is made first: it stays with the caller also when the ending is unknown.
    const FileEnding* format = endingOf(fileName, false);
    if (!format) return kErrUnsupportedEnding;
    if (format->read(*picture, file.get()) == 0) return kOk;
    picture->Clear();  // the handle stays with the caller, holding an empty picture
    return kErrFileDecode;
}

}  // namespace

PORTRIM_API int VZRK_LoadImageFromFile(unsigned int* imageHandle, char* fileName)
{
    return Guarded([&] { return loadFile(imageHandle, fileName, timRGB8u); });
}

PORTRIM_API int VZRK_LoadImageFromFileWithAlpha(unsigned int* imageHandle, char* fileName)
{
    return Guarded([&] { return loadFile(imageHandle, fileName, timRGBA8u); });
}

PORTRIM_API int VZRK_SaveImageToFile_C(unsigned int image, char* fileName, int ctx)
{
    return Guarded([&]() -> int {
        ippiImgStruct* entry = nullptr;
        const int opened = OpenImage(image, fileName != nullptr, &entry);
        if (opened != kOk) return opened;
        // Made or opened first, as -11 asks; a failed save leaves an existing file as it was.
        FileReplacement file(fileName);
        if (!file.Stream()) return kErrCannotCreate;
        const FileEnding* format = endingOf(fileName, true);
        const Writer write = format ? format->write : kWriteOtherNames;
        return write(*entry->Image, file.Stream(), ctx) == 0 && file.Commit() ? kOk : kErrDecodeOrWrite;
    });
}

PORTRIM_API int VZRK_SaveImageToFile(unsigned int image, char* fileName)
{
    return VZRK_SaveImageToFile_C(image, fileName, 0);
}

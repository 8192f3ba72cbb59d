// Loading and saving image files: the format follows the end of the file name.
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <io.h>
#endif

#include "api/errors.h"
#include "api/guard.h"
#include "api/image_access.h"
#include "api/lifecycle.h"
#include "api/params.h"
#include "image/codecs.h"
#include "image/file_replacement.h"
#include "portrim.h"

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

enum class FileFormat { Bmp, Jpeg, Png, Unknown };

FileFormat formatForLoading(const char* fileName)
{
    const std::string name = lowerAscii(fileName);
    if (endsWith(name, "bmp")) return FileFormat::Bmp;
    for (const char* ending : {"jpg", "jpe", "jfif", "jpeg"})
        if (endsWith(name, ending)) return FileFormat::Jpeg;
    if (endsWith(name, "png")) return FileFormat::Png;
    return FileFormat::Unknown;
}

bool canOpen(const char* fileName, const char* mode)
{
    FILE* file = std::fopen(fileName, mode);
    if (!file) return false;
    std::fclose(file);
    return true;
}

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
    if (!canOpen(fileName, "rb")) return kErrCannotOpen;
    TIppiImage* picture = nullptr;
    if (CreateHandleFor(imageHandle, mode, &picture) != kOk) return kErrInvalidArgument;
    int code = 0;
    switch (formatForLoading(fileName)) {
    case FileFormat::Bmp: code = picture->LoadFromFile(fileName); break;
    case FileFormat::Jpeg: code = picture->LoadFromJpegFile(fileName); break;
    case FileFormat::Png: code = picture->LoadFromPngFile(fileName); break;
    case FileFormat::Unknown: return kErrUnsupportedEnding;
    }
    if (code == 0) return kOk;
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
        if (!IsInitialised()) return kErrNotInitialised;
        if (!fileName) return kErrInvalidArgument;
        ippiImgStruct* entry = FindImageEntry(image);
        if (!entry) return kErrInvalidArgument;
        // An existing file is replaced only once the new one is complete, so a failed
        // save leaves it as it was.
        FileReplacement file(fileName);
        if (!file.Stream()) return kErrCannotCreate;
        TIppiImage& picture = *entry->Image;
        const std::string name = lowerAscii(fileName);
        int code;
        if (endsWith(name, "bmp"))
            code = SaveBitmapStream(picture, file.Stream());
        else if (endsWith(name, "png"))
            code = SavePngStream(picture, file.Stream());
        else
            code = SaveJpegStream(picture, file.Stream(), GetJpegQuality(ctx));
        return code == 0 && file.Commit() ? kOk : kErrDecodeOrWrite;
    });
}

PORTRIM_API int VZRK_SaveImageToFile(unsigned int image, char* fileName)
{
    return VZRK_SaveImageToFile_C(image, fileName, 0);
}

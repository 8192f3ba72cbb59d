// The picture's file methods: each opens the named file, or writes a replacement of it,
// and runs its codec's stream form. A failed save leaves an existing file as it was.
#include <cstdio>

#include "image/TIppiImage.h"
#include "image/formats/codecs.h"
#include "image/formats/file_replacement.h"

namespace {

thread_local CodecStatus lastStatus = CodecStatus::kOk;

// -1 when the file cannot be opened, else the reader's code.
int readFile(TIppiImage& image, const char* path, int (*read)(TIppiImage&, FILE*))
{
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) return NoteCodecStatus(CodecStatus::kIo, -1);
    const int code = read(image, file);
    std::fclose(file);
    return code;
}

}  // namespace

CodecStatus LastCodecStatus()
{
    return lastStatus;
}

int NoteCodecStatus(CodecStatus status, int code)
{
    lastStatus = status;
    return code;
}

int TIppiImage::LoadFromJpegFile(char* path)
{
    return readFile(*this, path, LoadJpegStream);
}

int TIppiImage::LoadFromPngFile(char* path)
{
    return readFile(*this, path, LoadPngStream);
}

int TIppiImage::LoadFromFile(char* path)
{
    return readFile(*this, path, LoadBitmapStream);
}

namespace {

// A failure before or after the writer ran (no file, no replacement) is the file's.
template <typename Write>
int writeFile(const char* path, Write&& write)
{
    NoteCodecStatus(CodecStatus::kIo);
    const int code = WriteReplacing(path, write);
    if (code != 0 && LastCodecStatus() == CodecStatus::kOk) NoteCodecStatus(CodecStatus::kIo);
    return code;
}

}  // namespace

int SaveJpegFile(TIppiImage& image, const char* path, int quality)
{
    return writeFile(path, [&](FILE* file) { return SaveJpegStream(image, file, quality); });
}

int TIppiImage::SaveToPngFile(char* path)
{
    return writeFile(path, [&](FILE* file) { return SavePngStream(*this, file); });
}

int TIppiImage::SaveToFile(char* path)
{
    return writeFile(path, [&](FILE* file) { return SaveBitmapStream(*this, file); });
}

// Reads a refused picture's headers again, the way the library's readers meet them: the
// reader follows the name's ending, PNG and BMP layouts are told by their header fields,
// and a file that ends inside its headers (or, for PNG, before its last chunk) is cut
// short. Only the headers are read: chunks and segments are skipped by their lengths.
#include "decode_reason.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include <portrim.h>

namespace {

enum class Format { None, Jpeg, Png, Bmp };

const char* formatName(Format format)
{
    switch (format) {
    case Format::Jpeg: return "JPEG";
    case Format::Png: return "PNG";
    case Format::Bmp: return "BMP";
    default: return "";
    }
}

const char kCutShort[] = "cut short";
const char kNoPicture[] = "not a JPEG, PNG or BMP file";

std::string notRead(const std::string& kind)
{
    return kind + ", which this library does not read";
}

// The library's pixel ceiling, checked right after each header.
std::string tooLarge(uint64_t width, uint64_t height)
{
    if (width * height <= PORTRIM_MAX_IMAGE_PIXELS) return "";
    return "a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels, more than the " +
           std::to_string(PORTRIM_MAX_IMAGE_PIXELS) + " this library reads";
}

uint32_t bigEndian(const unsigned char* p, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | p[i];
    return value;
}

uint32_t littleEndian(const unsigned char* p, int bytes)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

struct CloseFile {
    void operator()(FILE* file) const { std::fclose(file); }
};

// A picture file opened again: its size and first bytes.
struct Headers {
    std::unique_ptr<FILE, CloseFile> file;
    int64_t size = 0;
    unsigned char start[64] = {};
    size_t got = 0;
};

// Regular files only: a pipe's bytes were the library's, and opening one without a
// writer must not hold the program.
bool readHeaders(const char* path, Headers& h)
{
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    FILE* file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "rb") : nullptr;
    if (!file) {
        close(fd);
        return false;
    }
    h.file.reset(file);
    h.size = st.st_size;
    h.got = std::fread(h.start, 1, sizeof h.start, h.file.get());
    return true;
}

// The reader the library picks: the lower-cased name's ending, with or without a dot.
Format formatOfName(const char* path)
{
    std::string name(path);
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    const struct {
        const char* ending;
        Format format;
    } endings[] = {{"bmp", Format::Bmp},   {"jpg", Format::Jpeg},  {"jpe", Format::Jpeg},
                   {"jfif", Format::Jpeg}, {"jpeg", Format::Jpeg}, {"png", Format::Png}};
    for (const auto& e : endings) {
        const size_t n = std::strlen(e.ending);
        if (name.size() >= n && name.compare(name.size() - n, n, e.ending) == 0) return e.format;
    }
    return Format::None;
}

// The format whose signature the first bytes hold, or begin where the file ends.
Format formatOfBytes(const Headers& h, bool& endsInSignature)
{
    static const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, jpeg[] = {0xff, 0xd8, 0xff},
                               bmp[] = {'B', 'M'};
    const struct {
        const unsigned char* bytes;
        size_t size;
        Format format;
    } signatures[] = {
        {png, sizeof png, Format::Png}, {jpeg, sizeof jpeg, Format::Jpeg}, {bmp, sizeof bmp, Format::Bmp}};
    for (const auto& s : signatures) {
        const size_t n = h.got < s.size ? h.got : s.size;
        if (n > 0 && std::memcmp(h.start, s.bytes, n) == 0) {
            endsInSignature = n < s.size;
            return s.format;
        }
    }
    return Format::None;
}

// Whether the file ends before its IEND chunk. The library reads up to the last row only,
// so a refused file that ends early lacked rows.
bool pngEndsEarly(const Headers& h)
{
    FILE* file = h.file.get();
    for (int64_t at = 8;;) {
        unsigned char chunk[8];
        if (std::fseek(file, long(at), SEEK_SET) != 0 || std::fread(chunk, 1, sizeof chunk, file) != sizeof chunk)
            return true;
        at += 12 + int64_t(bigEndian(chunk, 4));  // length, type, data, CRC
        if (at > h.size) return true;
        if (std::memcmp(chunk + 4, "IEND", 4) == 0) return false;
    }
}

// IHDR follows the signature: width, height, bit depth, colour type.
std::string pngReason(const Headers& h)
{
    if (h.got < 26) return kCutShort;
    if (std::memcmp(h.start + 12, "IHDR", 4) != 0) return "";
    const int colourType = h.start[25];
    if (colourType == 3) return notRead("a palette PNG");
    if (colourType == 4) return notRead("a grey PNG with alpha");
    const std::string large = tooLarge(bigEndian(h.start + 16, 4), bigEndian(h.start + 20, 4));
    if (!large.empty()) return large;
    return pngEndsEarly(h) ? kCutShort : "";
}

// A frame header's marker: SOF0 to SOF15 but DHT, JPG and DAC.
bool startsFrame(int marker)
{
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// Precision, height and width, the first five bytes of a frame header.
std::string frameReason(const unsigned char* frame)
{
    if (frame[0] != 8) return notRead("a " + std::to_string(frame[0]) + "-bit JPEG");
    return tooLarge(bigEndian(frame + 3, 2), bigEndian(frame + 1, 2));
}

// The segments before the first scan, skipped by their lengths; the frame header is read.
std::string jpegReason(const Headers& h)
{
    FILE* file = h.file.get();
    for (int64_t at = 2;;) {
        if (std::fseek(file, long(at), SEEK_SET) != 0) return "";
        int marker = std::fgetc(file);
        if (marker != 0xff) return marker == EOF ? kCutShort : "";
        while (marker == 0xff) marker = std::fgetc(file);  // fill bytes
        if (marker == EOF) return kCutShort;
        if (marker == 0xda || marker == 0xd9) return "";  // the headers are whole
        at = std::ftell(file);
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;  // no length
        unsigned char segment[7];  // length, then a frame header's first five bytes
        const size_t got = std::fread(segment, 1, sizeof segment, file);
        if (got < 2) return kCutShort;
        if (startsFrame(marker)) {
            if (got < sizeof segment) return kCutShort;
            const std::string reason = frameReason(segment + 2);
            if (!reason.empty()) return reason;
        }
        at += bigEndian(segment, 2);
        if (at > h.size) return kCutShort;
    }
}

bool bmpDepthRead(int depth)
{
    return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// The 14-byte file header, then the information header: its size, width, height,
// planes, bit depth and compression.
std::string bmpReason(const Headers& h)
{
    if (h.got < 18) return kCutShort;
    if (littleEndian(h.start + 14, 4) == 12) return notRead("an OS/2 BMP");
    if (h.got < 54) return kCutShort;
    const int32_t width = int32_t(littleEndian(h.start + 18, 4)), height = int32_t(littleEndian(h.start + 22, 4));
    const int depth = int(littleEndian(h.start + 28, 2));
    const uint32_t compression = littleEndian(h.start + 30, 4);
    if (compression == 1 || compression == 2) return notRead("a run-length-encoded BMP");
    if (compression == 3 && depth != 16) return notRead("a " + std::to_string(depth) + "-bit BMP with bit fields");
    if (compression > 3) return notRead("a BMP of compression type " + std::to_string(compression));
    if (height < 0) return notRead("a top-down BMP");
    if (!bmpDepthRead(depth)) return notRead("a " + std::to_string(depth) + "-bit BMP");
    return width > 0 ? tooLarge(uint64_t(width), uint64_t(height)) : "";
}

}  // namespace

std::string DecodeFailureReason(const char* path)
{
    Headers h;
    if (!readHeaders(path, h)) return "";
    if (h.size == 0) return "an empty file";
    bool endsInSignature = false;
    const Format found = formatOfBytes(h, endsInSignature), named = formatOfName(path);
    if (found == Format::None) return kNoPicture;
    if (named == Format::None) return "";  // the library refused the ending before reading
    if (found != named)
        return endsInSignature ? kNoPicture
                               : std::string("a ") + formatName(found) + " file, but its name's ending picks the " +
                                     formatName(named) + " reader";
    if (endsInSignature) return kCutShort;
    switch (found) {
    case Format::Png: return pngReason(h);
    case Format::Jpeg: return jpegReason(h);
    default: return bmpReason(h);
    }
}

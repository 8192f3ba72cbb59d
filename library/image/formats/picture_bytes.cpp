#include "image/formats/picture_bytes.h"

#include <cstring>

#include "image/formats/decode_limits.h"
#include "image/formats/zlib_extent.h"

namespace {

constexpr size_t kPiece = 64 << 10;

uint32_t bigEndian32(const uint8_t* b)
{
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

bool isRestart(int marker)
{
    return marker >= 0xD0 && marker <= 0xD7;
}

// Start-of-frame markers (not DHT, JPG or DAC, which share their range).
bool isFrame(int marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool isProgressiveFrame(int marker)
{
    return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
}

// The code of the next marker: bytes before it (which libjpeg skips too) and fill bytes
// are passed over. -1 at the end.
int nextMarker(ByteReader& in)
{
    int c = in.Next();
    while (c >= 0 && c != 0xFF) c = in.Next();
    while (c == 0xFF) c = in.Next();
    return c;
}

// Counts scan data up to the marker that ends it (restart markers and stuffed bytes are
// part of it); returns that marker's code, or -1 at the end.
int countScanData(ByteReader& in, int64_t& bytes)
{
    for (;;) {
        bytes += int64_t(in.SkipToMarkerByte());
        if (in.Next() < 0) return -1;
        int c = in.Next();
        while (c == 0xFF) c = in.Next();
        if (c < 0) return -1;
        if (c != 0 && !isRestart(c)) return c;
        bytes += 2;
    }
}

}  // namespace

ByteReader::ByteReader(const uint8_t* data, size_t size) : buffer_(data), filled_(data ? size : 0) {}

ByteReader::ByteReader(FILE* file) : file_(file)
{
    start_ = std::ftell(file);
    const int64_t left = StreamBytesLeft(file);
    left_ = left < 0 ? 0 : uint64_t(left);
    if (left < 0) start_ = -1;  // a stream that cannot seek is not read ahead
}

ByteReader::ByteReader(FILE* file, long offset) : file_(file)
{
    start_ = std::ftell(file);
    if (start_ < 0 || std::fseek(file, offset, SEEK_SET) != 0) {
        start_ = -1;  // nothing is read
        return;
    }
    const int64_t left = StreamBytesLeft(file);
    left_ = left < 0 ? 0 : uint64_t(left);
}

ByteReader::~ByteReader()
{
    if (file_ && start_ >= 0) std::fseek(file_, start_, SEEK_SET);
}

bool ByteReader::Refill()
{
    if (!file_ || left_ == 0) return false;
    before_ += filled_;
    own_.resize(kPiece);
    const size_t got = std::fread(own_.data(), 1, left_ < kPiece ? size_t(left_) : kPiece, file_);
    left_ = got == 0 ? 0 : left_ - got;
    buffer_ = own_.data();
    at_ = 0;
    filled_ = got;
    return got > 0;
}

bool ByteReader::Read(uint8_t* out, size_t count)
{
    while (count > 0) {
        if (at_ == filled_ && !Refill()) return false;
        const size_t n = count < filled_ - at_ ? count : filled_ - at_;
        std::memcpy(out, buffer_ + at_, n);
        at_ += n, out += n, count -= n;
    }
    return true;
}

uint64_t ByteReader::Skip(uint64_t count)
{
    const uint64_t buffered = filled_ - at_;
    if (count <= buffered) {
        at_ += size_t(count);
        return count;
    }
    at_ = filled_;
    uint64_t rest = count - buffered;
    if (rest > left_) rest = left_;
    // Seeks of at most 1 GiB, which any long holds.
    for (uint64_t done = 0; done < rest;) {
        const uint64_t step = rest - done < (uint64_t(1) << 30) ? rest - done : uint64_t(1) << 30;
        if (!file_ || std::fseek(file_, long(step), SEEK_CUR) != 0) {
            left_ = 0;
            before_ += done;
            return buffered + done;
        }
        done += step;
    }
    left_ -= rest;
    before_ += rest;
    return buffered + rest;
}

uint64_t ByteReader::SkipToMarkerByte()
{
    uint64_t skipped = 0;
    for (;;) {
        if (at_ == filled_ && !Refill()) return skipped;
        const void* found = std::memchr(buffer_ + at_, 0xFF, filled_ - at_);
        const size_t end = found ? size_t(static_cast<const uint8_t*>(found) - buffer_) : filled_;
        skipped += end - at_;
        at_ = end;
        if (found) return skipped;
    }
}

namespace {

// The payload of a PNG's IDAT chunks, from the first, as one run of bytes; it ends at the
// first chunk of another type after them, or where the file ends.
class PngImageData : public ByteSource {
public:
    explicit PngImageData(ByteReader& in) : in_(in)
    {
        while (nextChunk() && !imageData_) in_.Skip(uint64_t(left_) + 4);
    }

    int Next() override
    {
        while (left_ == 0) {
            if (!imageData_ || in_.Skip(4) < 4 || !nextChunk() || !imageData_) {
                imageData_ = false;
                return -1;
            }
        }
        --left_;
        return in_.Next();
    }

private:
    // Reads a chunk's length and type; false at IEND or where the chunks end.
    bool nextChunk()
    {
        uint8_t head[8];
        if (!in_.Read(head, sizeof head)) return false;
        const uint32_t length = bigEndian32(head);
        if (length > 0x7FFFFFFFu || std::memcmp(head + 4, "IEND", 4) == 0) return false;
        left_ = length;
        imageData_ = std::memcmp(head + 4, "IDAT", 4) == 0;
        return true;
    }

    ByteReader& in_;
    uint32_t left_ = 0;
    bool imageData_ = false;
};

}  // namespace

int64_t PngImageDataBytes(ByteReader& in, int64_t enough)
{
    PngImageData data(in);
    return ZlibStreamBytes(data, enough);
}

namespace {

// A scan's header after its length: the components, then Ss, Se and Ah/Al; false when
// the segment is too short for them.
bool readScanHeader(ByteReader& in, int64_t& length, JpegScan& scan)
{
    uint8_t field[4 * 2 + 3];
    if (length < 1 || !in.Read(field, 1)) return false;
    scan.components = field[0];
    const int64_t need = 1 + 2 * int64_t(scan.components) + 3;
    if (scan.components < 1 || scan.components > 4 || length < need || !in.Read(field, size_t(need - 1)))
        return false;
    for (int c = 0; c < scan.components; ++c) scan.componentIds[c] = field[2 * c];
    const uint8_t* band = field + 2 * scan.components;
    scan.ss = band[0], scan.se = band[1], scan.ah = band[2] >> 4;
    length -= need;
    return true;
}

}  // namespace

JpegScanPlan ReadJpegScanPlan(ByteReader& in)
{
    JpegScanPlan plan;
    if (in.Next() != 0xFF || in.Next() != 0xD8) return plan;
    bool progressive = false;
    int frameComponents = 0;
    int marker = nextMarker(in);
    while (marker >= 0 && marker != 0xD9) {
        if (marker == 0x01 || marker == 0xD8 || isRestart(marker)) {  // no length follows these
            marker = nextMarker(in);
            continue;
        }
        uint8_t field[6];
        if (!in.Read(field, 2)) break;
        int64_t length = (int64_t(field[0]) << 8 | field[1]) - 2;
        JpegScan scan;
        bool scanHeader = false;
        if (isFrame(marker) && length >= 6 && in.Read(field, 6)) {
            progressive = isProgressiveFrame(marker);
            frameComponents = field[5];
            length -= 6;
        } else if (marker == 0xDA) {
            scanHeader = readScanHeader(in, length, scan);
            if (!scanHeader) break;
        }
        if (length < 0 || in.Skip(uint64_t(length)) < uint64_t(length)) break;
        if (!scanHeader) {
            marker = nextMarker(in);
            continue;
        }
        scan.dataStart = int64_t(in.Position());
        marker = countScanData(in, scan.dataBytes);
        plan.scanBytes += scan.dataBytes;
        if (plan.scanCount++ <= kMaxJpegScans) plan.scans.push_back(scan);
        if (!progressive && scan.components == frameComponents) break;
    }
    return plan;
}

bool ReadWholeStream(FILE* file, std::vector<uint8_t>& bytes, int64_t limit)
{
    for (;;) {
        const size_t at = bytes.size();
        if (int64_t(at) > limit) return false;
        bytes.resize(at + kPiece);
        const size_t got = std::fread(bytes.data() + at, 1, kPiece, file);
        bytes.resize(at + got);
        if (got < kPiece) return !std::ferror(file) && int64_t(bytes.size()) <= limit;
    }
}

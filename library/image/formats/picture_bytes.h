// Which bytes of a picture file carry its pixels: the cost rules of decode_limits.h
// count these, so padding a decoder skips (text, profiles, comments, unknown chunks,
// anything after the picture) justifies nothing. A stream of unknown length is read
// into memory first, so that its bytes are known too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// Reads forward through memory, or through a stream from its position; the stream is put
// back where it was when the reader goes.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size);
    explicit ByteReader(FILE* file);
    // From `offset` bytes into the file (as ftell counts); the stream is put back where it
    // was when the reader goes.
    ByteReader(FILE* file, long offset);
    ~ByteReader();
    ByteReader(const ByteReader&) = delete;
    ByteReader& operator=(const ByteReader&) = delete;

    // The next byte, or -1 at the end.
    int Next()
    {
        if (at_ == filled_ && !Refill()) return -1;
        return buffer_[at_++];
    }
    // False when the data ends first.
    bool Read(uint8_t* out, size_t count);
    // Passes over up to count bytes; returns how many there were.
    uint64_t Skip(uint64_t count);
    // Passes over bytes up to the next 0xFF (which stays unread); returns how many.
    uint64_t SkipToMarkerByte();
    // Bytes passed since the reader's start.
    uint64_t Position() const { return before_ + at_; }

private:
    bool Refill();

    FILE* file_ = nullptr;
    long start_ = -1;
    uint64_t left_ = 0;    // stream bytes not yet in the buffer
    uint64_t before_ = 0;  // bytes passed before the buffer's first
    std::vector<uint8_t> own_;
    const uint8_t* buffer_ = nullptr;
    size_t at_ = 0, filled_ = 0;
};

// Bytes of image data in a PNG that its inflater reads, read from its first chunk (after
// the signature): the IDAT data up to the end of the zlib stream it carries, which ends
// at the first chunk of another type, or `enough` once that many are found.
int64_t PngImageDataBytes(ByteReader& in, int64_t enough);
// One scan of a JPEG as its header declares it: the components it covers (by their ids),
// its coefficient band and successive-approximation bit, and where its entropy-coded
// data lies (restart markers included, up to the marker that ends it).
struct JpegScan {
    uint8_t componentIds[4] = {};
    int components = 0;
    int ss = 0, se = 0, ah = 0;
    int64_t dataStart = 0, dataBytes = 0;  // from the reader's start
};

// The scans of a JPEG, read from its start marker before anything is decoded. A file of
// one scan lists that scan only: its decoder reads no other. Past kMaxJpegScans the rest
// are counted, not kept.
struct JpegScanPlan {
    std::vector<JpegScan> scans;
    int scanCount = 0;
    int64_t scanBytes = 0;  // the data of every scan
};
JpegScanPlan ReadJpegScanPlan(ByteReader& in);
// The rest of a stream, appended to bytes; false on a read error or past limit bytes.
bool ReadWholeStream(FILE* file, std::vector<uint8_t>& bytes, int64_t limit);

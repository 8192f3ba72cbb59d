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
// Bytes of entropy-coded scan data in a JPEG (restart markers included), read from its
// start marker. A file of one scan counts that scan only: its decoder reads no other.
int64_t JpegScanBytes(ByteReader& in);
// The rest of a stream, appended to bytes; false on a read error or past limit bytes.
bool ReadWholeStream(FILE* file, std::vector<uint8_t>& bytes, int64_t limit);

// Where a zlib stream ends, found from its structure without inflating it: the block
// headers, code tables and codes an inflater reads, but no output. Image data after the
// end of a PNG's stream is never inflated, so it justifies nothing.
#pragma once

#include <cstdint>

// Bytes handed over one at a time: the next, or -1 at the end.
class ByteSource {
public:
    virtual int Next() = 0;

protected:
    ~ByteSource() = default;
};

// The bytes of the zlib stream at the start of `in` (header, deflate blocks, checksum),
// or, once `enough` bytes have been passed, that many: the walk stops there. A stream
// that breaks off, or that an inflater would reject, counts the bytes up to that point.
int64_t ZlibStreamBytes(ByteSource& in, int64_t enough);

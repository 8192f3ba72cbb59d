/*
 * Walks a zlib stream bit by bit and counts the bytes it takes, producing no output.
 * ZlibStreamBytes checks the two header bytes, then passes each deflate block to the function for
 * its type; fixed and dynamic blocks supply different Code tables to the same passCodes. They all
 * share one BitReader, which holds the position and the count. Whatever ends the walk early is
 * thrown as Stop and caught in ZlibStreamBytes, where the reader is still alive to give its count.
 */
#include "image/formats/zlib_extent.h"

#include <cstring>

namespace {

constexpr int kMaxCodeBits = 15;
// The fixed code has 288 literal and length symbols, though passCodes refuses the last two.
constexpr int kLiteralCodes = 288, kDistanceCodes = 30;

// The walk could go no further: the data ended, the stream is malformed, or enough bytes
// have been passed.
struct Stop {};

// Bits of the stream, least significant first, as deflate packs them.
class BitReader {
public:
    BitReader(ByteSource& in, int64_t enough) : in_(in), enough_(enough) {}

    int Bit()
    {
        // A byte is fetched only when one of its bits is needed, so the count never runs ahead of
        // the walk; a partly used byte counts whole.
        if (left_ == 0) {
            byte_ = nextByte();
            left_ = 8;
        }
        const int bit = byte_ & 1;
        byte_ >>= 1;
        --left_;
        return bit;
    }
    int Bits(int count)
    {
        int value = 0;
        // The first bit read is the lowest: 1, 0, 1 gives 5. A count of 0 reads nothing and gives
        // 0.
        for (int i = 0; i < count; ++i) value |= Bit() << i;
        return value;
    }
    // Drops the bits left of the current byte.
    void Align() { left_ = 0; }
    int Byte()
    {
        Align();
        return nextByte();
    }
    void SkipBytes(int count)
    {
        Align();
        for (int i = 0; i < count; ++i) nextByte();
    }
    int64_t Passed() const { return passed_; }

private:
    int nextByte()
    {
        // Tested before the source is asked, so the count cannot pass the bound and no byte beyond
        // it is consumed.
        if (passed_ >= enough_) throw Stop();
        const int c = in_.Next();
        if (c < 0) throw Stop();
        ++passed_;
        return c;
    }

    ByteSource& in_;
    const int64_t enough_;
    int64_t passed_ = 0;
    int byte_ = 0, left_ = 0;
};

// A canonical Huffman code: how many codes of each length, and the symbols by code.
struct Code {
    uint16_t count[kMaxCodeBits + 1];
    uint16_t symbol[kLiteralCodes];

    // False for lengths that over-subscribe the code.
    bool Build(const uint8_t* lengths, int symbols)
    {
        std::memset(count, 0, sizeof count);
        for (int s = 0; s < symbols; ++s) ++count[lengths[s]];
        int left = 1;
        for (int len = 1; len <= kMaxCodeBits; ++len) {
            // Tracks the codes still free at this length. Three codes of length 1 give 2 - 3 = -1
            // and are refused. Codes left over are accepted here; Decode stops if the stream uses
            // one.
            left = 2 * left - count[len];
            if (left < 0) return false;
        }
        uint16_t offset[kMaxCodeBits + 1] = {};
        // Symbols are stored by length, then by value. Lengths 2, 1, 2 for symbols 0, 1, 2 give
        // offsets 0 and 1 for lengths 1 and 2, and the order 1, 0, 2.
        for (int len = 1; len < kMaxCodeBits; ++len) offset[len + 1] = uint16_t(offset[len] + count[len]);
        for (int s = 0; s < symbols; ++s)
            if (lengths[s] != 0) symbol[offset[lengths[s]]++] = uint16_t(s);
        return true;
    }

    // The next symbol; a bit pattern no code has stops the walk.
    int Decode(BitReader& bits) const
    {
        // Huffman codes arrive highest bit first, unlike the numbers Bits reads. At each length,
        // first is the lowest code and index the place of its symbol. With lengths 2, 1, 2, the
        // bits 1, 1 miss at length 1, then make code 3 against first 2 and index 1, which is
        // symbol[2] = 2.
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= kMaxCodeBits; ++len) {
            code |= bits.Bit();
            const int n = count[len];
            if (code - n < first) return symbol[index + (code - first)];
            index += n;
            first = (first + n) << 1;
            code <<= 1;
        }
        throw Stop();
    }
};

constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t kDistanceExtra[kDistanceCodes] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Passes over a block's codes up to its end code: literals, and lengths with their
// distances, whose extra bits are read and dropped.
void passCodes(BitReader& bits, const Code& literals, const Code& distances)
{
    for (;;) {
        const int symbol = literals.Decode(bits);
        if (symbol < 256) continue;
        if (symbol == 256) return;
        // The fixed code can yield 286 and 287, which would index past the end of kLengthExtra.
        if (symbol > 285) throw Stop();
        bits.Bits(kLengthExtra[symbol - 257]);
        const int distance = distances.Decode(bits);
        if (distance >= kDistanceCodes) throw Stop();
        bits.Bits(kDistanceExtra[distance]);
    }
}

void fixedBlock(BitReader& bits)
{
    // Built once, on first use, since these lengths are the same for every stream.
    static const struct Fixed {
        Code literals, distances;
        Fixed()
        {
            uint8_t lengths[kLiteralCodes];
            std::memset(lengths, 8, 144);
            std::memset(lengths + 144, 9, 112);
            std::memset(lengths + 256, 7, 24);
            std::memset(lengths + 280, 8, 8);
            literals.Build(lengths, kLiteralCodes);
            std::memset(lengths, 5, kDistanceCodes);
            distances.Build(lengths, kDistanceCodes);
        }
    } fixed;
    passCodes(bits, fixed.literals, fixed.distances);
}

// The code lengths of a dynamic block, themselves coded, then its codes.
void dynamicBlock(BitReader& bits)
{
    // Lengths are sent in this order, and those beyond lengthCount stay 0, meaning unused.
    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    const int literalCount = bits.Bits(5) + 257, distanceCount = bits.Bits(5) + 1, lengthCount = bits.Bits(4) + 4;
    // The fields could give up to 288 and 32; refusing the excess also keeps the fills below
    // inside the array.
    if (literalCount > 286 || distanceCount > kDistanceCodes) throw Stop();
    uint8_t lengths[kLiteralCodes + kDistanceCodes] = {};
    for (int i = 0; i < lengthCount; ++i) lengths[kOrder[i]] = uint8_t(bits.Bits(3));
    Code lengthCode;
    if (!lengthCode.Build(lengths, 19)) throw Stop();
    // The array held the code length code until now; it is reused for the block's own lengths.
    std::memset(lengths, 0, sizeof lengths);
    for (int at = 0; at < literalCount + distanceCount;) {
        const int symbol = lengthCode.Decode(bits);
        if (symbol < 16) {
            lengths[at++] = uint8_t(symbol);
            continue;
        }
        if (symbol == 16 && at == 0) throw Stop();
        const uint8_t value = symbol == 16 ? lengths[at - 1] : 0;
        // Symbol 16 repeats the previous length 3 to 6 times; 17 and 18 write runs of 3 to 10 and
        // 11 to 138 zeros.
        const int repeat = symbol == 16 ? 3 + bits.Bits(2) : symbol == 17 ? 3 + bits.Bits(3) : 11 + bits.Bits(7);
        // A run may cross from the literal lengths into the distance lengths, but not past their
        // total.
        if (at + repeat > literalCount + distanceCount) throw Stop();
        std::memset(lengths + at, value, size_t(repeat));
        at += repeat;
    }
    Code literals, distances;
    // Without a code for symbol 256 the block could never end.
    if (lengths[256] == 0 || !literals.Build(lengths, literalCount) ||
        !distances.Build(lengths + literalCount, distanceCount))
        throw Stop();
    passCodes(bits, literals, distances);
}

void storedBlock(BitReader& bits)
{
    const int length = bits.Byte() | bits.Byte() << 8;
    const int complement = bits.Byte() | bits.Byte() << 8;
    if ((length ^ 0xFFFF) != complement) throw Stop();
    bits.SkipBytes(length);
}

}  // namespace

int64_t ZlibStreamBytes(ByteSource& in, int64_t enough)
{
    BitReader bits(in, enough);
    try {
        const int method = bits.Byte(), flags = bits.Byte();
        // Needs the deflate method, a window size in range, a header divisible by 31 and no preset
        // dictionary. Bytes 0x78 0x9C make 30876 = 31 * 996 and pass.
        if ((method & 15) != 8 || (method >> 4) > 7 || (method << 8 | flags) % 31 != 0 || (flags & 0x20))
            throw Stop();
        for (bool last = false; !last;) {
            // The flag comes before the block's type, and the block it marks is still walked.
            last = bits.Bit() != 0;
            switch (bits.Bits(2)) {
            case 0: storedBlock(bits); break;
            case 1: fixedBlock(bits); break;
            case 2: dynamicBlock(bits); break;
            default: throw Stop();
            }
        }
        // Counted but not compared with anything, since there is no output to check.
        bits.SkipBytes(4);  // the checksum
    } catch (const Stop&) {
    }
    return bits.Passed();
}

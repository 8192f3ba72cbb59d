#include "image/formats/bmp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "image/formats/codecs.h"
#include "image/formats/decode_limits.h"
#include "image/formats/file_replacement.h"
#include "image/formats/picture_bytes.h"
#include "image/pixel_buffers.h"
#include "kit/pixel_layout.h"
#include "kit/pixel_moves.h"

namespace {

constexpr int kHeaderBytes = 54;
constexpr int kDefaultPelsPerMeter = 3780;
constexpr RGBApixel kWhite = {255, 255, 255, 0};

bool bigEndianHost()
{
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 0;
}

template <typename T>
void swapBytes(T& value)
{
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    std::memcpy(&value, bytes, sizeof(T));
}

template <typename T>
bool readField(T& field, FILE* file)
{
    return SafeFread(reinterpret_cast<char*>(&field), int(sizeof(T)), 1, file);
}

template <typename T>
bool writeField(T field, FILE* file)
{
    if (bigEndianHost()) swapBytes(field);
    return std::fwrite(&field, sizeof(T), 1, file) == 1;
}

bool supportedDepth(int depth)
{
    return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// Bytes of one file row at depths 1, 4, 8, 24 and 32, padded to a multiple of 4.
int64_t rowBytes(int width, int depth)
{
    const int64_t bits = int64_t(width) * depth;
    return ((bits + 7) / 8 + 3) / 4 * 4;
}

// Rows are moved in blocks, read or written in one call: pixels are stored by column,
// so visiting a block's rows column by column moves each column's piece as whole cache
// lines. Reading keeps its block and the pieces it fills within the processor's second
// cache; writing, whose pieces are read, gains from longer ones.
constexpr int kReadBlockRows = 16;
constexpr int kWriteBlockRows = 64;
constexpr size_t kWriteBlockBytes = size_t(8) << 20;

// Columns a 24-bit block converts at a time.
constexpr int kStripColumns = 64;

// The column pieces of the strip after the one from column left: the processor cannot
// foresee a walk across the columns.
void prefetchNextStrip(const uint8_t* columns, int columnStep, int left, int width, int rows)
{
    const int next = left + kStripColumns;
    if (next < width)
        PrefetchRows(columns + size_t(next) * size_t(columnStep), columnStep, std::min(kStripColumns, width - next),
                     4 * rows);
}

int readBlockRows(int height)
{
    return std::min(kReadBlockRows, height);
}

// Calls visit(file row, column, pixel) for every pixel of the block's rows; file row k
// of the block is picture row top - k.
template <typename Visit>
void forBlock(const BmpColumns& pixels, int width, uint8_t* block, size_t rowSize, int top, int rows, Visit visit)
{
    for (int i = 0; i < width; ++i) {
        RGBApixel* column = pixels[i];
        for (int k = 0; k < rows; ++k) visit(block + rowSize * size_t(k), i, column[top - k]);
    }
}

// Whether the pixel block and bufferBytes beside it fit in limit bytes. Both sides may be
// near 2^31, so their product is never formed.
bool pixelsFit(int64_t width, int64_t height, int64_t limit, int64_t bufferBytes = 0)
{
    if (width < 1 || height < 1 || bufferBytes > limit) return false;
    return height * int64_t(sizeof(RGBApixel)) <= (limit - bufferBytes) / width;
}

// Bytes a load of a picture of width x height at depth allocates: the pixel block, a
// block of file rows on their way, and the picture of pictureMode (-1: none) filled
// from it.
int64_t loadBytes(int64_t width, int64_t height, int depth, int pictureMode)
{
    const int64_t picture = pictureMode < 0 ? 0 : RowStep(pictureMode, width) * height;
    return width * height * int64_t(sizeof(RGBApixel)) + rowBytes(int(width), depth) * readBlockRows(int(height)) +
           picture;
}

// The sizes a header declares, checked before anything is allocated for them: the
// pixel ceiling, the pixels and the read buffer within the byte bound, pixel data that
// the file could hold a fair part of, and memory (loadBytes) that the bytes of its pixel
// array justify beyond the everyday floor. pixelBytes: the bytes from the start of the
// pixels to the file's end.
bool declaredSizeAcceptable(const BMIH& ih, int depth, int64_t fileBytes, int64_t pixelBytes, int pictureMode)
{
    const int64_t width = ih.biWidth, height = ih.biHeight;
    if (width < 1 || height < 1 || !PixelCountFits(width, height)) return false;
    const int64_t row = rowBytes(int(width), depth), buffer = row * readBlockRows(int(height));
    if (!pixelsFit(width, height, kMaxDecodedBytes, buffer)) return false;
    pixelBytes = std::max<int64_t>(0, std::min(pixelBytes, row * height));  // rows past the picture count nothing
    const auto bytes = [&](int64_t w, int64_t h) { return loadBytes(w, h, depth, pictureMode); };
    return row <= kMaxDeclaredBytesPerFileByte * fileBytes / height &&
           (EverydayLoad(width, height, bytes) ||
            CostJustified(bytes(width, height), pixelBytes, kBmpBytesPerFileByte));
}

// A stream of unknown length (a pipe) read into bytes and opened as a stream of its own,
// whose size is known; nullptr when it cannot be. bytes must outlive the stream.
FILE* wholeStream(FILE* file, std::vector<uint8_t>& bytes)
{
    if (!ReadWholeStream(file, bytes, kMaxDecodedBytes) || bytes.empty()) return nullptr;
#ifdef _WIN32
    FILE* copy = std::tmpfile();
    if (copy && (std::fwrite(bytes.data(), 1, bytes.size(), copy) != bytes.size() || std::fflush(copy) != 0 ||
                 std::fseek(copy, 0, SEEK_SET) != 0)) {
        std::fclose(copy);
        return nullptr;
    }
    return copy;
#else
    return fmemopen(bytes.data(), bytes.size(), "rb");
#endif
}

void skipBytes(FILE* file, int64_t count)
{
    if (count <= 0) return;
    if (count <= 0x7fffffff && std::fseek(file, long(count), SEEK_CUR) == 0) return;
    // Not seekable, or too far for one seek: read and discard in pieces.
    char scrap[4096];
    while (count > 0) {
        const size_t piece = size_t(count < int64_t(sizeof scrap) ? count : int64_t(sizeof scrap));
        if (std::fread(scrap, 1, piece, file) != piece) return;
        count -= int64_t(piece);
    }
}

}  // namespace

bool SafeFread(char* buffer, int size, int number, FILE* file)
{
    if (std::feof(file)) return false;
    if (size <= 0 || number <= 0) return number <= 0;
    return std::fread(buffer, size_t(size), size_t(number), file) == size_t(number);
}

int IntPow(int base, int exponent)
{
    int result = 1;
    for (int i = 0; i < exponent; ++i) result = int(unsigned(result) * unsigned(base));
    return result;
}

bool EasyBMPcheckDataSize()
{
    return sizeof(uint8_t) == 1 && sizeof(uint16_t) == 2 && sizeof(uint32_t) == 4;
}

BMFH::BMFH() : bfType(19778), bfSize(0), bfReserved1(0), bfReserved2(0), bfOffBits(0) {}

void BMFH::SwitchEndianess()
{
    swapBytes(bfType);
    swapBytes(bfSize);
    swapBytes(bfReserved1);
    swapBytes(bfReserved2);
    swapBytes(bfOffBits);
}

BMIH::BMIH()
    : biSize(0), biWidth(0), biHeight(0), biPlanes(1), biBitCount(0), biCompression(0), biSizeImage(0),
      biXPelsPerMeter(kDefaultPelsPerMeter), biYPelsPerMeter(kDefaultPelsPerMeter), biClrUsed(0), biClrImportant(0)
{
}

void BMIH::SwitchEndianess()
{
    swapBytes(biSize);
    swapBytes(biWidth);
    swapBytes(biHeight);
    swapBytes(biPlanes);
    swapBytes(biBitCount);
    swapBytes(biCompression);
    swapBytes(biSizeImage);
    swapBytes(biXPelsPerMeter);
    swapBytes(biYPelsPerMeter);
    swapBytes(biClrUsed);
    swapBytes(biClrImportant);
}

BMP::BMP()
{
    // The one pixel is defined (white): saving an empty picture writes it.
    if (!AllocatePixels(1, 1, true)) throw std::bad_alloc();
}

BMP::~BMP()
{
    FreePixels();
    delete[] Colors;
    delete[] MetaData1;
    delete[] MetaData2;
}

// The pixel block comes from the pictures' buffer pool unfilled: a photo's columns are
// as large as its picture, fresh pages cost a fault each, and every pixel is written
// before it is read (white here, or by the caller of a size for overwrite).
bool BMP::AllocatePixels(int width, int height, bool white)
{
    if (!pixelsFit(width, height, kMaxImageBytes)) return false;
    const size_t count = size_t(width) * size_t(height);
    auto* pixels = static_cast<RGBApixel*>(AllocatePixelsForOverwrite(count * sizeof(RGBApixel)));
    if (!pixels) return false;
    if (white) std::fill(pixels, pixels + count, kWhite);
    FreePixels();
    Pixels = BmpColumns(pixels, height);
    Width = width;
    Height = height;
    return true;
}

void BMP::FreePixels()
{
    if (Pixels) ::FreePixels(Pixels[0]);
    Pixels = BmpColumns();
}

bool BMP::SetSize(int width, int height)
{
    return AllocatePixels(width, height, true);
}

bool BMP::SetSizeForOverwrite(int width, int height)
{
    return AllocatePixels(width, height, false);
}

void BMP::WhitenRows(int first, int last)
{
    if (first > last) return;
    for (int i = 0; i < Width; ++i) std::fill(Pixels[i] + first, Pixels[i] + last + 1, kWhite);
}

bool BMP::SetBitDepth(int depth)
{
    if (!supportedDepth(depth)) return false;
    BitDepth = depth;
    delete[] Colors;
    Colors = nullptr;
    if (depth <= 8) {
        Colors = new RGBApixel[size_t(1) << depth];
        CreateStandardColorTable();
    }
    return true;
}

int BMP::TellNumberOfColors() const
{
    return BitDepth == 32 ? IntPow(2, 24) : IntPow(2, BitDepth);
}

RGBApixel BMP::GetColor(int index) const
{
    if (BitDepth > 8 || !Colors || index < 0 || index >= TellNumberOfColors()) return kWhite;
    return Colors[index];
}

bool BMP::SetColor(int index, RGBApixel colour)
{
    if (BitDepth > 8 || !Colors || index < 0 || index >= TellNumberOfColors()) return false;
    Colors[index] = colour;
    return true;
}

bool BMP::CreateStandardColorTable()
{
    if (BitDepth > 8 || !Colors) return false;
    auto set = [this](int i, int r, int g, int b) { Colors[i] = {uint8_t(b), uint8_t(g), uint8_t(r), 0}; };
    if (BitDepth == 1) {
        set(0, 0, 0, 0);
        set(1, 255, 255, 255);
        return true;
    }
    if (BitDepth == 4) {
        for (int i = 0; i < 8; ++i) set(i, 128 * (i & 1), 128 * ((i >> 1) & 1), 128 * ((i >> 2) & 1));
        set(8, 192, 192, 192);
        for (int i = 9; i < 16; ++i) {
            const int k = i - 8;
            set(i, 255 * (k & 1), 255 * ((k >> 1) & 1), 255 * ((k >> 2) & 1));
        }
        return true;
    }
    for (int i = 0; i < 256; ++i) set(i, 32 * (i % 8), 32 * ((i / 8) % 8), 64 * (i / 64));
    static const int kSystem[][4] = {
        {1, 128, 0, 0},       {2, 0, 128, 0},       {3, 128, 128, 0},   {4, 0, 0, 128},      {5, 128, 0, 128},
        {6, 0, 128, 128},     {7, 192, 192, 192},   {8, 192, 220, 192}, {9, 166, 202, 240},  {246, 255, 251, 240},
        {247, 160, 160, 164}, {248, 128, 128, 128}, {249, 255, 0, 0},   {250, 0, 255, 0},    {251, 255, 255, 0},
        {252, 0, 0, 255},     {253, 255, 0, 255},   {254, 0, 255, 255}, {255, 255, 255, 255}};
    for (const auto& e : kSystem) set(e[0], e[1], e[2], e[3]);
    return true;
}

unsigned char BMP::FindClosestColor(RGBApixel& colour) const
{
    const int n = TellNumberOfColors();
    int best = 999999, bestIndex = 0;
    for (int i = 0; i < n; ++i) {
        const RGBApixel c = GetColor(i);
        const int dr = int(c.Red) - colour.Red, dg = int(c.Green) - colour.Green, db = int(c.Blue) - colour.Blue;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < best) {
            best = distance;
            bestIndex = i;
        }
        if (distance == 0) break;
    }
    return static_cast<unsigned char>(bestIndex);
}

void BMP::Reset()
{
    SetSize(1, 1);
    SetBitDepth(1);
}

bool BMP::ReadFromFile(const char* path)
{
    if (!EasyBMPcheckDataSize()) return false;
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) {
        SetBitDepth(1);
        SetSize(1, 1);
        NoteCodecStatus(CodecStatus::kIo);
        return false;
    }
    const bool ok = ReadFromStream(file);
    std::fclose(file);
    return ok;
}

bool BMP::ReadHeaders(FILE* file, BMFH& fh, BMIH& ih, bool& isBmp)
{
    bool ok = readField(fh.bfType, file);
    if (bigEndianHost()) swapBytes(fh.bfType);
    isBmp = fh.bfType == 19778;
    if (!isBmp) return false;
    ok = readField(fh.bfSize, file) && ok;
    ok = readField(fh.bfReserved1, file) && ok;
    ok = readField(fh.bfReserved2, file) && ok;
    ok = readField(fh.bfOffBits, file) && ok;
    ok = readField(ih.biSize, file) && ok;
    ok = readField(ih.biWidth, file) && ok;
    ok = readField(ih.biHeight, file) && ok;
    ok = readField(ih.biPlanes, file) && ok;
    ok = readField(ih.biBitCount, file) && ok;
    ok = readField(ih.biCompression, file) && ok;
    ok = readField(ih.biSizeImage, file) && ok;
    ok = readField(ih.biXPelsPerMeter, file) && ok;
    ok = readField(ih.biYPelsPerMeter, file) && ok;
    ok = readField(ih.biClrUsed, file) && ok;
    ok = readField(ih.biClrImportant, file) && ok;
    if (bigEndianHost()) {
        swapBytes(fh.bfType);  // SwitchEndianess swaps it back
        fh.SwitchEndianess();
        ih.SwitchEndianess();
    }
    return ok;
}

bool BMP::ReadFromStream(FILE* file, int pictureMode)
{
    if (!EasyBMPcheckDataSize() || !file) return NoteCodecStatus(CodecStatus::kIo, false);
    const int64_t fileBytes = StreamBytesLeft(file);
    if (fileBytes < 0) {
        // A pipe: read whole first, so that the size of its pixel array is known.
        std::vector<uint8_t> bytes;
        FILE* whole = wholeStream(file, bytes);
        if (!whole) {
            const bool failed = std::ferror(file) || bytes.empty();
            return NoteCodecStatus(failed ? CodecStatus::kIo : CodecStatus::kTooLargeForItsBytes, false);
        }
        const bool ok = StreamBytesLeft(whole) >= 0 && ReadFromStream(whole, pictureMode);
        std::fclose(whole);
        return ok;
    }
    BMFH fh;
    BMIH ih;
    bool isBmp = true;
    const bool complete = ReadHeaders(file, fh, ih, isBmp);
    if (!isBmp) return NoteCodecStatus(CodecStatus::kCorrupt, false);  // not a BMP: the object stays as it was
    if (!complete) {
        Reset();
        return NoteCodecStatus(CodecStatus::kTruncated, false);
    }
    XPelsPerMeter = int(ih.biXPelsPerMeter);
    YPelsPerMeter = int(ih.biYPelsPerMeter);

    const int depth = ih.biBitCount;
    const uint32_t compression = ih.biCompression;
    // Run-length files, bit fields beside 16 bits, other depths, and rows stored top row
    // first (a negative height) are not read.
    if (compression == 1 || compression == 2 || compression > 3 || (compression == 3 && depth != 16) ||
        !supportedDepth(depth) || ih.biHeight < 0) {
        Reset();
        return NoteCodecStatus(CodecStatus::kUnsupportedLayout, false);
    }
    if (ih.biWidth < 1 || ih.biHeight < 1) {
        Reset();
        return NoteCodecStatus(CodecStatus::kCorrupt, false);
    }
    SetBitDepth(depth);
    // Rows the file supplies are written whole; ReadRows whitens the others. A 16-bit row
    // may end inside a word, so those pixels start white.
    const int64_t pixelBytes = fileBytes - std::max<int64_t>(fh.bfOffBits, kHeaderBytes);
    if (!declaredSizeAcceptable(ih, depth, fileBytes, pixelBytes, pictureMode)) {
        Reset();
        return NoteCodecStatus(CodecStatus::kTooLargeForItsBytes, false);
    }
    if (!AllocatePixels(ih.biWidth, ih.biHeight, depth == 16)) {
        Reset();
        return NoteCodecStatus(CodecStatus::kNoMemory, false);
    }
    NoteCodecStatus(CodecStatus::kOk);

    const int64_t offBits = fh.bfOffBits;
    int64_t skip = offBits - kHeaderBytes;
    if (depth <= 8) {
        skip = offBits - ReadColorTable(file, fh, ih) - 4 * (int64_t(1) << depth);
    } else if (depth == 16 && compression == 3) {
        skip -= 12;
    }
    if (depth == 16) return Read16bitRows(file, ih, skip);
    skipBytes(file, skip);
    return ReadRows(file);
}

int64_t BMP::ReadColorTable(FILE* file, const BMFH& fh, const BMIH& ih)
{
    // Longer info headers (108 and 124 bytes) end further on; the table follows the
    // header the file has, and never starts past the pixels.
    const int64_t offBits = fh.bfOffBits;
    int64_t start = kHeaderBytes;
    if (ih.biSize > 40) start = std::max<int64_t>(kHeaderBytes, std::min<int64_t>(14 + int64_t(ih.biSize), offBits));
    skipBytes(file, start - kHeaderBytes);
    const int entries = TellNumberOfColors();
    int64_t n = (offBits - start) / 4;
    if (n > entries) n = entries;
    for (int i = 0; i < n; ++i)
        if (!SafeFread(reinterpret_cast<char*>(&Colors[i]), 4, 1, file)) break;  // the rest keep standard colours
    for (int64_t i = n < 0 ? 0 : n; i < entries; ++i) Colors[i] = kWhite;
    return start;
}

bool BMP::ReadRows(FILE* file)
{
    const size_t r = size_t(rowBytes(Width, BitDepth));
    std::vector<unsigned char> block(r * size_t(readBlockRows(Height)));  // within the size check
    int top = Height - 1;
    for (; top >= 0; top -= kReadBlockRows) {
        // A block in one read; a row that arrives only in part is not used.
        const int wanted = std::min(kReadBlockRows, top + 1);
        const size_t got = std::feof(file) ? 0 : std::fread(block.data(), 1, r * size_t(wanted), file);
        const int rows = int(got / r);
        if (rows > 0) StoreRows(block.data(), r, top, rows);
        if (rows < wanted) {
            top -= rows;
            break;  // the file ends here
        }
    }
    WhitenRows(0, top);
    return true;
}

// File rows k = 0 .. rows - 1 of the block become picture rows top - k.
void BMP::StoreRows(uint8_t* block, size_t r, int top, int rows)
{
    const RGBApixel* table = Colors;
    uint8_t* columns = reinterpret_cast<uint8_t*>(Pixels[0] + (top - rows + 1));
    const int columnStep = int(sizeof(RGBApixel)) * Height;
    const uint8_t* lastRow = block + r * size_t(rows - 1);
    switch (BitDepth) {
    case 1:
        forBlock(Pixels, Width, block, r, top, rows,
                 [&](uint8_t* row, int i, RGBApixel& p) { p = table[(row[i / 8] >> (7 - i % 8)) & 1]; });
        break;
    case 4:
        forBlock(Pixels, Width, block, r, top, rows,
                 [&](uint8_t* row, int i, RGBApixel& p) { p = table[i % 2 ? row[i / 2] & 15 : row[i / 2] >> 4]; });
        break;
    case 8:
        forBlock(Pixels, Width, block, r, top, rows, [&](uint8_t* row, int i, RGBApixel& p) { p = table[row[i]]; });
        break;
    case 24: {
        // A strip of columns at a time, so that the columns' pieces stay in cache.
        const auto expandTranspose = VectorPixelMoves().expandTranspose;
        for (int left = 0; left < Width; left += kStripColumns) {
            const int columnsHere = std::min(kStripColumns, Width - left);
            prefetchNextStrip(columns, columnStep, left, Width, rows);
            expandTranspose(lastRow + 3 * size_t(left), -int(r), columns + size_t(left) * columnStep, columnStep,
                            columnsHere, rows, false, 0);
        }
        break;
    }
    default:  // 32 bits: the rows hold the pixels as they lie in memory
        ippiTranspose_8u_C4R(lastRow, -int(r), columns, columnStep, {Width, rows});
        break;
    }
}

bool BMP::Read16bitRows(FILE* file, const BMIH& ih, int64_t skip)
{
    uint16_t masks[3] = {0x7C00, 0x03E0, 0x001F};  // red, green, blue: five bits each
    if (ih.biCompression != 0) {
        for (uint16_t& mask : masks) {
            uint16_t high = 0;
            // The low 16 bits of each 32-bit mask; a missing mask keeps its default.
            if (readField(mask, file) && bigEndianHost()) swapBytes(mask);
            readField(high, file);
        }
    }
    skipBytes(file, skip);
    int shifts[3];
    for (int c = 0; c < 3; ++c) {
        shifts[c] = 0;
        while ((masks[c] >> shifts[c]) > 31) ++shifts[c];
    }
    const size_t words = size_t(Width), rowSize = 2 * words + (4 - (2 * words) % 4) % 4;
    std::vector<unsigned char> row(rowSize);
    for (int j = Height - 1; j >= 0; --j) {
        // Words past the end of the file are not read: their pixels stay white.
        const size_t got = std::feof(file) ? 0 : std::fread(row.data(), 1, rowSize, file);
        const size_t complete = std::min(words, got / 2);
        for (size_t i = 0; i < complete; ++i) {
            const unsigned w = unsigned(row[2 * i]) | unsigned(row[2 * i + 1]) << 8;
            RGBApixel& p = Pixels[i][j];
            p.Red = uint8_t(((w & masks[0]) >> shifts[0]) * 8);
            p.Green = uint8_t(((w & masks[1]) >> shifts[1]) * 8);
            p.Blue = uint8_t(((w & masks[2]) >> shifts[2]) * 8);
        }
        if (got < rowSize) break;
    }
    return true;
}

bool BMP::Read1bitRow(unsigned char* buffer, int bufferSize, int row)
{
    if (int64_t(Width) > 8 * int64_t(bufferSize)) return false;
    for (int i = 0; i < Width; ++i) Pixels[i][row] = GetColor((buffer[i / 8] >> (7 - i % 8)) & 1);
    return true;
}

bool BMP::Read4bitRow(unsigned char* buffer, int bufferSize, int row)
{
    if (int64_t(Width) > 2 * int64_t(bufferSize)) return false;
    for (int i = 0; i < Width; ++i) Pixels[i][row] = GetColor(i % 2 ? buffer[i / 2] & 15 : buffer[i / 2] >> 4);
    return true;
}

bool BMP::Read8bitRow(unsigned char* buffer, int bufferSize, int row)
{
    if (Width > bufferSize) return false;
    for (int i = 0; i < Width; ++i) Pixels[i][row] = GetColor(buffer[i]);
    return true;
}

bool BMP::Read24bitRow(unsigned char* buffer, int bufferSize, int row)
{
    if (3 * int64_t(Width) > bufferSize) return false;
    for (int i = 0; i < Width; ++i) {
        RGBApixel& p = Pixels[i][row];
        p.Blue = buffer[3 * i];
        p.Green = buffer[3 * i + 1];
        p.Red = buffer[3 * i + 2];
    }
    return true;
}

bool BMP::Read32bitRow(unsigned char* buffer, int bufferSize, int row)
{
    if (4 * int64_t(Width) > bufferSize) return false;
    for (int i = 0; i < Width; ++i) std::memcpy(&Pixels[i][row], buffer + 4 * size_t(i), 4);
    return true;
}

bool BMP::Write1bitRow(unsigned char* buffer, int bufferSize, int row)
{
    if (int64_t(Width) > 8 * int64_t(bufferSize)) return false;
    for (int k = 0; k < (Width + 7) / 8; ++k) {
        unsigned byte = 0;
        for (int bit = 0; bit < 8; ++bit) {
            const int i = 8 * k + bit;
            if (i < Width) byte |= unsigned(FindClosestColor(Pixels[i][row]) & 1) << (7 - bit);
        }
        buffer[k] = static_cast<unsigned char>(byte);
    }
    return true;
}

bool BMP::Write4bitRow(unsigned char* buffer, int bufferSize, int row)
{
    if (int64_t(Width) > 2 * int64_t(bufferSize)) return false;
    for (int k = 0; k < (Width + 1) / 2; ++k) {
        const unsigned high = FindClosestColor(Pixels[2 * k][row]) & 15;
        const unsigned low = 2 * k + 1 < Width ? FindClosestColor(Pixels[2 * k + 1][row]) & 15 : 0;
        buffer[k] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

bool BMP::Write8bitRow(unsigned char* buffer, int bufferSize, int row)
{
    if (Width > bufferSize) return false;
    for (int i = 0; i < Width; ++i) buffer[i] = FindClosestColor(Pixels[i][row]);
    return true;
}

bool BMP::Write24bitRow(unsigned char* buffer, int bufferSize, int row)
{
    if (3 * int64_t(Width) > bufferSize) return false;
    for (int i = 0; i < Width; ++i) {
        const RGBApixel& p = Pixels[i][row];
        buffer[3 * i] = p.Blue;
        buffer[3 * i + 1] = p.Green;
        buffer[3 * i + 2] = p.Red;
    }
    return true;
}

bool BMP::Write32bitRow(unsigned char* buffer, int bufferSize, int row)
{
    if (4 * int64_t(Width) > bufferSize) return false;
    for (int i = 0; i < Width; ++i) std::memcpy(buffer + 4 * size_t(i), &Pixels[i][row], 4);
    return true;
}

bool BMP::WriteToFile(const char* path)
{
    return WriteReplacing(path, [&](FILE* file) { return WriteToStream(file) ? 0 : -1; }) == 0;
}

bool BMP::WriteToStream(FILE* file)
{
    if (!EasyBMPcheckDataSize() || !file) return false;

    const double rowData = std::ceil(Width * double(BitDepth) * 0.125);
    const double fill = std::fmod(4.0 - std::fmod(rowData, 4.0), 4.0);
    const double pixelTotal = Height * (rowData + fill);
    const int64_t tableBytes = BitDepth <= 8 ? 4 * (int64_t(1) << BitDepth) : 0;
    const uint32_t offBits = BitDepth == 16 ? 66u : uint32_t(kHeaderBytes + tableBytes);
    const bool masked = BitDepth == 16;

    bool ok = writeField<uint16_t>(19778, file);
    ok = writeField(uint32_t(offBits + uint64_t(pixelTotal)), file) && ok;
    ok = writeField<uint16_t>(0, file) && ok;
    ok = writeField<uint16_t>(0, file) && ok;
    ok = writeField(offBits, file) && ok;
    ok = writeField<uint32_t>(40, file) && ok;
    ok = writeField<int32_t>(Width, file) && ok;
    ok = writeField<int32_t>(Height, file) && ok;
    ok = writeField<uint16_t>(1, file) && ok;
    ok = writeField<uint16_t>(uint16_t(BitDepth), file) && ok;
    ok = writeField<uint32_t>(masked ? 3 : 0, file) && ok;
    ok = writeField(uint32_t(uint64_t(pixelTotal)), file) && ok;
    ok = writeField<int32_t>(XPelsPerMeter ? XPelsPerMeter : kDefaultPelsPerMeter, file) && ok;
    ok = writeField<int32_t>(YPelsPerMeter ? YPelsPerMeter : kDefaultPelsPerMeter, file) && ok;
    ok = writeField<uint32_t>(0, file) && ok;
    ok = writeField<uint32_t>(0, file) && ok;

    if (ok && BitDepth <= 8) {
        if (!Colors) {
            Colors = new RGBApixel[size_t(1) << BitDepth];
            CreateStandardColorTable();
        }
        ok = std::fwrite(Colors, 4, size_t(1) << BitDepth, file) == size_t(1) << BitDepth;
    }
    if (ok) ok = masked ? Write16bitRows(file) : WriteRows(file);
    return ok;
}

bool BMP::WriteRows(FILE* file)
{
    const size_t r = size_t(rowBytes(Width, BitDepth));
    // Rows of very wide pictures go fewer at a time, so that the block stays small beside
    // the picture.
    const int blockRows = int(std::max<size_t>(1, std::min<size_t>(size_t(kWriteBlockRows), kWriteBlockBytes / r)));
    std::vector<unsigned char> block(r * size_t(std::min(blockRows, Height)));
    for (int top = Height - 1; top >= 0; top -= blockRows) {
        const int rows = std::min(blockRows, top + 1);
        LoadRows(block.data(), r, top, rows);
        if (std::fwrite(block.data(), 1, r * size_t(rows), file) != r * size_t(rows)) return false;
    }
    return true;
}

// Picture rows top - k become file rows k = 0 .. rows - 1 of the block, zero filled.
void BMP::LoadRows(uint8_t* block, size_t r, int top, int rows)
{
    const uint8_t* columns = reinterpret_cast<const uint8_t*>(Pixels[0] + (top - rows + 1));
    const int columnStep = int(sizeof(RGBApixel)) * Height;
    if (BitDepth < 8) {
        std::fill(block, block + r * size_t(rows), 0);  // clear bits to OR into
    } else {
        const size_t used = size_t(Width) * size_t(BitDepth / 8);
        for (int k = 0; k < rows; ++k) std::fill(block + r * size_t(k) + used, block + r * size_t(k + 1), 0);
    }
    switch (BitDepth) {
    case 1:
        forBlock(Pixels, Width, block, r, top, rows, [&](uint8_t* row, int i, RGBApixel& p) {
            row[i / 8] |= uint8_t((FindClosestColor(p) & 1) << (7 - i % 8));
        });
        break;
    case 4:
        forBlock(Pixels, Width, block, r, top, rows, [&](uint8_t* row, int i, RGBApixel& p) {
            row[i / 2] |= uint8_t((FindClosestColor(p) & 15) << (i % 2 ? 0 : 4));
        });
        break;
    case 8:
        forBlock(Pixels, Width, block, r, top, rows,
                 [&](uint8_t* row, int i, RGBApixel& p) { row[i] = FindClosestColor(p); });
        break;
    case 24: {
        // A strip of columns at a time; the fourth bytes are dropped.
        uint8_t* bottomRow = block + r * size_t(rows - 1);
        const auto transposePack = VectorPixelMoves().transposePack;
        for (int left = 0; left < Width; left += kStripColumns) {
            const int columnsHere = std::min(kStripColumns, Width - left);
            prefetchNextStrip(columns, columnStep, left, Width, rows);
            transposePack(columns + size_t(left) * columnStep, columnStep, bottomRow + 3 * size_t(left), -int(r),
                          rows, columnsHere, false);
        }
        break;
    }
    default: ippiTranspose_8u_C4R(columns, columnStep, block + r * size_t(rows - 1), -int(r), {rows, Width}); break;
    }
}

bool BMP::Write16bitRows(FILE* file)
{
    bool ok = writeField<uint32_t>(0xF800, file);
    ok = writeField<uint32_t>(0x07E0, file) && ok;
    ok = writeField<uint32_t>(0x001F, file) && ok;
    const size_t words = size_t(Width), rowSize = 2 * words + (4 - (2 * words) % 4) % 4;
    std::vector<unsigned char> row(rowSize, 0);
    for (int j = Height - 1; ok && j >= 0; --j) {
        for (size_t i = 0; i < words; ++i) {
            const RGBApixel& p = Pixels[i][j];
            const unsigned w = (p.Red / 8u) * 2048u + (p.Green / 4u) * 32u + p.Blue / 8u;
            row[2 * i] = uint8_t(w & 0xFF);
            row[2 * i + 1] = uint8_t(w >> 8);
        }
        ok = std::fwrite(row.data(), 1, rowSize, file) == rowSize;
    }
    return ok;
}

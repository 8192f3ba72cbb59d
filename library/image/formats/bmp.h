// Windows BMP files through an in-memory picture of four-byte pixels. Pixel (i, j) is
// column i from the left and row j from the top; in a file rows run bottom row first.
// Pixels are kept by column: Pixels[i] is column i, and the columns lie one after
// another in one block starting at Pixels[0] (Height pixels each), so a column's place
// is worked out, not stored (a picture 24 million pixels wide would need 192 MB of
// column pointers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct RGBApixel {
    uint8_t Blue;
    uint8_t Green;
    uint8_t Red;
    uint8_t Alpha;  // the fourth byte of a colour-table entry or a 32-bit pixel
};

// File header (14 bytes in a file).
class BMFH {
public:
    uint16_t bfType;  // "BM"
    uint32_t bfSize;
    uint16_t bfReserved1;
    uint16_t bfReserved2;
    uint32_t bfOffBits;

    BMFH();
    void display() {}
    void SwitchEndianess();
};

// Info header (40 bytes in a file).
class BMIH {
public:
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    uint32_t biXPelsPerMeter;
    uint32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;

    BMIH();
    void display() {}
    void SwitchEndianess();
};

// The columns of a BMP picture: column i starts i x height pixels into one block.
class BmpColumns {
public:
    BmpColumns() = default;
    BmpColumns(RGBApixel* block, int height) : block_(block), height_(size_t(height)) {}
    RGBApixel* operator[](size_t i) const { return block_ + i * height_; }
    explicit operator bool() const { return block_ != nullptr; }

private:
    RGBApixel* block_ = nullptr;
    size_t height_ = 0;
};

class BMP {
public:
    int BitDepth = 24;
    int Width = 0;
    int Height = 0;
    RGBApixel* Colors = nullptr;  // 2^BitDepth entries at depths 1, 4 and 8
    int XPelsPerMeter = 0;        // 0: not set (written as 3780)
    int YPelsPerMeter = 0;
    uint8_t* MetaData1 = nullptr;
    int SizeOfMetaData1 = 0;
    uint8_t* MetaData2 = nullptr;
    int SizeOfMetaData2 = 0;
    BmpColumns Pixels;  // Pixels[i][j]: column i, row j from the top

    // A 1 x 1 picture at 24 bits whose pixel is white.
    BMP();
    // A copy of depth, size, colour table and pixels; the resolution passes through
    // the dots-per-inch accessors of both objects.
    BMP(BMP& source);
    BMP& operator=(const BMP&) = delete;
    ~BMP();

    // False, changing nothing, for a side below 1 or a picture that cannot be held.
    // Otherwise every pixel becomes white with Alpha 0.
    bool SetSize(int width, int height);
    // As SetSize, but the pixels are left undefined: for a caller that writes every one.
    bool SetSizeForOverwrite(int width, int height);
    // False unless depth is 1, 4, 8, 16, 24 or 32. Depths 1, 4 and 8 get the standard
    // colour table; pixels do not change.
    bool SetBitDepth(int depth);
    int TellBitDepth() const { return BitDepth; }
    int TellWidth() const { return Width; }
    int TellHeight() const { return Height; }
    int TellNumberOfColors() const;
    RGBApixel GetColor(int index) const;
    bool SetColor(int index, RGBApixel colour);
    bool CreateStandardColorTable();
    unsigned char FindClosestColor(RGBApixel& colour) const;

    // False when the file is refused (see ReadFromStream) or cannot be opened.
    bool ReadFromFile(const char* path);
    // Reads a BMP from an open stream positioned at its first byte; the stream stays
    // open. A file that ends early is not an error: what it does not supply stays white.
    // pictureMode: the layout of a picture the caller fills from this one (its memory
    // counts toward what the file's size must justify), or -1.
    bool ReadFromStream(FILE* file, int pictureMode = -1);
    // False when the file cannot be created or a write fails; an existing file is
    // replaced only when the whole new one is written.
    bool WriteToFile(const char* path);
    // False when a write fails; the stream stays open.
    bool WriteToStream(FILE* file);

    bool Read1bitRow(unsigned char* buffer, int bufferSize, int row);
    bool Read4bitRow(unsigned char* buffer, int bufferSize, int row);
    bool Read8bitRow(unsigned char* buffer, int bufferSize, int row);
    bool Read24bitRow(unsigned char* buffer, int bufferSize, int row);
    bool Read32bitRow(unsigned char* buffer, int bufferSize, int row);
    bool Write1bitRow(unsigned char* buffer, int bufferSize, int row);
    bool Write4bitRow(unsigned char* buffer, int bufferSize, int row);
    bool Write8bitRow(unsigned char* buffer, int bufferSize, int row);
    bool Write24bitRow(unsigned char* buffer, int bufferSize, int row);
    bool Write32bitRow(unsigned char* buffer, int bufferSize, int row);

    // Operations the library itself does not use.
    RGBApixel GetPixel(int i, int j) const;
    bool SetPixel(int i, int j, RGBApixel colour);
    RGBApixel* operator()(int i, int j);
    void SetDPI(int horizontal, int vertical);
    int TellHorizontalDPI();
    int TellVerticalDPI();

private:
    void Reset();  // the state of a refused file: 1 x 1, depth 1
    bool ReadHeaders(FILE* file, BMFH& fileHeader, BMIH& infoHeader, bool& isBmp);
    // Reads the colour table; returns the file offset at which it starts.
    int64_t ReadColorTable(FILE* file, const BMFH& fileHeader, const BMIH& infoHeader);
    bool ReadRows(FILE* file);
    void StoreRows(uint8_t* block, size_t rowSize, int top, int rows);
    void WhitenRows(int first, int last);
    bool Read16bitRows(FILE* file, const BMIH& infoHeader, int64_t skip);
    bool WriteRows(FILE* file);
    void LoadRows(uint8_t* block, size_t rowSize, int top, int rows);
    bool Write16bitRows(FILE* file);
    bool AllocatePixels(int width, int height, bool white);
    void FreePixels();
};

bool SafeFread(char* buffer, int size, int number, FILE* file);
int IntPow(int base, int exponent);
bool EasyBMPcheckDataSize();

// Pixel and rectangle copies between pictures (indices clamped as in operator()).
void PixelToPixelCopy(BMP& from, int i, int j, BMP& to, int k, int l);
void PixelToPixelCopyTransparent(BMP& from, int i, int j, BMP& to, int k, int l, RGBApixel& transparent);
void RangedPixelToPixelCopy(BMP& from, int left, int right, int y1, int y2, BMP& to, int x, int y);
void RangedPixelToPixelCopyTransparent(BMP& from, int left, int right, int y1, int y2, BMP& to, int x, int y,
                                       RGBApixel& transparent);
bool CreateGrayscaleColorTable(BMP& picture);
// Mode 'P' percent, 'W' width, 'H' height, 'F' longer side (any case).
bool Rescale(BMP& picture, char mode, int value);

BMFH GetBMFH(const char* path);
BMIH GetBMIH(const char* path);
int GetBitmapColorDepth(const char* path);
void DisplayBitmapInfo(const char* path);
void SetEasyBMPwarningsOff();
void SetEasyBMPwarningsOn();
bool GetEasyBMPwarningState();

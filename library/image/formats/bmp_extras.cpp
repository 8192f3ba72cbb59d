// BMP operations the library itself does not call: pixel access, copies between
// pictures, resolution in dots per inch, grey tables, rescaling and header queries.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/formats/bmp.h"

namespace {

// Pixels per metre for one dot per inch. BMP headers store resolution per metre, so the DPI
// accessors multiply or divide by this.
constexpr double kInchesPerMetre = 39.37007874015748;
// One setting for the whole program, not one per picture; the three functions at the end read and
// change it.
bool warnings = true;

// Headers are read field by field because the structs may hold padding: BMFH takes 14 bytes in a
// file, but its 32-bit members are normally aligned in memory. When the read fails, the byte swap
// is skipped too.
template <typename T>
void readRaw(T& field, FILE* file)
{
    if (!SafeFread(reinterpret_cast<char*>(&field), int(sizeof(T)), 1, file)) return;
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    if (first == 0) {  // big-endian host: the file is little-endian
        unsigned char b[sizeof(T)];
        std::memcpy(b, &field, sizeof(T));
        std::reverse(b, b + sizeof(T));
        std::memcpy(&field, b, sizeof(T));
    }
}

// Blends the four old pixels around (x, y), each weighted by its nearness. With fx = 0.25 and fy =
// 0, neighbours 100 and 200 give 0.75 * 100 + 0.25 * 200 = 125. The result's Alpha is 0 whatever
// the sources hold.
RGBApixel bilinear(BMP& from, double x, double y)
{
    const int lastX = from.TellWidth() - 1, lastY = from.TellHeight() - 1;
    int ix = int(std::floor(x)), iy = int(std::floor(y));
    double fx = x - ix, fy = y - iy;
    if (ix >= lastX) ix = lastX, fx = 0;  // along the last column: linear in y only
    if (iy >= lastY) iy = lastY, fy = 0;
    // At the last column or row, ix + 1 or iy + 1 lies outside the picture; GetPixel clamps it
    // back, and its weight is 0 there.
    const RGBApixel p00 = from.GetPixel(ix, iy), p10 = from.GetPixel(ix + 1, iy);
    const RGBApixel p01 = from.GetPixel(ix, iy + 1), p11 = from.GetPixel(ix + 1, iy + 1);
    auto mix = [&](uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
        const double v = (1 - fx) * (1 - fy) * a + fx * (1 - fy) * b + (1 - fx) * fy * c + fx * fy * d;
        return uint8_t(std::clamp(v, 0.0, 255.0));  // truncated, as the format's tools do
    };
    return {mix(p00.Blue, p10.Blue, p01.Blue, p11.Blue), mix(p00.Green, p10.Green, p01.Green, p11.Green),
            mix(p00.Red, p10.Red, p01.Red, p11.Red), 0};
}

}  // namespace

// Delegating to BMP() first means the object counts as constructed, so the destructor still runs
// if the body throws.
BMP::BMP(BMP& source) : BMP()
{
    SetBitDepth(source.TellBitDepth());
    if (!SetSize(source.TellWidth(), source.TellHeight())) throw std::bad_alloc();
    // Replaces the standard table that SetBitDepth made with the source's own; without a table
    // Colors is null and the loop is skipped.
    for (int i = 0; Colors && i < TellNumberOfColors(); ++i) Colors[i] = source.GetColor(i);
    // One copy covers the whole picture because the columns are contiguous and both pictures now
    // have the same height.
    std::memcpy(Pixels[0], source.Pixels[0], sizeof(RGBApixel) * size_t(Width) * size_t(Height));
    SetDPI(source.TellHorizontalDPI(), source.TellVerticalDPI());
}

// Coordinates outside the picture read the nearest edge pixel. The clamp needs both sides to be at
// least 1, which SetSize ensures.
RGBApixel BMP::GetPixel(int i, int j) const
{
    return Pixels[std::clamp(i, 0, Width - 1)][std::clamp(j, 0, Height - 1)];
}

// Unlike operator(), refuses outside coordinates instead of moving them to the edge.
bool BMP::SetPixel(int i, int j, RGBApixel colour)
{
    if (i < 0 || i >= Width || j < 0 || j >= Height) return false;
    Pixels[i][j] = colour;
    return true;
}

// The pointer aims into the pixel block, so writing through it with outside coordinates changes an
// edge pixel. It must not be kept across a resize.
RGBApixel* BMP::operator()(int i, int j)
{
    return &Pixels[std::clamp(i, 0, Width - 1)][std::clamp(j, 0, Height - 1)];
}

void BMP::SetDPI(int horizontal, int vertical)
{
    // The conversion truncates: 96 dots per inch is stored as 3779.
    XPelsPerMeter = int(horizontal * kInchesPerMetre);
    YPelsPerMeter = int(vertical * kInchesPerMetre);
}

// An unset resolution becomes 3780, which reads as 96, and stays in the object. This write is why
// the accessor, and the source of the copy constructor, cannot be const.
int BMP::TellHorizontalDPI()
{
    if (!XPelsPerMeter) XPelsPerMeter = 3780;
    return int(XPelsPerMeter / kInchesPerMetre);
}

int BMP::TellVerticalDPI()
{
    if (!YPelsPerMeter) YPelsPerMeter = 3780;
    return int(YPelsPerMeter / kInchesPerMetre);
}

void PixelToPixelCopy(BMP& from, int i, int j, BMP& to, int k, int l)
{
    *to(k, l) = *from(i, j);
}

void PixelToPixelCopyTransparent(BMP& from, int i, int j, BMP& to, int k, int l, RGBApixel& transparent)
{
    const RGBApixel* p = from(i, j);
    // Alpha takes no part in the match; a matching pixel leaves the destination as it was.
    if (p->Red == transparent.Red && p->Green == transparent.Green && p->Blue == transparent.Blue) return;
    *to(k, l) = *p;
}

namespace {

template <typename Copy>
void rangedCopy(BMP& from, int left, int right, int y1, int y2, BMP& to, int x, int y, Copy copy)
{
    // The rows may come in either order, but left > right copies nothing. The 64-bit type keeps
    // the sums with x and y below from overflowing.
    int64_t top = std::min(y1, y2), bottom = std::max(y1, y2), l = left, r = right;
    // Clipping the source does not shift the target: with left = -2, column 0 lands at x.
    l = std::max<int64_t>(l, 0);
    top = std::max<int64_t>(top, 0);
    r = std::min<int64_t>(r, from.TellWidth() - 1);
    bottom = std::min<int64_t>(bottom, from.TellHeight() - 1);
    // Trims the range to the target's right edge: for x = 8, width 10 and columns 0 to 5, r
    // becomes 1, filling columns 8 and 9.
    if (x + (r - l) >= to.TellWidth()) r = l + (to.TellWidth() - 1 - int64_t(x));
    if (y + (bottom - top) >= to.TellHeight()) bottom = top + (to.TellHeight() - 1 - int64_t(y));
    for (int64_t i = l; i <= r; ++i)
        for (int64_t j = top; j <= bottom; ++j) copy(int(i), int(j), int(x + i - l), int(y + j - top));
}

}  // namespace

void RangedPixelToPixelCopy(BMP& from, int left, int right, int y1, int y2, BMP& to, int x, int y)
{
    rangedCopy(from, left, right, y1, y2, to, x, y,
               [&](int i, int j, int k, int l) { PixelToPixelCopy(from, i, j, to, k, l); });
}

void RangedPixelToPixelCopyTransparent(BMP& from, int left, int right, int y1, int y2, BMP& to, int x, int y,
                                       RGBApixel& transparent)
{
    rangedCopy(from, left, right, y1, y2, to, x, y,
               [&](int i, int j, int k, int l) { PixelToPixelCopyTransparent(from, i, j, to, k, l, transparent); });
}

bool CreateGrayscaleColorTable(BMP& picture)
{
    const int depth = picture.TellBitDepth();
    if (depth != 1 && depth != 4 && depth != 8) return false;
    const int colours = picture.TellNumberOfColors();
    // Spreads the greys evenly from 0 to 255: the step is 17 for 16 entries and 1 for 256.
    const int step = depth == 1 ? 255 : 255 / (colours - 1);
    for (int i = 0; i < colours; ++i) {
        const uint8_t v = uint8_t((i * step) % 256);
        picture.SetColor(i, {v, v, v, 0});
    }
    return true;
}

bool Rescale(BMP& picture, char mode, int value)
{
    const int w = picture.TellWidth(), h = picture.TellHeight();
    double nw, nh;
    switch (mode) {
    case 'P':
    case 'p': nw = w * (value / 100.0), nh = h * (value / 100.0); break;
    case 'W':
    case 'w': nw = value, nh = double(h) * value / w; break;
    case 'H':
    case 'h': nh = value, nw = double(w) * value / h; break;
    case 'F':
    case 'f':
        // The longer side becomes value and the other keeps the proportion: 200 x 100 with value
        // 50 gives 50 x 25. A square takes the else branch, with the same result either way.
        if (w > h)
            nw = value, nh = double(h) * value / w;
        else
            nh = value, nw = double(w) * value / h;
        break;
    default: return false;
    }
    // A side never drops below 1, even for a zero or negative value, and the upper bound keeps the
    // conversion to int defined.
    const int newW = int(std::clamp(std::floor(nw), 1.0, 2147483647.0));
    const int newH = int(std::clamp(std::floor(nh), 1.0, 2147483647.0));
    // The copy must come before SetSize, which discards the old pixels.
    BMP old(picture);
    if (!picture.SetSize(newW, newH)) return false;
    // Blended colours need not be in a colour table, so the picture leaves any indexed depth.
    picture.SetBitDepth(24);
    for (int i = 0; i < newW; ++i)
        for (int j = 0; j < newH; ++j) {
            // A one-pixel side samples the first old pixel (no division by zero).
            const double x = newW > 1 ? double(i) * (w - 1) / (newW - 1) : 0;
            // Maps the end rows onto the end rows: from 3 rows to 5, row 1 samples y = 0.5 and row
            // 4 samples y = 2.
            const double y = newH > 1 ? double(j) * (h - 1) / (newH - 1) : 0;
            picture.Pixels[i][j] = bilinear(old, x, y);
        }
    return true;
}

BMFH GetBMFH(const char* path)
{
    BMFH fh;
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) {
        // A zero type marks a file that could not be opened.
        fh.bfType = 0;
        return fh;
    }
    readRaw(fh.bfType, file);
    readRaw(fh.bfSize, file);
    readRaw(fh.bfReserved1, file);
    readRaw(fh.bfReserved2, file);
    readRaw(fh.bfOffBits, file);
    std::fclose(file);
    return fh;
}

BMIH GetBMIH(const char* path)
{
    BMIH ih;
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) return ih;
    // Skips the file header, whose size in a file is 14 bytes; the fields must then be read in
    // file order.
    std::fseek(file, 14, SEEK_SET);
    readRaw(ih.biSize, file);
    readRaw(ih.biWidth, file);
    readRaw(ih.biHeight, file);
    readRaw(ih.biPlanes, file);
    readRaw(ih.biBitCount, file);
    readRaw(ih.biCompression, file);
    readRaw(ih.biSizeImage, file);
    readRaw(ih.biXPelsPerMeter, file);
    readRaw(ih.biYPelsPerMeter, file);
    readRaw(ih.biClrUsed, file);
    readRaw(ih.biClrImportant, file);
    std::fclose(file);
    return ih;
}

int GetBitmapColorDepth(const char* path)
{
    return GetBMIH(path).biBitCount;
}

void DisplayBitmapInfo(const char* path)
{
    // Opened only to test the path; the two getters below each open the file again themselves.
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) return;
    std::fclose(file);
    GetBMFH(path).display();
    GetBMIH(path).display();
}

void SetEasyBMPwarningsOff()
{
    warnings = false;
}
void SetEasyBMPwarningsOn()
{
    warnings = true;
}
bool GetEasyBMPwarningState()
{
    return warnings;
}

// The library's picture: one pixel buffer in one of six layouts, stored bottom row
// first (buffer row 0 is the picture's bottom row). Coordinates taken from callers
// count x from the left column and y from the top row, inclusive.
#pragma once

#include <cstdint>

#include "kit/kit_types.h"

class BMP;

enum TIppiImageMode : int {
    timGray8u = 0,
    timRGB8u = 1,
    timRGBA8u = 2,  // alpha set to 255 on allocation
    timGray32f = 3,
    timRGB32f = 4,
    timRGBA32f = 5,
};

// Bytes of one pixel in the given mode (0 for an unknown mode).
int BytesPerPixel(int mode);
// Channels of one pixel in the given mode (0 for an unknown mode).
int ChannelCount(int mode);

// Bytes from one stored row to the next in a picture of this mode and width: rows carry
// at least 28 spare pixel slots and a multiple of 4 slots.
int64_t RowStep(int mode, int64_t width);

// The largest pixel buffer the library allocates, in bytes: offsets stay within int.
constexpr int64_t kMaxImageBytes = 0x7fffffff;

// True when AllocNew(width, height) in this mode would fit kMaxImageBytes.
bool ImageFits(int mode, int64_t width, int64_t height);

// The side a resize by factor gives a side of this length (rounded down after taking
// 2e-16 from the factor, or to nearest without roundDown); -1 when that is negative, not
// a number or beyond kMaxImageBytes, which the resize refuses. Lets a caller see before
// allocating whether a resized picture will fit.
int64_t ResizedLength(int64_t length, double factor, bool roundDown = true);

class TIppiImage {
public:
    unsigned char* Data = nullptr;
    float* FData = nullptr;  // the same buffer viewed as floats
    int Width = 0;
    int Height = 0;
    KitSize Size{0, 0};
    int Step = 0;
    int DataSize = 0;
    TIppiImageMode Mode = timGray8u;
    bool RoundDownOnResize = true;

    TIppiImage();
    explicit TIppiImage(TIppiImageMode mode);
    explicit TIppiImage(int mode) : TIppiImage(TIppiImageMode(mode)) {}
    TIppiImage(const TIppiImage&) = delete;
    TIppiImage& operator=(const TIppiImage&) = delete;
    TIppiImage(TIppiImage&& other) noexcept { Swap(other); }

    // BMP conversions (the in-memory BMP picture).
    virtual void LoadFromBitmap(BMP& bitmap);
    virtual void SaveToBitmap(BMP& bitmap);
    // Scales the whole picture by factor into dst (dst takes this image's mode).
    // interpolation: kitInterSuper or kitInterLanczos. False when dst could not be
    // allocated (a size beyond the library's limit, or no memory); dst is then empty.
    virtual bool Resize(TIppiImage& dst, double factor, int unused, int interpolation);
    // Rotates by angle degrees about the centre (a positive angle turns the upright
    // picture clockwise) into dst of this image's mode and size.
    virtual bool Rotate(TIppiImage& dst, double angle);
    virtual bool RotateCenter(TIppiImage& dst, double angle, double xCenter, double yCenter);
    // Copies the inclusive rectangle into dst; parts outside the picture become 0 (or,
    // for the replicating copy, repeat the nearest copied pixel). keepDst: dst already
    // has the rectangle's size and this mode and is written in place.
    virtual bool CopyTo(TIppiImage& dst, int x1, int y1, int x2, int y2, bool keepDst);
    virtual bool CopyToReplicateBorder(TIppiImage& dst, int x1, int y1, int x2, int y2, bool keepDst);
    virtual ~TIppiImage();

    bool CopyTo(TIppiImage& dst, int x1, int y1, int x2, int y2) { return CopyTo(dst, x1, y1, x2, y2, false); }
    // Kept for callers of the old form: this is the zero-filling copy.
    bool CopyToReplicateBorder(TIppiImage& dst, int x1, int y1, int x2, int y2)
    {
        return CopyTo(dst, x1, y1, x2, y2, false);
    }
    // Supersampling below 1.0 (and for NaN), Lanczos otherwise.
    bool Resize(TIppiImage& dst, double factor);
    // Resize of the inclusive rectangle of an 8-bit picture: the pixels Resize gives for a
    // copy of the rectangle, without the copy. False, dst untouched, for a rectangle not
    // inside the picture or a float picture (whose copies are zero); else as Resize.
    bool ResizeRegion(TIppiImage& dst, double factor, int x1, int y1, int x2, int y2);
    // The grey copy (CopyFrom into mode timGray8u) resized as above, into dst of mode
    // timGray8u, without making the full-size grey copy: the same pixels.
    bool ResizeToGrey(TIppiImage& dst, double factor);
    // ResizeToGrey of a copy of the inclusive rectangle, without the copy; false, dst
    // untouched, where ResizeRegion is.
    bool ResizeRegionToGrey(TIppiImage& dst, double factor, int x1, int y1, int x2, int y2);

    // A new zero-filled buffer for the current mode; false (and an empty image) when the
    // size is negative, beyond kMaxImageBytes, or memory runs out.
    bool AllocNew(int width, int height);
    // As AllocNew, but only the bytes that pad each row are zeroed (and alpha set in mode
    // timRGBA8u): for a caller that writes every pixel, so that a reused buffer is not
    // cleared in vain. The padding stays zero for callers that are lent the rows.
    bool AllocNewForOverwrite(int width, int height);
    // As AllocNewForOverwrite, but nothing is written, not the padding, not alpha: for a
    // decoder that writes each row whole as it goes (CompleteRow), so that a decode that
    // stops early never touches the pages of the rows it did not reach.
    bool AllocNewForRows(int width, int height);
    // Zeroes the padding of picture row y (from the top) and, in mode timRGBA8u, sets its
    // alpha to 255.
    void CompleteRow(int y);
    void FreeImage();
    // Empties the picture: no buffer, width and height 0.
    void Clear();
    bool Assign(TIppiImage& src);
    bool CopyFrom(TIppiImage& src);
    // Exchanges buffers and geometry with other (modes included).
    void Swap(TIppiImage& other);

    // Pointer to the first byte of picture row y (counted from the top).
    unsigned char* RowFromTop(int y) const { return Data + ptrdiff_t(Height - 1 - y) * Step; }

    // JPEG and PNG files and memory (0 on success, negative codes of the codecs).
    int LoadFromJpegFile(char* path);
    int LoadFromJpegBuffer(unsigned char* data, unsigned int length);
    int SaveToJpegFile(char* path, int paramsId);
    int LoadFromPngFile(char* path);
    int LoadFromPngBuffer(unsigned char* data, unsigned int length);
    int SaveToPngFile(char* path);

    // BMP files (0 on success, -1 on failure).
    int LoadFromFile(char* path);
    int SaveToFile(char* path);

    // Colour matching and compositing.
    void AddAlpha(TIppiImage& alpha);
    void PutOver(TIppiImage& under, TIppiImage& dst, int x, int y);
    int AdjustLevelsWithAlpha(TIppiImage& ref);
    static void AdjustLevelsWithAlphaSingleChannel(TIppiImage& ref, TIppiImage& img, int channel, float unusedValue,
                                                   TIppiImage& refSmall, TIppiImage& imgSmall, TIppiImage& refLarge,
                                                   TIppiImage& imgLarge);
    static void AdjustLevelsSingleChannel(TIppiImage& ref, TIppiImage& img, int channel);
    void AdjustLevelsWith(TIppiImage& ref);
    void AdjustLevelsSingleChannelTest(TIppiImage& ref, int channel);

private:
    bool Allocate(int width, int height, bool zeroed);
    static bool AllocResized(TIppiImage& dst, KitSize from, double factor, TIppiImageMode mode);
    // Scales the size.width x size.height pixels whose bottom stored row starts at first
    // (rows Step apart) into dst, in this image's mode.
    bool ResizePixels(const unsigned char* first, KitSize size, TIppiImage& dst, double factor,
                      int interpolation) const;
    // The same of an RGB or RGBA picture, turned grey.
    bool ResizePixelsToGrey(const unsigned char* first, KitSize size, TIppiImage& dst, double factor) const;
    // An 8-bit picture with pixels that holds the inclusive rectangle, and where its bottom
    // stored row starts.
    bool HoldsRegion(int x1, int y1, int x2, int y2) const;
    const unsigned char* RegionPixels(int x1, int y2) const;
    bool CopyRegion(TIppiImage& dst, int x1, int y1, int x2, int y2, bool keepDst, bool replicate);
    bool RotateStored(TIppiImage& dst, double angle, double xCenter, double storedRowCenter);
};

void ApplyGaussianBlurAC4R(TIppiImage& src, TIppiImage& dst, float sigma);
void ConvertImageToFloat(TIppiImage&, TIppiImage* const*);

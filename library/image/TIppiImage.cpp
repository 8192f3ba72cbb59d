/*
 * Holds pictures whose rows lie bottom first in memory and allocates, copies, converts, resizes
 * and rotates them through the kit's ippi functions. Callers give rectangles with y counted from
 * the top, and CopyRegion, RegionPixels and RotateCenter turn that into stored rows. New buffers
 * come from Allocate, which frees the old pixels first. A call whose dst is its own source
 * therefore builds the result in a temporary and swaps it in, returns early or refuses. A true
 * result can also mean an empty or blank dst.
 */
#include "image/TIppiImage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "image/pixel_buffers.h"
#include "kit/copy.h"
#include "kit/resize.h"
#include "kit/rotate.h"

// The table is indexed by mode, 8-bit modes first and then the float ones; an unknown mode gives
// 0, which Allocate rejects.
int BytesPerPixel(int mode)
{
    static const int bytes[] = {1, 3, 4, 4, 12, 16};
    return mode >= 0 && mode <= 5 ? bytes[mode] : 0;
}

int ChannelCount(int mode)
{
    static const int channels[] = {1, 3, 4, 1, 3, 4};
    return mode >= 0 && mode <= 5 ? channels[mode] : 0;
}

// Rounds up to a multiple of 4 pixels that leaves 28 to 31 pixels of padding: 100 RGB pixels give
// 4 * (131 / 4) = 128 pixels, so 384 bytes for 300 used.
int64_t RowStep(int mode, int64_t width)
{
    return 4 * ((width + 31) / 4) * BytesPerPixel(mode);
}

bool ImageFits(int mode, int64_t width, int64_t height)
{
    if (width < 0 || height < 0 || width > kMaxImageBytes || height > kMaxImageBytes) return false;
    const int64_t step = RowStep(mode, width);
    // Dividing the limit by height avoids forming step * height, and height 0 is let through
    // before the division.
    return step <= kMaxImageBytes && (height == 0 || step <= kMaxImageBytes / height);
}

int64_t ResizedLength(int64_t length, double factor, bool roundDown)
{
    // The 2e-16 makes a whole-number product lose one pixel; callers that need an exact
    // size add 0.4 before dividing.
    const double side = roundDown ? std::floor(double(length) * (factor - 2e-16)) : std::nearbyint(length * factor);
    return side >= 0 && side <= kMaxImageBytes ? int64_t(side) : -1;
}

TIppiImage::TIppiImage() = default;

TIppiImage::TIppiImage(TIppiImageMode mode) : Mode(mode) {}

TIppiImage::~TIppiImage()
{
    FreeImage();
}

bool TIppiImage::AllocNew(int width, int height)
{
    return Allocate(width, height, true);
}

// Colour values are undefined until the caller writes them; only the row padding and, in
// timRGBA8u, the alpha are set.
bool TIppiImage::AllocNewForOverwrite(int width, int height)
{
    if (!Allocate(width, height, false)) return false;
    for (int y = 0; y < height; ++y) CompleteRow(y);
    return true;
}

// Padding and alpha stay unset until the caller runs CompleteRow on each row.
bool TIppiImage::AllocNewForRows(int width, int height)
{
    return Allocate(width, height, false);
}

// Alpha becomes 255 whatever was there before, so other alpha values must be written after this
// call.
void TIppiImage::CompleteRow(int y)
{
    uint8_t* row = RowFromTop(y);
    const size_t used = size_t(Width) * size_t(BytesPerPixel(Mode));
    std::memset(row + used, 0, size_t(Step) - used);
    if (Mode == timRGBA8u) ippiSet_8u_C4CR(255, row, Step, {Width, 1}, 3);
}

// The old pixels are freed first, so a failed call leaves an empty picture, not the former one.
bool TIppiImage::Allocate(int width, int height, bool zeroed)
{
    FreeImage();
    if (!ImageFits(Mode, width, height) || BytesPerPixel(Mode) == 0) {
        Clear();
        return false;
    }
    const int step = int(RowStep(Mode, width));
    // A picture of height 0 still asks for one byte, so a null buffer means failure only.
    const size_t bytes = size_t(step) * size_t(height) + (height == 0 ? 1 : 0);
    void* buffer = zeroed ? AllocatePixels(bytes) : AllocatePixelsForOverwrite(bytes);
    if (!buffer) {
        Clear();
        return false;
    }
    Width = Size.width = width;
    Height = Size.height = height;
    Step = step;
    DataSize = step * height;
    Data = static_cast<unsigned char*>(buffer);
    FData = static_cast<float*>(buffer);
    if (zeroed && Mode == timRGBA8u) ippiSet_8u_C4CR(255, Data, Step, Size, 3);
    return true;
}

// Width, Height and Step keep their values, which is why other methods test Data before reading
// pixels; Clear resets them as well.
void TIppiImage::FreeImage()
{
    FreePixels(Data);
    Data = nullptr;
    FData = nullptr;
}

void TIppiImage::Clear()
{
    FreeImage();
    Width = Height = 0;
    Size = {0, 0};
    Step = DataSize = 0;
}

// Exchanges ownership without touching pixels, so a result built in a temporary replaces this
// picture and the temporary's destructor frees the old buffer.
void TIppiImage::Swap(TIppiImage& other)
{
    std::swap(Data, other.Data);
    std::swap(FData, other.FData);
    std::swap(Width, other.Width);
    std::swap(Height, other.Height);
    std::swap(Size, other.Size);
    std::swap(Step, other.Step);
    std::swap(DataSize, other.DataSize);
    std::swap(Mode, other.Mode);
    std::swap(RoundDownOnResize, other.RoundDownOnResize);
}

bool TIppiImage::CopyTo(TIppiImage& dst, int x1, int y1, int x2, int y2, bool keepDst)
{
    return CopyRegion(dst, x1, y1, x2, y2, keepDst, false);
}

bool TIppiImage::CopyToReplicateBorder(TIppiImage& dst, int x1, int y1, int x2, int y2, bool keepDst)
{
    return CopyRegion(dst, x1, y1, x2, y2, keepDst, true);
}

// The corners are inclusive and may lie outside the picture; replicate chooses whether the part
// outside repeats the edge pixels or is 0. With keepDst, dst must already have the mode and size
// of the rectangle.
bool TIppiImage::CopyRegion(TIppiImage& dst, int x1, int y1, int x2, int y2, bool keepDst, bool replicate)
{
    if (&dst == this) {  // the source must outlive the destination's reallocation
        TIppiImage copy(Mode);
        if (!CopyRegion(copy, x1, y1, x2, y2, false, replicate)) return false;
        if (keepDst && (copy.Width != Width || copy.Height != Height)) return false;
        Swap(copy);
        return true;
    }
    const int64_t outW = int64_t(x2) - x1 + 1, outH = int64_t(y2) - y1 + 1;
    if (!keepDst) {
        dst.FreeImage();
        dst.Mode = Mode;
        if (outW <= 0 || outH <= 0) {  // an inverted rectangle leaves dst empty
            dst.Clear();
            return true;
        }
        if (outW > kMaxImageBytes || outH > kMaxImageBytes || !dst.AllocNew(int(outW), int(outH))) return false;
    } else if (dst.Mode != Mode || dst.Width != outW || dst.Height != outH || !dst.Data) {
        return false;
    }
    // Float or empty sources end here with true and no pixels copied, so Assign copies float data
    // itself.
    if (Mode > timRGBA8u || !Data || Width <= 0 || Height <= 0) return true;

    // Geometry in 64 bits: rectangles may reach far outside the picture.
    const int64_t W = Width, H = Height;
    // For a 10 x 8 picture and the rectangle (-2, -1)-(4, 9), dst is 7 x 11: left = 2 and copiedW
    // = 5, lowestRow = 7, storedRow = 0, bottom = 2 and copiedH = 8, which leaves one border row
    // above the picture.
    const int64_t left = x1 < 0 ? -int64_t(x1) : 0;
    const int64_t firstCol = std::max<int64_t>(x1, 0);
    const int64_t copiedW = x2 < W ? dst.Size.width - left : W - firstCol;
    const int64_t lowestRow = std::min<int64_t>(y2, H - 1);
    const int64_t storedRow = H - 1 - lowestRow;
    const int64_t bottom = y2 >= H ? int64_t(y2) - (H - 1) : 0;
    const int64_t copiedH = y2 >= H ? H - std::max<int64_t>(y1, 0) : dst.Size.height - (y1 < 0 ? -int64_t(y1) : 0);
    // A rectangle that misses the picture is no error: a fresh dst stays cleared and a kept one
    // unchanged.
    if (copiedW <= 0 || copiedH <= 0 || firstCol >= W || storedRow >= H) return true;
    const KitSize part{int(std::min(copiedW, W - firstCol)), int(std::min(copiedH, H - storedRow))};
    // The bottom border is passed as the top one because the lowest picture row comes first in
    // memory.
    const int top = int(bottom), leftBorder = int(left);  // both below dst's size once something is copied
    const int bpp = BytesPerPixel(Mode);
    const uint8_t* from = Data + ptrdiff_t(storedRow) * Step + size_t(firstCol) * bpp;
    static const uint8_t zero[4] = {0, 0, 0, 0};
    switch (Mode) {
    case timGray8u:
        replicate ? ippiCopyReplicateBorder_8u_C1R(from, Step, part, dst.Data, dst.Step, dst.Size, top, leftBorder)
                  : ippiCopyConstBorder_8u_C1R(from, Step, part, dst.Data, dst.Step, dst.Size, top, leftBorder, 0);
        break;
    case timRGB8u:
        replicate
            ? ippiCopyReplicateBorder_8u_C3R(from, Step, part, dst.Data, dst.Step, dst.Size, top, leftBorder)
            : ippiCopyConstBorder_8u_C3R(from, Step, part, dst.Data, dst.Step, dst.Size, top, leftBorder, zero);
        break;
    default:
        replicate
            ? ippiCopyReplicateBorder_8u_C4R(from, Step, part, dst.Data, dst.Step, dst.Size, top, leftBorder)
            : ippiCopyConstBorder_8u_C4R(from, Step, part, dst.Data, dst.Step, dst.Size, top, leftBorder, zero);
        break;
    }
    return true;
}

bool TIppiImage::Assign(TIppiImage& src)
{
    if (&src == this) return true;
    FreeImage();
    Mode = src.Mode;
    if (!AllocNew(src.Width, src.Height)) return false;
    if (Mode > timRGBA8u) {  // float pictures are copied row by row
        // Equal mode and size give an equal step, so one copy of DataSize bytes fits, padding
        // included.
        if (src.Data) std::memcpy(Data, src.Data, size_t(DataSize));
        return true;
    }
    return src.CopyTo(*this, 0, 0, Width - 1, Height - 1, true);
}

// Unlike Assign, this keeps its own Mode and converts into it; a pair of modes with no branch
// below leaves the picture as AllocNew made it and returns true.
bool TIppiImage::CopyFrom(TIppiImage& src)
{
    if (&src == this) return true;
    FreeImage();
    if (!AllocNew(src.Width, src.Height)) return false;
    if (!src.Data || Width == 0 || Height == 0) return true;
    if (Mode == src.Mode) return src.CopyTo(*this, 0, 0, Width - 1, Height - 1, true);
    if (Mode == timGray8u && src.Mode == timRGB8u)
        ippiRGBToGray_8u_C3C1R(src.Data, src.Step, Data, Step, Size);
    else if (Mode == timGray8u && src.Mode == timRGBA8u)
        ippiRGBToGray_8u_AC4C1R(src.Data, src.Step, Data, Step, Size);
    else if (Mode == timGray32f && src.Mode == timGray8u)
        ippiConvert_8u32f_C1R(src.Data, src.Step, FData, Step, Size);
    else if (Mode == timRGB32f && src.Mode == timRGB8u)
        ippiConvert_8u32f_C3R(src.Data, src.Step, FData, Step, Size);
    else if (Mode == timRGBA32f && src.Mode == timRGBA8u)
        ippiConvert_8u32f_C4R(src.Data, src.Step, FData, Step, Size);
    return true;
}

namespace {

// Shrinking averages the pixels each output pixel covers; enlarging interpolates.
int interpolationFor(double factor)
{
    // Factor 1.0 counts as enlarging; NaN takes the first choice, and ResizedLength refuses it
    // afterwards.
    return factor < 1.0 || std::isnan(factor) ? kitInterSuper : kitInterLanczos;
}

}  // namespace

bool TIppiImage::Resize(TIppiImage& dst, double factor)
{
    return Resize(dst, factor, 0, interpolationFor(factor));
}

bool TIppiImage::Resize(TIppiImage& dst, double factor, int, int interpolation)
{
    // AllocResized frees dst before the source is read, so scaling in place needs a temporary; on
    // failure this picture stays as it was.
    if (&dst == this) {
        TIppiImage scaled(Mode);
        if (!Resize(scaled, factor, 0, interpolation)) return false;
        Swap(scaled);
        return true;
    }
    return ResizePixels(Data, Size, dst, factor, interpolation);
}

bool TIppiImage::ResizeRegion(TIppiImage& dst, double factor, int x1, int y1, int x2, int y2)
{
    // The source pointer would name freed memory if dst were this picture, so that case is
    // refused; unlike in CopyTo, the rectangle must lie wholly inside.
    if (&dst == this || !HoldsRegion(x1, y1, x2, y2)) return false;
    const int interpolation = interpolationFor(factor);
    return ResizePixels(RegionPixels(x1, y2), {x2 - x1 + 1, y2 - y1 + 1}, dst, factor, interpolation);
}

bool TIppiImage::ResizeRegionToGrey(TIppiImage& dst, double factor, int x1, int y1, int x2, int y2)
{
    if (Mode == timGray8u) return ResizeRegion(dst, factor, x1, y1, x2, y2);
    if (&dst == this || !HoldsRegion(x1, y1, x2, y2)) return false;
    return ResizePixelsToGrey(RegionPixels(x1, y2), {x2 - x1 + 1, y2 - y1 + 1}, dst, factor);
}

bool TIppiImage::HoldsRegion(int x1, int y1, int x2, int y2) const
{
    return Data && Mode <= timRGBA8u && x1 >= 0 && y1 >= 0 && x2 >= x1 && y2 >= y1 && x2 < Width && y2 < Height;
}

const unsigned char* TIppiImage::RegionPixels(int x1, int y2) const
{
    // The rectangle's bottom row comes first in memory: with Height 100, rows 20 to 59 are stored
    // rows 40 to 79, so the start is 100 - 1 - 59 = 40.
    return Data + ptrdiff_t(Height - 1 - y2) * Step + ptrdiff_t(x1) * BytesPerPixel(Mode);
}

bool TIppiImage::ResizePixels(const unsigned char* first, KitSize size, TIppiImage& dst, double factor,
                              int interpolation) const
{
    if (!AllocResized(dst, size, factor, Mode)) return false;
    // Without source pixels dst still gets its computed size, cleared, and the call succeeds.
    if (!first || dst.Width == 0 || dst.Height == 0) return true;
    const KitRect roi{0, 0, size.width, size.height};
    const float* floats = reinterpret_cast<const float*>(first);
    switch (Mode) {
    case timGray8u:
        ippiResize_8u_C1R(first, size, Step, roi, dst.Data, dst.Step, dst.Size, factor, factor, interpolation);
        break;
    case timRGB8u:
        ippiResize_8u_C3R(first, size, Step, roi, dst.Data, dst.Step, dst.Size, factor, factor, interpolation);
        break;
    case timRGBA8u:
        ippiResize_8u_C4R(first, size, Step, roi, dst.Data, dst.Step, dst.Size, factor, factor, interpolation);
        break;
    case timGray32f:
        ippiResize_32f_C1R(floats, size, Step, roi, dst.FData, dst.Step, dst.Size, factor, factor, interpolation);
        break;
    case timRGB32f:
        ippiResize_32f_C3R(floats, size, Step, roi, dst.FData, dst.Step, dst.Size, factor, factor, interpolation);
        break;
    case timRGBA32f:
        ippiResize_32f_C4R(floats, size, Step, roi, dst.FData, dst.Step, dst.Size, factor, factor, interpolation);
        break;
    }
    return true;
}

bool TIppiImage::ResizeToGrey(TIppiImage& dst, double factor)
{
    if (Mode == timGray8u) return Resize(dst, factor);
    if (Mode != timRGB8u && Mode != timRGBA8u) {
        TIppiImage grey(timGray8u);
        return grey.CopyFrom(*this) && grey.Resize(dst, factor);
    }
    // 8-bit colour is scaled and turned grey in one kit call, so no full-size grey picture is made
    // here.
    if (&dst == this) {
        TIppiImage scaled(timGray8u);
        if (!ResizeToGrey(scaled, factor)) return false;
        Swap(scaled);
        return true;
    }
    return ResizePixelsToGrey(Data, Size, dst, factor);
}

bool TIppiImage::ResizePixelsToGrey(const unsigned char* first, KitSize size, TIppiImage& dst, double factor) const
{
    if (!AllocResized(dst, size, factor, timGray8u)) return false;
    if (!first || dst.Width == 0 || dst.Height == 0) return true;
    const KitRect roi{0, 0, size.width, size.height};
    const int interpolation = interpolationFor(factor);
    // ResizeToGrey and ResizeRegionToGrey handle timGray8u themselves and keep float modes out, so
    // the else branch means timRGBA8u.
    if (Mode == timRGB8u)
        ippiResizeToGray_8u_C3C1R(first, size, Step, roi, dst.Data, dst.Step, dst.Size, factor, factor,
                                  interpolation);
    else
        ippiResizeToGray_8u_AC4C1R(first, size, Step, roi, dst.Data, dst.Step, dst.Size, factor, factor,
                                   interpolation);
    return true;
}

// Empties dst and gives it the size this picture takes at factor, in the given mode.
bool TIppiImage::AllocResized(TIppiImage& dst, KitSize from, double factor, TIppiImageMode mode)
{
    dst.FreeImage();
    dst.Mode = mode;
    // The rounding follows the RoundDownOnResize of dst, not of the source, so it must be set
    // before the call.
    const int64_t w = ResizedLength(from.width, factor, dst.RoundDownOnResize);
    const int64_t h = ResizedLength(from.height, factor, dst.RoundDownOnResize);
    if (w < 0 || h < 0) {
        dst.Clear();
        return false;
    }
    return dst.AllocNew(int(w), int(h));
}

bool TIppiImage::Rotate(TIppiImage& dst, double angle)
{
    return RotateStored(dst, angle, double(Width / 2), double(Height / 2));
}

bool TIppiImage::RotateCenter(TIppiImage& dst, double angle, double xCenter, double yCenter)
{
    // yCenter counts from the top: with Height 100, yCenter 20 becomes stored row 79.
    return RotateStored(dst, angle, xCenter, (Height - 1) - yCenter);
}

bool TIppiImage::RotateStored(TIppiImage& dst, double angle, double xCenter, double storedRowCenter)
{
    if (&dst == this) {
        TIppiImage turned(Mode);
        if (!RotateStored(turned, angle, xCenter, storedRowCenter)) return false;
        Swap(turned);
        return true;
    }
    dst.FreeImage();
    dst.Mode = Mode;
    // The size of dst is that of the source at any angle, so corners that turn past the edge are
    // cut off; float pictures get only the cleared dst.
    if (!dst.AllocNew(Width, Height)) return false;
    if (!Data || Width == 0 || Height == 0 || Mode > timRGBA8u) return true;
    const KitRect roi{0, 0, Width, Height};
    const int interpolation = kitInterLinear | kitSmoothEdge;
    switch (Mode) {
    case timGray8u:
        ippiRotateCenter_8u_C1R(Data, Size, Step, roi, dst.Data, dst.Step, roi, angle, xCenter, storedRowCenter,
                                interpolation);
        break;
    case timRGB8u:
        ippiRotateCenter_8u_C3R(Data, Size, Step, roi, dst.Data, dst.Step, roi, angle, xCenter, storedRowCenter,
                                interpolation);
        break;
    default:
        ippiRotateCenter_8u_C4R(Data, Size, Step, roi, dst.Data, dst.Step, roi, angle, xCenter, storedRowCenter,
                                interpolation);
        break;
    }
    return true;
}

void ConvertImageToFloat(TIppiImage&, TIppiImage* const*) {}

// Row conversions shared by the JPEG and PNG codecs.
#include "image/formats/codecs.h"
#include "kit/copy.h"
#include "kit/pixel_layout.h"

// Picks one kit conversion for the whole row by picture mode and decoded channel count. Steps are
// 0 because a single row never needs one. A pair without a case leaves the row untouched, as does
// the default branch.
void ConvertDecodedRow(const uint8_t* s, int channels, bool keepFourth, uint8_t* row, int mode, int width)
{
    const KitSize one{width, 1};
    const uint8_t* planes[4] = {s, s, s, s};
    // Channel counts stay below 8, so multiplying the mode by 8 gives each pair of mode and
    // channels its own value.
    switch (mode * 8 + channels) {
    case timGray8u * 8 + 1: ippiCopy_8u_C1R(s, 0, row, 0, one); break;
    case timGray8u * 8 + 3: ippiRGBToGray_8u_C3C1R(s, 0, row, 0, one); break;
    case timGray8u * 8 + 4: ippiRGBToGray_8u_AC4C1R(s, 0, row, 0, one); break;
    case timRGB8u * 8 + 1: ippiCopy_8u_P3C3R(planes, 0, row, 0, one); break;
    case timRGB8u * 8 + 3: ippiCopy_8u_C3R(s, 0, row, 0, one); break;
    case timRGB8u * 8 + 4: ippiCopy_8u_AC4C3R(s, 0, row, 0, one); break;
    case timRGBA8u * 8 + 1:
        ippiCopy_8u_P4C4R(planes, 0, row, 0, one);
        // The grey copy above also filled the fourth channel, so it is set to opaque here.
        ippiSet_8u_C4CR(255, row, 0, one, 3);
        break;
    // Alpha is not written here: the row keeps what it held, so the caller must have filled it
    // beforehand.
    case timRGBA8u * 8 + 3: ippiCopy_8u_C3AC4R(s, 0, row, 0, one); break;
    case timRGBA8u * 8 + 4:
        keepFourth ? ippiCopy_8u_C4R(s, 0, row, 0, one) : ippiCopy_8u_AC4R(s, 0, row, 0, one);
        break;
    default: break;
    }
}

namespace {

// One picture row of mode 0, 1 or 2 into R, G, B, or R, G, B, A when withAlpha.
void convertRowForEncoder(const uint8_t* row, int mode, uint8_t* samples, int width, bool withAlpha)
{
    const KitSize one{width, 1};
    const uint8_t* planes[4] = {row, row, row, row};
    if (withAlpha) {
        switch (mode) {
        case timGray8u:
            ippiCopy_8u_P4C4R(planes, 0, samples, 0, one);
            ippiSet_8u_C4CR(255, samples, 0, one, 3);
            break;
        case timRGB8u:
            ippiCopy_8u_C3AC4R(row, 0, samples, 0, one);
            // The copy leaves alpha alone and samples_ starts zeroed, so without this the row
            // would be encoded as transparent.
            ippiSet_8u_C4CR(255, samples, 0, one, 3);
            break;
        case timRGBA8u: ippiCopy_8u_C4R(row, 0, samples, 0, one); break;
        default: break;
        }
        return;
    }
    switch (mode) {
    case timGray8u: ippiCopy_8u_P3C3R(planes, 0, samples, 0, one); break;
    case timRGB8u: ippiCopy_8u_C3R(row, 0, samples, 0, one); break;
    case timRGBA8u: ippiCopy_8u_AC4C3R(row, 0, samples, 0, one); break;
    default: break;
    }
}

}  // namespace

EncoderRows::EncoderRows(const TIppiImage& image, bool withAlpha)
    : image_(image), withAlpha_(withAlpha), lent_(image.Mode == (withAlpha ? timRGBA8u : timRGB8u))
{
    // The extra byte keeps the buffer non-empty for a picture of width 0.
    if (!lent_) samples_.assign(size_t(image.Width) * (withAlpha ? 4 : 3) + 1, 0);
}

bool EncoderRows::Writable() const
{
    // A picture without data passes only if it has no pixels to read.
    return image_.Data || image_.Width == 0 || image_.Height == 0;
}

// A lent row is the picture's own memory; otherwise the next call overwrites the returned samples,
// so each row must be used before asking for another.
uint8_t* EncoderRows::Row(int y)
{
    uint8_t* row = image_.RowFromTop(y);
    if (lent_) return row;
    convertRowForEncoder(row, image_.Mode, samples_.data(), image_.Width, withAlpha_);
    return samples_.data();
}

// Adobe's CMYK, as libjpeg hands it over, is stored inverted (255 is no ink), so each
// colour is the product of its own sample and K.
void CmykRowToRgb(uint8_t* samples, int width)
{
    // Works in place: three bytes are written for four read, so writing never overtakes reading.
    // Adding 127 rounds to nearest: sample 200 with K 128 gives 25727 / 255 = 100.
    for (int i = 0; i < width; ++i) {
        const unsigned k = samples[4 * i + 3];
        for (int c = 0; c < 3; ++c) samples[3 * i + c] = uint8_t((samples[4 * i + c] * k + 127) / 255);
    }
}

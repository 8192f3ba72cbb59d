// Global level matching: one channel of a picture is scaled so that its mean over the
// central part of the picture equals the reference's.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "image/TIppiImage.h"

namespace {

struct Samples {
    int firstColumn, lastColumn;  // inclusive
    int firstRow, rowCount;       // stored rows, counted downward from firstRow
};

// Columns W/3 .. 2W/3 and the stored rows from H - H/3 down. Pictures of height 2 or
// less would start past the last row, so the start is kept on the picture.
Samples centralSamples(int width, int height)
{
    Samples s{width / 3, 2 * width / 3, height - height / 3, 2 * height / 3 - height / 3 + 1};
    s.firstRow = std::min(s.firstRow, height - 1);
    s.rowCount = std::min(s.rowCount, s.firstRow + 1);
    return s;
}

int64_t channelMean(const TIppiImage& image, int channel, const Samples& s)
{
    const int bpp = BytesPerPixel(image.Mode);
    int64_t sum = 0, count = 0;
    for (int r = 0; r < s.rowCount; ++r) {
        const uint8_t* row = image.Data + ptrdiff_t(s.firstRow - r) * image.Step;
        for (int x = s.firstColumn; x <= s.lastColumn; ++x, ++count) sum += row[x * bpp + channel];
    }
    return count ? sum / count : 0;
}

bool eightBit(const TIppiImage& image, int channel)
{
    return image.Mode <= timRGBA8u && image.Data && channel >= 0 && channel < ChannelCount(image.Mode);
}

}  // namespace

void TIppiImage::AdjustLevelsSingleChannel(TIppiImage& ref, TIppiImage& img, int channel)
{
    if (!eightBit(ref, channel) || !eightBit(img, channel)) return;
    // Both pictures are read and img written at the same positions: keep to the part
    // they share, so an img smaller than ref is never written past its rows.
    const int width = std::min(ref.Width, img.Width), height = std::min(ref.Height, img.Height);
    if (width <= 0 || height <= 0) return;
    const Samples samples = centralSamples(width, height);
    const int64_t refMean = channelMean(ref, channel, samples), imgMean = channelMean(img, channel, samples);
    const double r = double(imgMean ? imgMean : 1) / double(refMean ? refMean : 1);
    if (!(std::fabs(r) > 0.00001)) return;
    const int bpp = BytesPerPixel(img.Mode);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = img.Data + ptrdiff_t(y) * img.Step;
        for (int x = 0; x < width; ++x) {
            uint8_t& v = row[x * bpp + channel];
            v = uint8_t(std::clamp(std::lrint(v / std::fabs(r)), 0L, 255L));
        }
    }
}

void TIppiImage::AdjustLevelsWith(TIppiImage& ref)
{
    AdjustLevelsSingleChannel(ref, *this, 0);
    if (Mode == timRGB8u || Mode == timRGBA8u) {
        AdjustLevelsSingleChannel(ref, *this, 1);
        AdjustLevelsSingleChannel(ref, *this, 2);
    }
}

void TIppiImage::AdjustLevelsSingleChannelTest(TIppiImage& ref, int channel)
{
    AdjustLevelsSingleChannel(ref, *this, channel);
}

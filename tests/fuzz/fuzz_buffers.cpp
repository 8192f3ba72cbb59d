// Raw buffers with fuzzed width, height, row step and layout, then every export and
// geometry function on the result with extreme arguments.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cpu_budget.h"
#include "kept_buffers.h"
#include "portrim.h"

namespace {

// Reads fixed-size values from the front of the input; zeros once it runs out.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    template <typename T>
    T take()
    {
        T value{};
        const size_t n = size_ < sizeof(T) ? size_ : sizeof(T);
        std::memcpy(&value, data_, n);
        data_ += n;
        size_ -= n;
        return value;
    }
    const uint8_t* rest() const { return data_; }
    size_t left() const { return size_; }

private:
    const uint8_t* data_;
    size_t size_;
};

constexpr int64_t kMaxResultPixels = int64_t(1) << 18;  // larger results only slow the fuzzer down
constexpr int64_t kRefusedBytes = int64_t(1) << 31;     // pictures of more bytes are refused at once

bool worthCalling(int64_t width, int64_t height)
{
    // Negative sizes are refused at once, and a picture of no rows holds nothing; one of no
    // columns still stores its rows.
    if (width < 0 || height < 1) return true;
    // Three bytes a pixel at least, so beyond this even an RGB picture cannot be made.
    if (width >= kRefusedBytes || height >= kRefusedBytes || width > kRefusedBytes / 3 / height) return true;
    // A stored row holds at least 32 pixel slots: a result one pixel wide and 2^17
    // high fills 16 MB, and a handful of those took seconds.
    const int64_t slots = (width + 31) / 4 * 4;
    return slots * height <= kMaxResultPixels;
}

int bytesPerPixel(int mode)
{
    return mode == 0 ? 1 : mode == 2 ? 4 : 3;
}

void exportEveryLayout(unsigned int image)
{
    for (int mode : {0, 1, 2, 5, -1}) {
        int size = 0;
        if (VZRK_GetImageBufferSize(image, &size, VZRK_IMAGEMODE(mode)) != 0) continue;
        // Exactly the reported size: ASan sees any byte written past it.
        unsigned char* exact = new unsigned char[size_t(size) + 1];
        VZRK_SaveImageToBuffer(image, exact, VZRK_IMAGEMODE(mode));
        delete[] exact;
    }
}

void geometry(Reader& in, unsigned int source, unsigned int other)
{
    int width = 0, height = 0;
    VZRK_GetImageWidth(source, &width);
    VZRK_GetImageHeight(source, &height);
    const uint8_t flags = in.take<uint8_t>();
    const unsigned int dest = flags & 1 ? source : other;
    const int x1 = in.take<int32_t>(), y1 = in.take<int32_t>(), x2 = in.take<int32_t>(), y2 = in.take<int32_t>();
    if (worthCalling(int64_t(x2) - x1 + 1, int64_t(y2) - y1 + 1)) VZRK_CopyRect(source, x1, y1, x2, y2, dest);
    VZRK_GetImageWidth(source, &width);
    VZRK_GetImageHeight(source, &height);
    const double ratio = in.take<double>();
    const double w = std::floor(width * ratio), h = std::floor(height * ratio);
    if (!(w >= 0 && h >= 0) || w > 2e9 || h > 2e9 || worthCalling(int64_t(w), int64_t(h)))
        VZRK_ResizeImage(source, ratio, flags & 2 ? source : other);
    const double angle = in.take<double>(), xc = in.take<double>(), yc = in.take<double>();
    VZRK_GetImageWidth(source, &width);
    VZRK_GetImageHeight(source, &height);
    VZRK_RotateImage(source, angle, flags & 4 ? source : other);
    VZRK_RotateImageCenter(source, angle, xc, yc, flags & 8 ? source : other);
    VZRK_CopyImage(source, flags & 16 ? source : other);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char path[] = "";
    VZRK_Initialize(path);
    std::atexit([] { VZRK_Finalize(); });  // frees the table before the leak check
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CpuBudget budget;
    const KeptBuffersReleased released;
    Reader in(data, size);
    const int width = in.take<int16_t>() % 96, height = in.take<int16_t>() % 96;
    const int mode = in.take<int8_t>();
    const int rowStep = in.take<int32_t>();
    Reader geometryArgs(in.rest(), in.left() < 45 ? in.left() : 45);
    in = Reader(geometryArgs.rest() + (in.left() < 45 ? in.left() : 45), in.left() < 45 ? 0 : in.left() - 45);
    // The caller's buffer must hold what its geometry says; only a refused geometry may lie.
    const int64_t rowBytes = int64_t(width < 0 ? 0 : width) * bytesPerPixel(mode);
    const bool valid = width >= 0 && height >= 0 && rowStep > 0 && rowStep >= rowBytes;
    if (valid && height > 0 && int64_t(height - 1) * rowStep + rowBytes > int64_t(in.left())) return 0;
    std::vector<unsigned char> buffer(in.rest(), in.rest() + in.left());
    buffer.push_back(0);  // never a null pointer

    unsigned int image = 0, other = 0;
    if (VZRK_LoadImageFromBuffer(&image, buffer.data(), width, height, rowStep, VZRK_IMAGEMODE(mode)) != 0) return 0;
    VZRK_CreateEmptyImage(&other);
    exportEveryLayout(image);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0, step = 0;
    VZRK_IMAGEMODE layout;
    if (VZRK_GetImageData(image, &pixels, &w, &h, &step, &layout) == 0 && pixels)
        VZRK_AssignImageFromBuffer(image, pixels, w, h, step, layout);  // its own pixels
    geometry(geometryArgs, image, other);
    exportEveryLayout(other);
    VZRK_FreeImage(other);
    VZRK_FreeImage(image);
    return 0;
}

// BMP files through a stream over memory, then into and out of a picture.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "cpu_budget.h"
#include "image/TIppiImage.h"
#include "image/formats/bmp.h"
#include "image/formats/codecs.h"
#include "kept_buffers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CpuBudget budget;
    const KeptBuffersReleased released;
    if (size == 0) return 0;
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file) return 0;
    TIppiImage picture(int(size % 3));
    const int code = LoadBitmapStream(picture, file);
    std::fclose(file);
    if (code != 0) return 0;
    BMP back;
    picture.SaveToBitmap(back);
    return 0;
}

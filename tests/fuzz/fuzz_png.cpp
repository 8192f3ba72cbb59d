// PNG data from memory and from a stream, into each picture layout.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "cpu_budget.h"
#include "image/TIppiImage.h"
#include "image/formats/codecs.h"
#include "kept_buffers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CpuBudget budget;
    // Locals are destroyed in reverse: the picture goes first, then the kept buffers are released,
    // with the budget still running.
    const KeptBuffersReleased released;
    TIppiImage picture(int(size % 3));
    // Size 6 takes the memory route and size 9 the stream, both with layout 0.
    if ((size / 3) % 2 == 0) {
        picture.LoadFromPngBuffer(const_cast<uint8_t*>(data), unsigned(size));
    } else if (FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb")) {
        LoadPngStream(picture, file);
        std::fclose(file);
    }
    return 0;
}

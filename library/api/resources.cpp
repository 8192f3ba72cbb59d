// The embedded-resource table: four named blocks found by exact name. The lookups work
// without initialisation; before the table is built they find nothing.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "api/resources.h"

#include "api/lifecycle.h"
#include "data/resources.h"
#include "portrim.h"

// The Windows build builds and uses the table but does not export the lookups.
#if defined(_WIN32)
#define RESOURCE_API
#else
#define RESOURCE_API PORTRIM_API
#endif

namespace {

const char* const VZRK_resNames[kResourceCount] = {"CDATA", "EYESVM", "EYESVM2", "MW"};
const char* const VZRK_resTypes[kResourceCount] = {"unknown 160", "unknown 178716", "unknown 178596",
                                                   "unknown 4096"};
constexpr float kEyeSvm2Bias = -1.1432589f;

// "EYESVM2" is the first 44,640 values of "EYESVM" under a header of its own count and
// bias, so the source stores them once and this block is made from "EYESVM" the first
// time the table is built. A function-local static: concurrent first builds wait for
// one and all see the same finished block.
struct EyeSvm2Block {
    uint32_t words[kEyeSvm2Words];

    EyeSvm2Block()
    {
        std::memcpy(words, VZRK_resu2, sizeof words);
        words[kSvmCountWord] = uint32_t(kEyeSvm2Words - kSvmHeaderWords);
        std::memcpy(&words[kSvmBiasWord], &kEyeSvm2Bias, sizeof(float));
    }
};

const void* const* resourceBlocks()
{
    static const EyeSvm2Block VZRK_resu3;
    static const void* const blocks[kResourceCount] = {VZRK_resu1, VZRK_resu2, VZRK_resu3.words, VZRK_resu4};
    return blocks;
}

// The table is fixed data, so building it again just republishes the same pointers
// (nothing to leak, and safe against a concurrent lookup).
std::atomic<const void* const*> VZRK_res{nullptr};

int indexOf(const char* name)
{
    if (!name || !VZRK_res.load(std::memory_order_acquire)) return -1;
    for (int i = 0; i < kResourceCount; ++i)
        if (std::strcmp(name, VZRK_resNames[i]) == 0) return i;
    return -1;
}

}  // namespace

RESOURCE_API void VZRK_resInit()
{
    VZRK_res.store(resourceBlocks(), std::memory_order_release);
}

RESOURCE_API const unsigned char* VZRK_resData(char* name)
{
    const int i = indexOf(name);
    return i < 0 ? nullptr : static_cast<const unsigned char*>(VZRK_res.load(std::memory_order_acquire)[i]);
}

RESOURCE_API const char* VZRK_resType(char* name)
{
    const int i = indexOf(name);
    return i < 0 ? nullptr : VZRK_resTypes[i];
}

void InitResources()
{
    VZRK_resInit();
}

// The eye finder's feature prototype and scoring table.
#include <cstring>
#include <new>

#include "api/lifecycle.h"
#include "api/resources.h"
#include "data/resources.h"
#include "features/eye_detector.h"
#include "portrim.h"

bool InitEyes()
{
    char name[] = "EYESVM";
    const unsigned char* block = VZRK_resData(name);
    if (!block) return false;
    uint32_t count;
    // Header positions count 4-byte words; memcpy reads the value without requiring the block to
    // be aligned.
    std::memcpy(&count, block + 4 * kSvmCountWord, sizeof count);
    // A table of another length is refused before anything is overwritten.
    if (count != uint32_t(kEyeTableFloats)) return false;
    std::memcpy(EyeSVMTable, block + 4 * kSvmHeaderWords, sizeof EyeSVMTable);
    TEyeHMaxFeatures* prototype = new (std::nothrow) TEyeHMaxFeatures();
    if (!prototype) return false;
    prototype->CreateS1Filters();
    // The old prototype is freed only once its replacement is ready, so repeated initialisation
    // does not leak and a failed allocation leaves the old one in place.
    FinalizeEyes();
    EyeHMaxPrototype = prototype;
    return true;
}

void FinalizeEyes()
{
    delete EyeHMaxPrototype;
    EyeHMaxPrototype = nullptr;
}

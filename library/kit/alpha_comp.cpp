#include "kit/alpha_comp.h"

namespace {

constexpr unsigned kFull = 255u * 255u;

// Over for one pixel: everything is scaled by 255 * 255 and rounded once, so a fully
// opaque foreground or a fully transparent one over an opaque background is exact.
inline void over(const uint8_t* a, const uint8_t* b, uint8_t* out)
{
    const unsigned alphaA = a[3], alphaB = b[3];
    const unsigned weightA = alphaA * 255u;             // a, in units of 1 / (255 * 255)
    const unsigned weightB = (255u - alphaA) * alphaB;  // (1 - a) * b, same units
    const uint8_t alpha = uint8_t((weightA + weightB + 127u) / 255u);
    for (int c = 0; c < 3; ++c) out[c] = uint8_t((a[c] * weightA + b[c] * weightB + kFull / 2) / kFull);
    out[3] = alpha;
}

}  // namespace

KitStatus ippiAlphaComp_8u_AC4R(const uint8_t* src1, int src1Step, const uint8_t* src2, int src2Step, uint8_t* dst,
                                int dstStep, KitSize roi, int alphaType)
{
    if (kitEmpty(roi)) return kitSizeErr;
    if (!src1 || !src2 || !dst) return kitNullPtrErr;
    if (alphaType != kitAlphaOver) return kitBadArgErr;
    for (int y = 0; y < roi.height; ++y) {
        const uint8_t* a = src1 + ptrdiff_t(y) * src1Step;
        const uint8_t* b = src2 + ptrdiff_t(y) * src2Step;
        uint8_t* out = dst + ptrdiff_t(y) * dstStep;
        for (int x = 0; x < roi.width; ++x) over(a + 4 * x, b + 4 * x, out + 4 * x);
    }
    return kitOk;
}

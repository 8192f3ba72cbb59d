#include "kit/grey_row.h"

#include "kit/copy.h"

#if KIT_PROCESSOR_BUILDS
#include <immintrin.h>
#endif

namespace {

// Written with plain indices so that the vectoriser takes the channels apart.
KIT_BUILD_BODY void greyRow3Body(const uint8_t* __restrict s, uint8_t* __restrict d, int width)
{
    for (int x = 0; x < width; ++x) d[x] = kitGrey(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
}

#if KIT_PROCESSOR_BUILDS
// Words (c0 of pixel i, c1 of pixel i) for the four three-byte pixels at the start of each
// 128-bit half: byte 4i + 2j takes byte 3i + c_j, and the bytes above them are 0.
constexpr int8_t kRedGreen[16] = {0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1};
constexpr int8_t kGreenBlue[16] = {1, -1, 2, -1, 4, -1, 5, -1, 7, -1, 8, -1, 10, -1, 11, -1};

// kitGrey of pixels 0-3 (low half) and 16-19 (high half) from `at`, in 32 bits, exact: the
// products and their sum fit. 38470 does not fit a signed 16-bit weight, so green's
// weight is split in halves, one paired with red and one with blue.
KIT_AVX2 inline __m256i greyOfFour(const uint8_t* at, __m256i redGreen, __m256i greenBlue)
{
    const __m256i pixels =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 48)), 1);
    const __m256i rg = _mm256_shuffle_epi8(pixels, redGreen), gb = _mm256_shuffle_epi8(pixels, greenBlue);
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(rg, _mm256_set1_epi32(19595 | (19235 << 16))),
                                         _mm256_madd_epi16(gb, _mm256_set1_epi32(19235 | (7471 << 16))));
    return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(32768)), 16);
}

// 32 pixels a step, in four runs of four a half: run k holds pixels 4k to 4k + 3 in the
// low halves and 16 + 4k to 19 + 4k in the high halves, so the two packs that follow put
// every pixel in place. Each 16-byte load reads 4 bytes beyond its four pixels: the last
// step stops 34 pixels before the end of the row.
KIT_AVX2 void greyRow3Avx2(const uint8_t* __restrict s, uint8_t* __restrict d, int width)
{
    const __m256i redGreen =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kRedGreen)));
    const __m256i greenBlue =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kGreenBlue)));
    int x = 0;
    for (; x + 34 <= width; x += 32) {
        const uint8_t* p = s + 3 * x;
        const __m256i run0 = greyOfFour(p, redGreen, greenBlue), run1 = greyOfFour(p + 12, redGreen, greenBlue);
        const __m256i run2 = greyOfFour(p + 24, redGreen, greenBlue), run3 = greyOfFour(p + 36, redGreen, greenBlue);
        const __m256i words = _mm256_packus_epi32(run0, run1), moreWords = _mm256_packus_epi32(run2, run3);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_packus_epi16(words, moreWords));
    }
    greyRow3Body(s + 3 * x, d + x, width - x);
}
#endif

}  // namespace

GreyRowFunction GreyRow3In(ProcessorBuild build)
{
#if KIT_PROCESSOR_BUILDS
    if (build != ProcessorBuild::Baseline) return greyRow3Avx2;
#endif
    return EachBuild<greyRow3Body, ProcessorBuild::Baseline>::In(build);
}

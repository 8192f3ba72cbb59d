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
// Masks that gather one channel of 16 three-byte pixels from the three 16-byte pieces
// they fill: place p of piece j's mask names the byte 3p + c - 16j of that piece where
// pixel p's channel c lies in it, else -1, which leaves a 0.
struct ChannelMasks {
    int8_t piece[3][16];
};

constexpr ChannelMasks channelMasks(int c)
{
    ChannelMasks m{};
    for (int j = 0; j < 3; ++j)
        for (int p = 0; p < 16; ++p) {
            const int at = 3 * p + c - 16 * j;
            m.piece[j][p] = at >= 0 && at < 16 ? int8_t(at) : int8_t(-1);
        }
    return m;
}

constexpr ChannelMasks kRed = channelMasks(0), kGreen = channelMasks(1), kBlue = channelMasks(2);

// One channel of two runs of 16 pixels, one in each 128-bit half.
KIT_AVX2 inline __m256i channelOf(const __m256i (&pieces)[3], const ChannelMasks& m)
{
    __m256i out = _mm256_setzero_si256();
    for (int j = 0; j < 3; ++j) {
        const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.piece[j]));
        out = _mm256_or_si256(out, _mm256_shuffle_epi8(pieces[j], _mm256_broadcastsi128_si256(mask)));
    }
    return out;
}

// kitGrey on eight pixels a 128-bit half, with 16-bit samples: the products and their sum
// in 32 bits, exact. 38470 does not fit a signed 16-bit weight, so green's weight is
// split in halves, one paired with red and one with blue.
KIT_AVX2 inline __m256i greyOfWords(__m256i r, __m256i g, __m256i b)
{
    const __m256i redGreen = _mm256_set1_epi32(19595 | (19235 << 16));
    const __m256i greenBlue = _mm256_set1_epi32(19235 | (7471 << 16));
    const __m256i half = _mm256_set1_epi32(32768);
    const __m256i lowRG = _mm256_madd_epi16(_mm256_unpacklo_epi16(r, g), redGreen);
    const __m256i lowGB = _mm256_madd_epi16(_mm256_unpacklo_epi16(g, b), greenBlue);
    const __m256i highRG = _mm256_madd_epi16(_mm256_unpackhi_epi16(r, g), redGreen);
    const __m256i highGB = _mm256_madd_epi16(_mm256_unpackhi_epi16(g, b), greenBlue);
    const __m256i low = _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(lowRG, lowGB), half), 16);
    const __m256i high = _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(highRG, highGB), half), 16);
    return _mm256_packus_epi32(low, high);  // the unpacks' order undone
}

// 32 pixels a step: the first 16 in the low halves of the registers, the next 16 in the
// high halves, so no step crosses the halves and the last pack restores pixel order.
KIT_AVX2 void greyRow3Avx2(const uint8_t* __restrict s, uint8_t* __restrict d, int width)
{
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const uint8_t* p = s + 3 * x;
        __m256i pieces[3];
        for (int j = 0; j < 3; ++j)
            pieces[j] = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48 + 16 * j)), 1);
        const __m256i r = channelOf(pieces, kRed), g = channelOf(pieces, kGreen), b = channelOf(pieces, kBlue);
        const __m256i first =
            greyOfWords(_mm256_unpacklo_epi8(r, zero), _mm256_unpacklo_epi8(g, zero), _mm256_unpacklo_epi8(b, zero));
        const __m256i second =
            greyOfWords(_mm256_unpackhi_epi8(r, zero), _mm256_unpackhi_epi8(g, zero), _mm256_unpackhi_epi8(b, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_packus_epi16(first, second));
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

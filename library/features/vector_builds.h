// The locator's hot loops come in processor builds: AVX-512, AVX2 and the baseline for
// any x86-64, the best one this processor runs picked once. Every build adds the same
// terms in the same order, and the library builds with -ffp-contract=off (no fused
// multiply-add), so all give the same bits; the tests run each build this processor
// has and hold them equal to the baseline.
#pragma once

#include <vector>

#include "kit/multi_target.h"  // KIT_NO_CLONES under the thread sanitiser

enum class VectorBuild { Baseline, Avx2, Avx512 };

// The builds this processor runs, the baseline first and the best last.
std::vector<VectorBuild> RunnableBuilds();
VectorBuild BestBuild();

// GCC and clang on x86-64 ELF only, as the kit's own dispatch (kit/multi_target.h):
// elsewhere, and under the thread sanitiser, the baseline is the only build.
#if defined(__x86_64__) && defined(__ELF__) && !defined(__SANITIZE_THREAD__) && !defined(KIT_NO_CLONES)
#define FEATURES_VECTOR_BUILDS 1
#define FEATURES_AVX2 __attribute__((target("avx2")))
#define FEATURES_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512dq,avx512vl")))
#else
#define FEATURES_VECTOR_BUILDS 0
#endif

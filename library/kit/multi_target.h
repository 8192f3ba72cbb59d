// Marks a hot kit loop for processor dispatch: the loader picks an AVX2 build of it where
// the processor has AVX2, the baseline build elsewhere. Clones compute the same values
// (the library builds with -ffp-contract=off, so no clone fuses a multiply and an add),
// so results do not depend on the processor.
#pragma once

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KIT_NO_CLONES 1
#endif
#endif

#if defined(__x86_64__) && defined(__ELF__) && !defined(__SANITIZE_THREAD__) && !defined(KIT_NO_CLONES)
#define KIT_MULTI_TARGET __attribute__((target_clones("avx2", "default")))
#else
#define KIT_MULTI_TARGET
#endif

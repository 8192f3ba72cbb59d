// Processor builds: the hot loops of the kit and of the feature locator are compiled
// more than once, for wider instruction sets, and each call runs the widest build this
// processor has. Every build of a loop adds the same terms in the same order and the
// library builds with -ffp-contract=off (no fused multiply-add), so all builds give the
// same bits; the tests run each build this processor has against the plain code.
//
// This header is the one place that decides which builds exist (the guards below), and
// processor_builds.cpp the one place that asks the processor which of them it runs.
#pragma once

#include <vector>

// The builds, by the instructions they may use. Baseline: what every x86-64 has (SSE2).
// Avx512 asks for the F, BW, DQ and VL parts, which every AVX-512 processor since
// Skylake-SP has.
enum class ProcessorBuild { Baseline, Avx2, Avx512 };

// The builds this processor runs, Baseline first and the widest last; only Baseline
// where the library has no other builds (see KIT_PROCESSOR_BUILDS).
const std::vector<ProcessorBuild>& RunnableBuilds();
// The widest of RunnableBuilds(), asked of the processor once.
ProcessorBuild BestBuild();

// The wider builds exist with GCC and clang on x86-64 ELF systems. Not on Windows: its
// GCC does not align the stack to the 32 bytes that AVX spills need. Not under the
// thread sanitiser: that build checks locking, and the baseline loops are enough for it.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KIT_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define KIT_THREAD_SANITIZER 1
#endif

#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__) && !defined(KIT_THREAD_SANITIZER)
#define KIT_PROCESSOR_BUILDS 1
#define KIT_AVX2 __attribute__((target("avx2")))
#define KIT_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512dq,avx512vl")))
#else
#define KIT_PROCESSOR_BUILDS 0
#endif

// Marks the body of a loop that EachBuild compiles once per build: inlined into each.
#define KIT_BUILD_BODY [[gnu::always_inline]] inline

// Pointer arguments as the builds take them. Inlining drops the body's own __restrict, and
// without it the compiler must assume that a loop's outputs overlap its inputs, which
// they never do here.
template <typename T>
struct Restricted {
    using Type = T;
};
template <typename T>
struct Restricted<T*> {
    using Type = T* __restrict;
};

// The builds of a loop written once as plain code, `Body` (marked KIT_BUILD_BODY), that the
// compiler vectorises for each instruction set up to `Widest`; no pointer argument may
// overlap another that the loop writes. Call it as the function itself (the best build
// that runs here), or take one build with In() to test it.
template <auto Body, ProcessorBuild Widest = ProcessorBuild::Avx2>
struct EachBuild;

template <typename Ret, typename... Args, Ret (*Body)(Args...), ProcessorBuild Widest>
struct EachBuild<Body, Widest> {
    using Function = Ret (*)(Args...);

    static Ret Baseline(typename Restricted<Args>::Type... args) { return Body(args...); }
#if KIT_PROCESSOR_BUILDS
    KIT_AVX2 static Ret Avx2(typename Restricted<Args>::Type... args)
    {
        return Body(args...);
    }
    KIT_AVX512 static Ret Avx512(typename Restricted<Args>::Type... args)
    {
        return Body(args...);
    }
#endif

    // The build asked for, or the widest this loop has below it.
    static Function In(ProcessorBuild build)
    {
#if KIT_PROCESSOR_BUILDS
        if constexpr (Widest == ProcessorBuild::Avx512)
            if (build == ProcessorBuild::Avx512) return Avx512;
        if constexpr (Widest != ProcessorBuild::Baseline)
            if (build != ProcessorBuild::Baseline) return Avx2;
#endif
        (void)build;
        return Baseline;
    }

    Ret operator()(Args... args) const
    {
        static const Function best = In(BestBuild());
        return best(args...);
    }
};

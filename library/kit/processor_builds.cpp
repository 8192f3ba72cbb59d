/*
 * Asks the processor once which builds it can run and keeps the list, narrowest first, for later
 * calls.
 */
#include "kit/processor_builds.h"

namespace {

std::vector<ProcessorBuild> askProcessor()
{
    std::vector<ProcessorBuild> builds{ProcessorBuild::Baseline};
#if KIT_PROCESSOR_BUILDS
    __builtin_cpu_init();  // may run before the constructor that fills in the processor's features
    if (!__builtin_cpu_supports("avx2")) return builds;
    builds.push_back(ProcessorBuild::Avx2);
    // KIT_AVX512 lets the compiler use all four parts, so a processor lacking one stays at Avx2.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
        builds.push_back(ProcessorBuild::Avx512);
#endif
    return builds;
}

}  // namespace

const std::vector<ProcessorBuild>& RunnableBuilds()
{
    static const std::vector<ProcessorBuild> builds = askProcessor();
    return builds;
}

ProcessorBuild BestBuild()
{
    // back() is valid because askProcessor puts Baseline in unconditionally.
    static const ProcessorBuild best = RunnableBuilds().back();
    return best;
}

// One ptPortrim_C call (600 x 800, performance 1) in a process of its own, linked to the
// library alone: what pipeline_goals holds portrim-crop against, since both then pay for
// starting a process, loading the library and a first call's fresh memory.
//   one_call IN OUT
#include <cstdio>

#include "portrim.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN OUT\n", argv[0]);
        return 2;
    }
    if (ptInitialize() != 0) return 1;
    ptSetDetectionPerformance(1);
    const int result = ptPortrim_C(argv[1], argv[2], 600, 800, 0);
    ptFinalize();
    return result == 0 ? 0 : 1;
}

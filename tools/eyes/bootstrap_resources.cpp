// Writes the resource source with an untrained eye table (only the fixed values), so
// the library builds before the first training.
#include <cstdio>

#include "eye_table.h"
#include "resource_writer.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    std::vector<float> table(kEyeTableFloats, 0.f);
    ApplyFixedEyeWeights(table);
    return WriteResourceSource(argv[1], table, "untrained: fixed weights only") ? 0 : 1;
}

// Helpers of the bitmap tests under Wine: DIB sections with known pixels, and a probe
// that tells whether GDI objects were leaked. Checks come from check.h.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bitmaps {

// ---- bitmaps ----

// A DIB section of the given size (negative height: top-down) and depth. pixels receives
// its rows; an 8-bit section gets the palette given (256 entries) or a scrambled one.
HBITMAP MakeSection(int width, int height, int bitCount, void** pixels, const RGBQUAD* palette = nullptr);
// Fills rows with bytes that tell where they are (padding included).
void FillPattern(void* pixels, size_t bytes);
// Bytes of a DIB row.
size_t Stride(int width, int bitCount);

// A section's header as GDI reports it.
BITMAP Describe(HBITMAP bitmap);
// The section's rows as 24-bit bottom-up B,G,R rows (GDI converts), for comparisons.
std::vector<uint8_t> Rows24(HBITMAP bitmap);

// ---- leaks ----

// Which GDI handle slots stand free: GDI reuses freed slots before it opens new ones,
// so an object left behind by the code between two probes changes the answer.
class GdiProbe {
public:
    GdiProbe();
    // True when every slot free at construction is free again.
    bool Unchanged() const;

private:
    static std::vector<unsigned> freeSlots();
    std::vector<unsigned> before_;
};

// A Windows path to a file beside the test's work directory.
std::string TempPath(const char* name);

}  // namespace bitmaps

/*
 * Measures how many hits resemble a given hit, first by width alone to derive a tolerance, then by
 * all four edges within that tolerance.
 */
#include "detect/clustering.h"

#include <cstdlib>

namespace {

bool closeTo(long long a, long long b, long long tolerance)
{
    // With a tolerance of 0, from a mean width under 3, a hit does not even count itself.
    return std::llabs(a - b) < tolerance;
}

}  // namespace

bool SimilarWidthTolerance(const std::vector<TRectangle>& hits, int threshold1, long long& tolerance)
{
    long long widthSum = 0, qualified = 0;
    for (const TRectangle& hit : hits) {
        const long long width = RectWidth(hit);
        int similar = 0;
        for (const TRectangle& other : hits) similar += std::llabs(width - RectWidth(other)) <= 30;
        if (similar >= threshold1) {
            widthSum += width;
            ++qualified;
        }
    }
    if (qualified == 0) return false;
    // Three qualifying widths of 60, 60 and 66 give 186 / 3 = 62, then 62 / 3 = 20.
    tolerance = (widthSum / qualified) / 3;
    return true;
}

int CountNeighbours(const std::vector<TRectangle>& hits, size_t i, long long tolerance)
{
    const TRectangle& a = hits[i];
    int neighbours = 0;
    for (const TRectangle& b : hits)
        neighbours += closeTo(a.left, b.left, tolerance) && closeTo(a.top, b.top, tolerance) &&
                      closeTo(a.right, b.right, tolerance) && closeTo(a.bottom, b.bottom, tolerance);
    return neighbours;
}

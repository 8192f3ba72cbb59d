// The two counts the merging of raw hits rests on, shared by ClusterFace and the
// multi-face filter.
#pragma once

#include <cstddef>
#include <vector>

#include "detect/TRectangle.h"

// The neighbour tolerance: a third of the mean width of the hits that have at least
// threshold1 hits (themselves included) within 30 pixels of their width. False when no
// hit has.
bool SimilarWidthTolerance(const std::vector<TRectangle>& hits, int threshold1, long long& tolerance);

// Hits (i itself included) whose four fields all differ from hit i's by less than tolerance.
int CountNeighbours(const std::vector<TRectangle>& hits, size_t i, long long tolerance);

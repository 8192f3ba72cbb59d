// The locator's per-grid arithmetic, in processor builds (kit/processor_builds.h):
// the grid of a set of shape parameters, and where the scores of a grid's nodes are
// kept. Every build gives the same bits.
#pragma once

#include <cstdint>

#include "data/locator_tables.h"
#include "kit/processor_builds.h"

// out[n] = the node n of mean[] moved by the shape modes (coeff[k] times mode k, added one
// mode at a time in mode order), shifted by (dx, dy), scaled by (sx, sy) about the
// shifted nodes' centroid, turned by the angle whose cosine and sine are C and S and
// clamped to [0, 255].
using ShapeGridFunction = void (*)(const float (*mean)[2], const float* coeff, float dx, float dy, float sx,
                                   float sy, float C, float S, float (*out)[2]);
// entry[n] = the place of node n's score in the score cache (CachedScore's order), with
// both coordinates truncated and then masked with `even`, or -1 when the node lies on
// or outside the margin: it counts only where 3 < x < right and 3 < y < bottom.
using NodeEntriesFunction = void (*)(const float (*nodes)[2], float right, float bottom, int even, int32_t* entry);

ShapeGridFunction ShapeGridIn(ProcessorBuild build);
NodeEntriesFunction NodeEntriesIn(ProcessorBuild build);

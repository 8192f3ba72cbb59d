// The settings one detection runs with. The caller reads them once, before the detection
// starts (the API layer takes them from the caller's context), so every step of one
// detection sees the same values.
#pragma once

struct DetectionParams {
    bool handleArbitraryRotations;    // also scan the picture turned by 15 degrees each way
    bool determineFaceRotationAngle;  // run the fine angle search on every face
    int internalResizeWidth;          // R: the picture is scaled to fit R x 2R/3
    int threshold1;                   // hits of similar width a hit needs to set the tolerance
    int threshold2;                   // neighbours a hit needs to be kept
};

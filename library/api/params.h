// Process-wide parameters, contexts, and the rule by which readers find a parameter's
// value for a context id (0: process-wide; an id naming no context: fixed fallbacks).
#pragma once

#include <functional>

#include "detect/detection_params.h"

// A context's settings. A new context starts with these defaults, and so do the
// process-wide values when the library is loaded.
struct TParamsEntry {
    bool HandleArbitraryRotations = true;
    bool DetermineFaceRotationAngle = true;
    int InternalResizeWidth = 384;
    int Threshold1 = 2;
    int Threshold2 = 3;
    int JpegQuality = 90;
    void* UserField = nullptr;  // released with free() with the context
};

bool get_paramHandleArbitraryRotations();
void set_paramHandleArbitraryRotations(bool value);
bool get_paramDetermineFaceRotationAngle();
void set_paramDetermineFaceRotationAngle(bool value);
int get_paramInternalResizeWidth();
void set_paramInternalResizeWidth(int value);
int get_paramThreshold1();
void set_paramThreshold1(int value);
int get_paramThreshold2();
void set_paramThreshold2(int value);
int get_JpegQuality();
void set_JpegQuality(int value);

// Copies the context's entry while holding mutex_params; false when id names no context.
bool GetParamsByID(int id, TParamsEntry* out);
// Runs change on the context's entry while holding mutex_params (nothing else may be
// locked inside); false when id names no context.
bool WithContext(int id, const std::function<void(TParamsEntry&)>& change);

// The detection settings a detection with this context id uses, read once for the whole
// detection.
DetectionParams GetDetectionParams(int ctx);
int GetJpegQuality(int ctx);

int SetFaceDetectionThreshold(int threshold1, int threshold2, int ctx);
int SetFaceDetectionParameters(bool handleArbitraryRotations, bool determineFaceRotationAngle,
                               int internalResizeWidth, int ctx);

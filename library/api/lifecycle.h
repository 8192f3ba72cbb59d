// The library's initialised state, and the process-wide objects built at start-up.
#pragma once

bool IsInitialised();

// Start-up and tear-down of the process-wide objects, in the order initialisation
// calls them. Each Create returns false when its object cannot be built.
bool CreateFaceDetector();
void DestroyFaceDetector();
bool CreateFeatureLocator();
void DestroyFeatureLocator();
void InitResources();
bool InitEyes();
void FinalizeEyes();

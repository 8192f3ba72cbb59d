// The one face detector, shared read-only by every detection.
#include "api/detector_instance.h"

#include <new>

#include "api/lifecycle.h"
#include "detect/TIppiFaceDetector.h"

TIppiFaceDetector* IppiFaceDetector = nullptr;

bool CreateFaceDetector()
{
    try {
        IppiFaceDetector = new TIppiFaceDetector;
    } catch (...) {
        // When new throws, the assignment above never happens, so the pointer is cleared here to
        // make the return value false.
        IppiFaceDetector = nullptr;
    }
    return IppiFaceDetector != nullptr;
}

void DestroyFaceDetector()
{
    delete IppiFaceDetector;
    // Detections test this pointer, so after destruction they return kErrNotInitialised.
    IppiFaceDetector = nullptr;
}

// The one face detector, shared read-only by every detection.
#include "api/lifecycle.h"

bool CreateFaceDetector()
{
    return true;
}

void DestroyFaceDetector() {}

// Face detection: the internal functions that turn the detector's results into codes, and
// the exported detection functions.
#include "api/detection.h"

#include "api/detector_instance.h"
#include "api/errors.h"
#include "api/guard.h"
#include "api/image_access.h"
#include "api/lifecycle.h"
#include "api/mutex.h"
#include "api/params.h"
#include "detect/TIppiFaceDetector.h"

namespace {

// One value for the whole process, not one per context: the last recorded single-face detection
// wins, whichever thread or context ran it. VZRK_DetectFace_C writes it and
// VZRK_GetDetectedFaceConfidence reads it, both holding mutex_detectedfaceconfidence.
int DetectedFaceConfidence = 0;

bool tooSmall(const TIppiImage& image)
{
    // Either side alone is enough to refuse: 19 x 400 is too small, while 20 x 20 is still
    // searched.
    return image.Width < kMinDetectionSize || image.Height < kMinDetectionSize;
}

// A picture too large for the detection's working pictures and buffers asks for more than
// the library can give: -4, the code of running out of memory too (see Guarded).
int searchedOrRefused(DetectionStatus status, int searched)
{
    return status == DetectionStatus::Searched ? searched : kErrInvalidArgument;
}

}  // namespace

int DetectMultipleFaces(TIppiImage* image, int* count, TFacePosition* faces, int bufferBytes, int context)
{
    if (!image || !count || !faces) return kErrInvalidArgument;
    // Size is tested before the detector's existence, so a tiny picture gives kErrImageTooSmall
    // even when no detector has been created.
    if (tooSmall(*image)) return kErrImageTooSmall;
    if (!IppiFaceDetector) return kErrNotInitialised;
    const DetectionStatus status = IppiFaceDetector->DetectMultipleFaces(*image, nullptr, *count, faces, bufferBytes,
                                                                         GetDetectionParams(context));
    // A refused status wins over the count, so kErrNoFace is returned only after a search that
    // really ran.
    return searchedOrRefused(status, *count != 0 ? kOk : kErrNoFace);
}

int DetectFace(TIppiImage* image, TFacePosition* face, int& confidence, int context)
{
    if (!image || !face) return kErrInvalidArgument;
    if (tooSmall(*image)) return kErrImageTooSmall;
    if (!IppiFaceDetector) return kErrNotInitialised;
    const DetectionStatus status =
        IppiFaceDetector->DetectFace(*image, nullptr, face->CenterX, face->CenterY, face->Width, face->Angle,
                                     confidence, GetDetectionParams(context));
    // A width of 0 is the mark of no face. The detector writes straight into the caller's
    // structure, so callers should go by the result code before using its fields.
    return searchedOrRefused(status, face->Width != 0 ? kOk : kErrNoFace);
}

PORTRIM_API int VZRK_DetectMultipleFaces_C(unsigned int image, int* count, TFacePosition* faces, int maxSize,
                                           int context)
{
    return Guarded([&]() -> int {
        TIppiImage* grey = nullptr;
        // maxSize is in bytes, not faces, and must hold at least one TFacePosition. The cast to
        // int keeps the comparison signed; without it a negative maxSize would convert to a huge
        // unsigned number and pass.
        const int opened = OpenGreyImage(image, count && faces, &grey,
                                         maxSize < int(sizeof(TFacePosition)) ? kErrFaceArrayTooSmall : kOk);
        if (opened != kOk) return opened;
        // No face leaves the count at 0 (the detector starts it there).
        *count = 0;
        return DetectMultipleFaces(grey, count, faces, maxSize, context);
    });
}

PORTRIM_API int VZRK_DetectMultipleFaces(unsigned int image, int* count, TFacePosition* faces, int maxSize)
{
    return VZRK_DetectMultipleFaces_C(image, count, faces, maxSize, 0);
}

PORTRIM_API int VZRK_DetectFace_C(unsigned int image, TFacePosition* face, int context)
{
    return Guarded([&]() -> int {
        TIppiImage* grey = nullptr;
        const int opened = OpenGreyImage(image, face != nullptr, &grey);
        if (opened != kOk) return opened;  // nothing is recorded
        // Starting at 0 matters because DetectFace can return before the detector runs: a 10 x 10
        // picture gives kErrImageTooSmall, and the 0 recorded below replaces the confidence of an
        // earlier face.
        int confidence = 0;
        const int result = DetectFace(grey, face, confidence, context);
        if (result == kErrInvalidArgument) return result;  // a refused picture records nothing either
        // Locked only after the search has finished, so detections on several threads do not wait
        // for each other here.
        TMutexLock lock(mutex_detectedfaceconfidence);
        DetectedFaceConfidence = confidence;
        return result;
    });
}

PORTRIM_API int VZRK_DetectFace(unsigned int image, TFacePosition* face)
{
    return VZRK_DetectFace_C(image, face, 0);
}

PORTRIM_API int VZRK_GetDetectedFaceConfidence(int* confidence)
{
    return Guarded([&]() -> int {
        // Checked before the pointer, so a null argument in an uninitialised library reports
        // kErrNotInitialised.
        if (!IsInitialised()) return kErrNotInitialised;
        if (!confidence) return kErrInvalidArgument;
        TMutexLock lock(mutex_detectedfaceconfidence);
        *confidence = DetectedFaceConfidence;
        return kOk;
    });
}

// The way into a face that an application takes: the library loads the photo into an
// image handle and finds its faces with its own detection; trainers and benchmarks then
// work on the detected face that holds an annotated one, or on a box made from the
// truth like the detection's when the detection missed it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "features/grid.h"
#include "image/TIppiImage.h"
#include "portrim.h"

// A photo in an image handle of the library (which must be initialised), freed with the
// object.
class LibraryPicture {
public:
    explicit LibraryPicture(const std::string& path);
    // The source's picture mirrored left to right, loaded from a buffer.
    LibraryPicture(const LibraryPicture& source, bool mirror);
    ~LibraryPicture();
    LibraryPicture(const LibraryPicture&) = delete;
    LibraryPicture& operator=(const LibraryPicture&) = delete;

    bool Loaded() const { return loaded_; }
    unsigned int Handle() const { return handle_; }
    // The handle's grey copy: the picture detection, eyes and features read.
    TIppiImage* Grey() const;
    // Every face VZRK_DetectMultipleFaces finds (none on failure).
    std::vector<TFacePosition> DetectFaces() const;

private:
    static constexpr unsigned int kNoHandle = ~0u;
    unsigned int handle_ = kNoHandle;  // a failed load may still have made one
    bool loaded_ = false;
};

// Runs work(0) ... work(count - 1) on the given number of threads, in no set order.
void ParallelFor(size_t count, int threads, const std::function<void(size_t)>& work);

// The detected face that holds the truth face: its centre within 0.4 of its width of the
// eyes' midpoint and a width of 1.3 to 4 eye distances; the nearest such face.
bool MatchDetection(const std::vector<TFacePosition>& faces, const TGrid& truth, TFacePosition* match);

// The box the library's detection draws, on average, around these eyes, turned by the
// eye line as the detection measures a face's tilt.
TFacePosition TruthBox(const TGrid& truth);

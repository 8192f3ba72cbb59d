/*
 * Loads photos through the library, collects the faces its detection finds and gives an annotated
 * face a box to work on. A mirrored picture is made by copying the source's pixels out, flipping
 * them and loading them as a new image with its own handle. MatchDetection looks for the annotated
 * face among the detected ones; where it returns false, TruthBox can build a box from the eyes
 * instead.
 */
#include "face_pictures.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "api/image_table.h"
#include "face_sets.h"

namespace {

// The library's detection on the training faces of the three sets: the eye distance is
// about 0.38 of the box width (IMM 0.34, Caltech and HELEN 0.38), and the eyes' midpoint
// lies about 0.06 of the width above the box centre, measured along the face
// (bench/eyes_bench reports both for the held-out faces).
constexpr double kEyeDistancePerWidth = 0.38;
constexpr double kEyesAboveCentre = 0.06;

}  // namespace

LibraryPicture::LibraryPicture(const std::string& path)
{
    std::string name = path;
    loaded_ = VZRK_LoadImageFromFile(&handle_, name.data()) == 0;
}

LibraryPicture::LibraryPicture(const LibraryPicture& source, bool mirror)
{
    int width = 0, height = 0, size = 0;
    // Returning early leaves handle_ at kNoHandle, so the destructor has nothing to free.
    if (!source.loaded_ || VZRK_GetImageWidth(source.handle_, &width) != 0 ||
        VZRK_GetImageHeight(source.handle_, &height) != 0 ||
        VZRK_GetImageBufferSize(source.handle_, &size, VZRK_IMAGEMODE_RGB) != 0)
        return;
    std::vector<unsigned char> rgb(static_cast<size_t>(size));
    if (VZRK_SaveImageToBuffer(source.handle_, rgb.data(), VZRK_IMAGEMODE_RGB) != 0) return;
    if (mirror)
        for (int y = 0; y < height; ++y) {
            // Rows are packed at width * 3 bytes, the stride also passed to the load below. Whole
            // pixels are swapped, which keeps the channel order; at width 5, columns 0 and 4, then
            // 1 and 3, change places.
            unsigned char* row = rgb.data() + size_t(y) * size_t(width) * 3;
            for (int x = 0; x < width / 2; ++x)
                std::swap_ranges(row + 3 * x, row + 3 * x + 3, row + 3 * (width - 1 - x));
        }
    loaded_ = VZRK_LoadImageFromBuffer(&handle_, rgb.data(), width, height, width * 3, VZRK_IMAGEMODE_RGB) == 0;
}

LibraryPicture::~LibraryPicture()
{
    if (handle_ != kNoHandle) VZRK_FreeImage(handle_);
}

TIppiImage* LibraryPicture::Grey() const
{
    ImageLookup lookup;
    ippiImgStruct* entry = lookup.Entry(handle_);
    return entry ? AcquireGrayImage(entry) : nullptr;
}

std::vector<TFacePosition> LibraryPicture::DetectFaces() const
{
    std::vector<TFacePosition> faces(512);
    int count = 0;
    if (!loaded_ ||
        VZRK_DetectMultipleFaces(handle_, &count, faces.data(), int(faces.size() * sizeof(TFacePosition))) != 0)
        count = 0;
    // The clamp keeps the resize within the 512 entries on offer.
    faces.resize(size_t(std::max(0, std::min(count, int(faces.size())))));
    return faces;
}

void ParallelFor(size_t count, int threads, const std::function<void(size_t)>& work)
{
    std::atomic<size_t> next{0};
    auto worker = [&]() {
        // The shared counter gives each index to one thread. Calls of work overlap, so it must
        // guard what it shares, and an exception leaving it ends the program.
        for (size_t i; (i = next++) < count;) work(i);
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < std::max(1, threads); ++t) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
}

bool MatchDetection(const std::vector<TFacePosition>& faces, const TGrid& truth, TFacePosition* match)
{
    const float mx = (truth.Node(0).x + truth.Node(1).x) / 2, my = (truth.Node(0).y + truth.Node(1).y) / 2;
    const float d = EyeDistance(truth);
    float best = 1e30f;
    for (const TFacePosition& f : faces) {
        const float offset = std::hypot(f.CenterX - mx, f.CenterY - my);
        // For eyes 38 pixels apart, widths 50 to 152 pass, and a face 100 wide may lie up to 40
        // pixels off. Equal offsets keep the earlier face.
        if (offset > 0.4f * f.Width || f.Width < 1.3f * d || f.Width > 4.f * d || offset >= best) continue;
        best = offset;
        *match = f;
    }
    return best < 1e30f;
}

TFacePosition TruthBox(const TGrid& truth)
{
    const TSPoint e0 = truth.Node(0), e1 = truth.Node(1);
    const double eyeLine = std::atan2(double(e1.y - e0.y), double(e1.x - e0.x));
    // Eyes at (100, 100) and (138, 100) give width 100 and centre (119, 106). As y points down, a
    // lower right eye makes Angle negative.
    const double w = EyeDistance(truth) / kEyeDistancePerWidth;
    // "Down the face" is the eye line turned a quarter clockwise.
    const double downX = -std::sin(eyeLine), downY = std::cos(eyeLine);
    TFacePosition face;
    face.Width = int(std::lround(w));
    face.CenterX = int(std::lround((e0.x + e1.x) / 2 + kEyesAboveCentre * w * downX));
    face.CenterY = int(std::lround((e0.y + e1.y) / 2 + kEyesAboveCentre * w * downY));
    face.Angle = -eyeLine * 180.0 / M_PI;
    return face;
}

// Eye localisation on the held-out faces (../shared/data/faces): the share of faces
// whose two eyes both come out within 0.05, 0.10 and 0.25 of the eye distance, and the
// time of one VZRK_DetectEyesInRegion call. Face positions come from the eye truth (a
// detection-like box, see FaceFromEyes), from the same boxes moved and scaled as a
// detector's might be, from the library's own face detection and from OpenCV's
// frontal-face cascade (the detected face that belongs to the annotated eyes). References: OpenCV's haarcascade_eye searched in the same face
// region (best detection per half, the region's usual eye places when it finds none),
// and those usual places alone, which show how much a position gives away by itself.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "api/image_table.h"
#include "eye_truth.h"
#include "portrim.h"

namespace {

struct Tally {
    int faces = 0;
    int within[3] = {0, 0, 0};
    void Add(const EyeTruth& truth, const TPoint* found)
    {
        const float d = EyeDistance(truth);
        const float e = std::max(std::hypot(found[0].x - truth.leftX, found[0].y - truth.leftY),
                                 std::hypot(found[1].x - truth.rightX, found[1].y - truth.rightY)) / d;
        const float limits[3] = {0.05f, 0.10f, 0.25f};
        ++faces;
        for (int i = 0; i < 3; ++i) within[i] += e <= limits[i];
    }
    void Print(const char* name) const
    {
        if (!faces) return;
        std::printf("  %-52s %5d faces  %5.1f%%  %5.1f%%  %5.1f%%\n", name, faces, 100.0 * within[0] / faces,
                    100.0 * within[1] / faces, 100.0 * within[2] / faces);
    }
};

// Puts a grey picture into a handle's picture (RGB), as a loader would.
void fillHandle(unsigned int handle, const TIppiImage& grey)
{
    ImageLookup lookup;
    ippiImgStruct* entry = lookup.Entry(handle);
    entry->Image->AllocNew(grey.Width, grey.Height);
    for (int y = 0; y < grey.Height; ++y) {
        const unsigned char* in = grey.RowFromTop(y);
        unsigned char* out = entry->Image->RowFromTop(y);
        for (int x = 0; x < grey.Width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
    }
    DiscardGrayImage(entry);
}

// The usual eye places of a face square: what a search that looks nowhere would say.
void fixedPlaces(const TFacePosition& face, TPoint* out)
{
    out[0] = {int(face.CenterX - 0.22 * face.Width), int(face.CenterY - 0.13 * face.Width)};
    out[1] = {int(face.CenterX + 0.22 * face.Width), out[0].y};
}

// OpenCV's eye cascade in the face square: the largest detection in each half.
void referenceEyes(cv::CascadeClassifier& cascade, const TIppiImage& grey, const TFacePosition& face, TPoint* out)
{
    cv::Mat picture(grey.Height, grey.Width, CV_8UC1);
    for (int y = 0; y < grey.Height; ++y) std::memcpy(picture.ptr(y), grey.RowFromTop(y), grey.Width);
    const int side = int(face.Width * 1.1);
    cv::Rect region(face.CenterX - side / 2, face.CenterY - int(0.4 * face.Width), side, side / 2);
    region &= cv::Rect(0, 0, grey.Width, grey.Height);
    fixedPlaces(face, out);  // when nothing is found
    if (region.width < 8 || region.height < 8) return;
    std::vector<cv::Rect> eyes;
    cascade.detectMultiScale(picture(region), eyes, 1.1, 3, 0, cv::Size(std::max(4, side / 12), std::max(4, side / 12)));
    int bestArea[2] = {0, 0};
    for (const cv::Rect& r : eyes) {
        const int cx = region.x + r.x + r.width / 2, cy = region.y + r.y + r.height / 2;
        const int half = cx < face.CenterX ? 0 : 1;
        if (r.area() > bestArea[half]) {
            bestArea[half] = r.area();
            out[half] = {cx, cy};
        }
    }
}

// The truth-based position moved and scaled as a detector might place it: width within
// +-15%, centre within +-7% of the width, the same draw for a face every run.
TFacePosition jittered(const TFacePosition& truth, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    TFacePosition face = truth;
    face.Width = std::max(8, int(std::lround(truth.Width * (1.f + 0.15f * unit(random)))));
    face.CenterX += int(std::lround(0.07f * truth.Width * unit(random)));
    face.CenterY += int(std::lround(0.07f * truth.Width * unit(random)));
    return face;
}

// The detected face that belongs to these eyes: its centre within 0.4 of its width of
// the eyes' midpoint and a width of 1.3 to 4 eye distances; the nearest such face.
bool matchFace(const std::vector<TFacePosition>& faces, const EyeTruth& eyes, TFacePosition* match)
{
    const float mx = (eyes.leftX + eyes.rightX) / 2, my = (eyes.leftY + eyes.rightY) / 2, d = EyeDistance(eyes);
    float best = 1e30f;
    for (const TFacePosition& f : faces) {
        const float offset = std::hypot(f.CenterX - mx, f.CenterY - my);
        if (offset > 0.4f * f.Width || f.Width < 1.3f * d || f.Width > 4.f * d || offset >= best) continue;
        best = offset;
        *match = f;
    }
    return best < 1e30f;
}

// OpenCV's frontal-face cascade: square boxes as face positions.
std::vector<TFacePosition> openCvFaces(cv::CascadeClassifier& cascade, const TIppiImage& grey)
{
    cv::Mat picture(grey.Height, grey.Width, CV_8UC1);
    for (int y = 0; y < grey.Height; ++y) std::memcpy(picture.ptr(y), grey.RowFromTop(y), grey.Width);
    std::vector<cv::Rect> boxes;
    cascade.detectMultiScale(picture, boxes, 1.1, 3, 0, cv::Size(20, 20));
    std::vector<TFacePosition> faces;
    for (const cv::Rect& r : boxes) faces.push_back({r.x + r.width / 2, r.y + r.height / 2, r.width, 0.0});
    return faces;
}

// The library's own detection of every face in the handle's picture.
std::vector<TFacePosition> libraryFaces(unsigned int handle)
{
    std::vector<TFacePosition> faces(512);
    int count = 0;
    if (VZRK_DetectMultipleFaces(handle, &count, faces.data(), int(faces.size() * sizeof(TFacePosition))) != 0)
        count = 0;
    faces.resize(std::max(0, std::min(count, int(faces.size()))));
    return faces;
}

enum Method { kOurs, kOpenCV, kFixed, kMethods };
const char* const kMethodNames[kMethods] = {"ours", "OpenCV eye cascade", "fixed places, no search"};
enum Set { kImm, kCaltech, kCaltechLarge, kSets };
const char* const kSetNames[kSets] = {"IMM", "Caltech", "Caltech, eye distance >= 20"};

struct Source {
    const char* name;
    Tally tally[kMethods][kSets];
};

}  // namespace

int main(int argc, char** argv)
{
    const std::string data = argc > 1 ? argv[1] : std::string(PORTRIM_SOURCE_DIR) + "/../shared/data";
    const std::vector<FaceSample> samples = LoadFaceSamples(data);
    if (samples.empty()) {
        std::printf("no annotated faces under %s\n", data.c_str());
        return 1;
    }
    cv::setNumThreads(1);
    cv::CascadeClassifier cascade("/usr/share/opencv4/haarcascades/haarcascade_eye.xml");
    char path[] = "";
    VZRK_Initialize(path);
    unsigned int handle = 0;
    VZRK_CreateEmptyImage(&handle);

    cv::CascadeClassifier faceCascade("/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml");
    Source sources[] = {{"face positions from the eye truth", {}},
                        {"eye-truth positions jittered", {}},
                        {"face positions from the library's own detection (faces it finds)", {}},
                        {"face positions from OpenCV's frontal-face cascade (faces it finds)", {}}};
    constexpr int kSources = 4, kDetectors = 2;
    const char* const detectorNames[kDetectors] = {"The library's detection", "OpenCV's face cascade"};
    int annotated[kSets] = {}, detected[kDetectors][kSets] = {};
    std::vector<TFacePosition> detectedFaces[kDetectors];
    double boxShape[kDetectors][3] = {};  // eye distance, eye height and eye midpoint offset, in face widths
    int boxShapeCount[kDetectors] = {};
    std::vector<double> callMs;
    std::string loaded;
    TIppiImage grey(timGray8u);
    unsigned faceIndex = 0;
    for (const FaceSample& s : samples) {
        if (!s.heldOut) continue;
        ++faceIndex;
        if (s.path != loaded) {
            if (!ReadGreyJpeg(s.path, grey)) continue;
            fillHandle(handle, grey);
            loaded = s.path;
            detectedFaces[0] = libraryFaces(handle);
            detectedFaces[1] = openCvFaces(faceCascade, grey);
        }
        const TFacePosition truth = FaceFromEyes(s.eyes);
        TFacePosition positions[kSources] = {truth, jittered(truth, faceIndex), {}, {}};
        bool usable[kSources] = {true, true, false, false};
        const int set = s.set == "imm" ? kImm : kCaltech;
        const bool large = set == kCaltech && EyeDistance(s.eyes) >= 20;
        ++annotated[set];
        if (large) ++annotated[kCaltechLarge];
        for (int k = 0; k < kDetectors; ++k) {
            TFacePosition& f = positions[2 + k];
            usable[2 + k] = matchFace(detectedFaces[k], s.eyes, &f);
            if (!usable[2 + k]) continue;
            ++detected[k][set];
            if (large) ++detected[k][kCaltechLarge];
            boxShape[k][0] += EyeDistance(s.eyes) / f.Width;
            boxShape[k][1] += ((s.eyes.leftY + s.eyes.rightY) / 2 - f.CenterY) / f.Width;
            boxShape[k][2] += ((s.eyes.leftX + s.eyes.rightX) / 2 - f.CenterX) / f.Width;
            ++boxShapeCount[k];
        }
        for (int p = 0; p < kSources; ++p) {
            if (!usable[p]) continue;
            TFacePosition face = positions[p];
            TPoint eyes[kMethods][40] = {};
            const auto t0 = std::chrono::steady_clock::now();
            if (VZRK_DetectEyesInRegion(handle, &face, &eyes[kOurs]) != 0) continue;
            callMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            referenceEyes(cascade, grey, face, eyes[kOpenCV]);
            fixedPlaces(face, eyes[kFixed]);
            for (int m = 0; m < kMethods; ++m) {
                sources[p].tally[m][set].Add(s.eyes, eyes[m]);
                if (large) sources[p].tally[m][kCaltechLarge].Add(s.eyes, eyes[m]);
            }
        }
    }
    std::printf("Held-out faces: both eyes within 0.05 / 0.10 / 0.25 of the eye distance\n");
    for (const Source& source : sources) {
        std::printf("%s\n", source.name);
        for (int set = 0; set < kSets; ++set)
            for (int m = 0; m < kMethods; ++m) {
                char label[96];
                std::snprintf(label, sizeof label, "%s, %s", kSetNames[set], kMethodNames[m]);
                source.tally[m][set].Print(label);
            }
    }
    for (int k = 0; k < kDetectors; ++k) {
        std::printf("%s found", detectorNames[k]);
        for (int set = 0; set < kSets; ++set)
            std::printf("  %s %d of %d", kSetNames[set], detected[k][set], annotated[set]);
        std::printf("\n");
        if (boxShapeCount[k])
            std::printf("  its boxes: eye distance %.3f of the width, eyes %.3f of the width from the centre "
                        "vertically, %.3f horizontally (eye-truth boxes: %.3f, %.3f, 0)\n",
                        boxShape[k][0] / boxShapeCount[k], boxShape[k][1] / boxShapeCount[k],
                        boxShape[k][2] / boxShapeCount[k], 1 / 2.3, -0.13);
    }
    std::sort(callMs.begin(), callMs.end());
    if (!callMs.empty()) {
        double sum = 0;
        for (double v : callMs) sum += v;
        std::printf("VZRK_DetectEyesInRegion, one thread: median %.2f ms, mean %.2f ms over %zu calls\n",
                    callMs[callMs.size() / 2], sum / callMs.size(), callMs.size());
    }
    VZRK_Finalize();
    return 0;
}

// Eye localisation on the held-out faces of the annotated sets (../shared/data/faces):
// per set, through the library's own detection and from truth-made boxes, the share of
// faces whose two eyes both come out within 0.05, 0.10 and 0.25 of the eye distance,
// the mean eye error, and the processor time of one VZRK_DetectEyesInRegion call.
// References: OpenCV's haarcascade_eye searched in the same face region (largest
// detection per half, the region's usual eye places when it finds none), and those
// usual places alone, which show how much a face position gives away by itself.
//
// usage: eyes_bench [DATA_DIR] [threads] [--validation | --learned]   (default ../shared/data, 4 threads)
//   --validation measures the validation part of the training side instead of the
//   held-out faces, for trying settings; --learned the faces the tables were learned
//   from, for how closely they fit them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "bench_util.h"
#include "held_out_faces.h"

namespace {

enum Method { kOurs, kOpenCV, kFixed, kMethods };
const char* const kMethodNames[kMethods] = {"ours", "OpenCV eye cascade", "fixed places, no search"};

// Eye errors over the eye distance, per way and method; negative where not measured.
struct EyeResult {
    float error[kWays][kMethods][2];
    TPoint found[2];  // ours, through the detection
    double callSeconds[kWays] = {-1, -1};
};

// The usual eye places of a face square: what a search that looks nowhere would say.
void fixedPlaces(const TFacePosition& face, TPoint* out)
{
    out[0] = {int(face.CenterX - 0.2 * face.Width), int(face.CenterY - 0.06 * face.Width)};
    out[1] = {int(face.CenterX + 0.2 * face.Width), out[0].y};
}

// OpenCV's eye cascade in the face square: the largest detection in each half.
void referenceEyes(cv::CascadeClassifier& cascade, const TIppiImage& grey, const TFacePosition& face, TPoint* out)
{
    cv::Mat picture(grey.Height, grey.Width, CV_8UC1);
    for (int y = 0; y < grey.Height; ++y) std::memcpy(picture.ptr(y), grey.RowFromTop(y), size_t(grey.Width));
    const int side = int(face.Width * 1.1);
    cv::Rect region(face.CenterX - side / 2, face.CenterY - int(0.4 * face.Width), side, side / 2);
    region &= cv::Rect(0, 0, grey.Width, grey.Height);
    fixedPlaces(face, out);  // when nothing is found
    if (region.width < 8 || region.height < 8) return;
    std::vector<cv::Rect> eyes;
    cascade.detectMultiScale(picture(region), eyes, 1.1, 3, 0,
                             cv::Size(std::max(4, side / 12), std::max(4, side / 12)));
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

void measureFace(const LibraryPicture& picture, const BenchFace& f, EyeResult& result)
{
    static thread_local cv::CascadeClassifier cascade("/usr/share/opencv4/haarcascades/haarcascade_eye.xml");
    const TGrid& truth = f.face->truth;
    const float d = EyeDistance(truth);
    for (int way = 0; way < kWays; ++way) {
        if (way == kDetected && !f.detected) continue;
        TFacePosition face = f.box[way];
        TPoint eyes[kMethods][40] = {};
        const double start = threadSeconds();
        if (VZRK_DetectEyesInRegion(picture.Handle(), &face, &eyes[kOurs]) != 0) continue;
        result.callSeconds[way] = threadSeconds() - start;
        referenceEyes(cascade, *picture.Grey(), face, eyes[kOpenCV]);
        fixedPlaces(face, eyes[kFixed]);
        if (way == kDetected) std::copy(eyes[kOurs], eyes[kOurs] + 2, result.found);
        for (int m = 0; m < kMethods; ++m)
            for (int k = 0; k < 2; ++k)
                result.error[way][m][k] =
                    std::hypot(eyes[m][k].x - truth.Node(k).x, eyes[m][k].y - truth.Node(k).y) / d;
    }
}

struct Tally {
    int faces = 0;
    int within[3] = {0, 0, 0};
    double meanError = 0;
    void Add(const float* e)
    {
        const float limits[3] = {0.05f, 0.10f, 0.25f};
        ++faces;
        for (int i = 0; i < 3; ++i) within[i] += std::max(e[0], e[1]) <= limits[i];
        meanError += (e[0] + e[1]) / 2;
    }
    void Print(const char* name) const
    {
        if (!faces) return;
        std::printf("    %-26s %5d faces  %5.1f%%  %5.1f%%  %5.1f%%   mean eye error %.3f\n", name, faces,
                    100.0 * within[0] / faces, 100.0 * within[1] / faces, 100.0 * within[2] / faces,
                    meanError / faces);
    }
};

// The detection's boxes about the eyes, in box widths along the face: what TruthBox copies.
void printBoxShape(const std::vector<BenchFace>& faces, BenchSet set)
{
    double sum[2] = {0, 0};
    int n = 0;
    for (const BenchFace& f : faces) {
        if (f.set != set || !f.detected) continue;
        const TGrid& t = f.face->truth;
        const double a = std::atan2(t.Node(1).y - t.Node(0).y, t.Node(1).x - t.Node(0).x);
        const double mx = (t.Node(0).x + t.Node(1).x) / 2 - f.box[kDetected].CenterX;
        const double my = (t.Node(0).y + t.Node(1).y) / 2 - f.box[kDetected].CenterY;
        sum[0] += EyeDistance(t) / f.box[kDetected].Width;
        sum[1] += (mx * std::sin(a) - my * std::cos(a)) / f.box[kDetected].Width;
        ++n;
    }
    if (n)
        std::printf("  detected boxes: eye distance %.3f of the width, eyes %.3f of the width above the centre\n",
                    sum[0] / n, sum[1] / n);
}

void report(const std::vector<BenchFace>& faces, const std::vector<EyeResult>& results)
{
    std::printf(
        "Both eyes within 0.05 / 0.10 / 0.25 of the eye distance; mean eye error / eye "
        "distance\n");
    for (int set = 0; set < kBenchSets; ++set) {
        int held = 0, found = 0;
        Tally tally[kWays][kMethods];
        Breakdown breakdown;
        for (size_t i = 0; i < faces.size(); ++i) {
            if (faces[i].set != set) continue;
            ++held;
            found += faces[i].detected;
            if (results[i].callSeconds[kDetected] >= 0) breakdown.Add(faces[i], results[i].found);
            for (int way = 0; way < kWays; ++way)
                if (results[i].callSeconds[way] >= 0)
                    for (int m = 0; m < kMethods; ++m) tally[way][m].Add(results[i].error[way][m]);
        }
        std::printf("%s: %d faces, the library's detection found %d\n", kBenchSetNames[set], held, found);
        for (int way = 0; way < kWays; ++way) {
            std::printf("  %s\n", kWayNames[way]);
            for (int m = 0; m < kMethods; ++m) tally[way][m].Print(kMethodNames[m]);
        }
        printBoxShape(faces, BenchSet(set));
        if (found) {
            std::printf("    ours through the detection, by eye distance and turn; misses by cause:\n");
            breakdown.Print();
        }
    }
    std::vector<double> ms;
    for (const EyeResult& r : results)
        for (double s : r.callSeconds)
            if (s >= 0) ms.push_back(1000.0 * s);
    std::sort(ms.begin(), ms.end());
    if (!ms.empty())
        std::printf("VZRK_DetectEyesInRegion, processor time: median %.2f ms over %zu calls\n", ms[ms.size() / 2],
                    ms.size());
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<AnnotatedFace> annotated;
    int threads = 4;
    std::vector<BenchFace> faces = BenchFacesFromArguments(argc, argv, annotated, &threads);
    if (faces.empty()) return 1;
    cv::setNumThreads(1);
    VZRK_Initialize(nullptr);
    std::vector<EyeResult> results(faces.size());
    MeasureFaces(faces, threads, [&](const LibraryPicture& picture, const BenchFace& f) {
        measureFace(picture, f, results[size_t(&f - faces.data())]);
    });
    report(faces, results);
    VZRK_Finalize();
    return 0;
}

// Face detection speed, one thread: our raw cascade scan against OpenCV's
// CascadeClassifier::detectMultiScale with the same cascade (scale factor 1.18,
// minNeighbors 0) on a 384 x 256 grey picture, and the full detection calls on a
// 1024 x 768 portrait and a group photo. Argument: the number of runs (best is kept).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "api/image_table.h"
#include "bench_util.h"
#include "detect/TIppiFaceDetector.h"
#include "picture_util.h"
#include "portrim.h"

namespace {

// Best thread CPU time of two callables measured alternately, so that load from other
// processes on the machine weighs on both alike.
template <typename A, typename B>
std::pair<double, double> bestCpuSecondsPaired(int runs, A&& a, B&& b)
{
    double bestA = 1e30, bestB = 1e30;
    for (int i = 0; i < runs; ++i) {
        double t0 = threadSeconds();
        a();
        bestA = std::min(bestA, threadSeconds() - t0);
        // The clock is read afresh, so the bookkeeping after a() is not charged to b().
        t0 = threadSeconds();
        b();
        bestB = std::min(bestB, threadSeconds() - t0);
    }
    return {bestA, bestB};
}

const char* kCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml";

// Compares position by position, so the same boxes in another order count as different.
bool sameHits(const std::vector<TRectangle>& a, const std::vector<TRectangle>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].left != b[i].left || a[i].top != b[i].top || a[i].right != b[i].right || a[i].bottom != b[i].bottom)
            return false;
    return true;
}

// Times three forms of our scan, each paired with its own fresh OpenCV measurement, so that a
// ratio compares runs made at about the same time. The figures are processor time of this thread,
// unlike the wall times in fullDetection.
void rawScan(int runs)
{
    cv::Mat photo =
        cv::imread(std::string(PORTRIM_SOURCE_DIR) + "/tests/fixtures/astronaut.png", cv::IMREAD_GRAYSCALE);
    cv::Mat grey;
    // The crop takes rows 64 to 404 of the first 512 columns, so the photo must be at least 512 x
    // 405. Both sides shrink by about 0.75: 512 gives 384, and 341 gives 255.75, rounded to 256.
    cv::resize(photo(cv::Rect(0, 64, 512, 341)), grey, cv::Size(384, 256), 0, 0, cv::INTER_AREA);
    TIppiImage image(timGray8u);
    FillImage(grey, image);
    TIppiFaceDetector detector;
    cv::CascadeClassifier opencv(kCascade);
    std::vector<TRectangle> hits, reference;
    std::vector<cv::Rect> found;
    // The variable cv hides the namespace of that name, but a name before :: is looked up without
    // regard to variables, so cv::Mat and the like still work below.
    const auto [ours, cv] = bestCpuSecondsPaired(
        runs, [&] { detector.DetectFaceRaw(image, hits, 1.0f); },
        [&] { opencv.detectMultiScale(grey, found, 1.18, 0); });
    // Declared outside the lambda, so one object serves all runs of the measurement that follows.
    ScanWorkspace workspace;
    const auto [reused, cv3] = bestCpuSecondsPaired(
        runs, [&] { detector.DetectFaceRaw(image, hits, 1.0f, workspace); },
        [&] { opencv.detectMultiScale(grey, found, 1.18, 0); });
    // The plain scan gets a quarter of the runs, but at least one: 20 runs become 5.
    const auto [plain, cv2] = bestCpuSecondsPaired(
        std::max(1, runs / 4), [&] { detector.DetectFaceRawReference(image, reference, 1.0f); },
        [&] { opencv.detectMultiScale(grey, found, 1.18, 0); });
    const double mp = 384 * 256 / 1e6;
    // The vector hits was last passed to the scan with the workspace, so the comparison with the
    // plain scan judges that form.
    std::printf(
        "raw scan of a 384 x 256 grey picture, thread CPU time, best of %d: %zu hits ours (%s the plain "
        "scan's), %zu OpenCV\n",
        runs, hits.size(), sameHits(hits, reference) ? "same as" : "DIFFERENT FROM", found.size());
    printRow("raw scan (fast)", ours, cv, mp);
    printRow("raw scan (workspace reused)", reused, cv3, mp);
    printRow("raw scan (plain reference)", plain, cv2, mp);
}

void fullDetection(int runs)
{
    const std::string shared = std::string(PORTRIM_SOURCE_DIR) + "/../shared/data/faces/";
    cv::Mat portrait = cv::imread(shared + "imm/images/01-1m.jpg");
    const char* portraitName = "IMM 01-1m.jpg";
    // Without the portrait from the shared data the fixture picture takes its place, and the
    // printed name tells which was used.
    if (portrait.empty()) {
        portrait = cv::imread(std::string(PORTRIM_SOURCE_DIR) + "/tests/fixtures/astronaut.png");
        portraitName = "astronaut.png";
    }
    cv::resize(portrait, portrait, cv::Size(1024, 768), 0, 0, cv::INTER_CUBIC);
    char path[] = "";
    VZRK_Initialize(path);
    // The handle is made after VZRK_Initialize and before the clock starts, so the conversion of
    // the picture is not timed.
    const unsigned int single = HandleOfBgr(portrait);
    TFacePosition face{};
    int result = 0;
    // The best time may come from any run, whereas result and face hold what the last run left.
    const double one = bestSeconds(runs, [&] { result = VZRK_DetectFace(single, &face); });
    std::printf(
        "VZRK_DetectFace, %s at 1024 x 768, default parameters: %.1f ms (result %d, centre %d,%d width %d "
        "angle %.1f)\n",
        portraitName, one * 1e3, result, face.CenterX, face.CenterY, face.Width, face.Angle);

    cv::Mat group = cv::imread(shared + "caltech/images/pic08172.jpg");
    // The group photo has no substitute: when it cannot be read, this part is skipped without a
    // message.
    if (!group.empty()) {
        const unsigned int many = HandleOfBgr(group);
        std::vector<TFacePosition> faces(512);
        int count = 0;
        // Half the runs given to this function, at least one. With the default of 20 on the
        // command line, main passes 5 and the group photo is measured twice.
        const double all = bestSeconds(std::max(1, runs / 2), [&] {
            result = VZRK_DetectMultipleFaces(many, &count, faces.data(), int(faces.size() * sizeof(TFacePosition)));
        });
        cv::CascadeClassifier opencv(kCascade);
        cv::Mat grey;
        // Done before timing, so OpenCV's figure leaves out the grey conversion, while our call
        // starts from the colour picture.
        cv::cvtColor(group, grey, cv::COLOR_BGR2GRAY);
        std::vector<cv::Rect> found;
        const double cv = bestSeconds(std::max(1, runs / 2), [&] { opencv.detectMultiScale(grey, found); });
        std::printf(
            "VZRK_DetectMultipleFaces, Caltech pic08172.jpg (%d x %d, 31 annotated faces, eyes ~12 px "
            "apart): %.1f ms, %d faces (result %d); OpenCV detectMultiScale defaults: %.1f ms, %zu faces\n",
            group.cols, group.rows, all * 1e3, count, result, cv * 1e3, found.size());
    }
    VZRK_Finalize();
}

}  // namespace

int main(int argc, char** argv)
{
    // Holds OpenCV to the calling thread; processor time counted for this thread would miss work
    // done in others.
    cv::setNumThreads(1);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    rawScan(runs);
    // The full detection calls run a quarter as often as the raw scan.
    fullDetection(std::max(1, runs / 4));
    return 0;
}

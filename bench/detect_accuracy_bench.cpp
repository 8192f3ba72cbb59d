// Detection rate on the annotated faces of ../shared/data/faces (IMM and Caltech), ours
// (VZRK_DetectMultipleFaces, default parameters) against OpenCV's detectMultiScale with
// the same cascade and its default settings. A face counts as found when a detected box
// contains both eye centres and its width is 1.5 to 4 times the eye distance.
// Arguments: worker threads (default 3), use every n-th Caltech photo (default 1).
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "picture_util.h"

namespace {

// Scores two detectors on the same annotated photos. The readers turn each set's text file into a
// map from photo name to eye positions; reportRate shares the photos among worker threads, runs
// both detectors on the same decoded picture, brings their results to Box and lets faceFound judge
// both by one rule. The library is initialised before the first worker starts and finalised after
// the last has been joined.
const char* kCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml";

// The two eye centres in pixels of the photo, the same coordinates as Box.
struct Eyes {
    double ax, ay, bx, by;
};

struct Box {
    double left, top, right, bottom;
};

using Annotations = std::map<std::string, std::vector<Eyes>>;

Annotations readImm(const std::string& dir)
{
    Annotations faces;
    std::ifstream in(dir + "/eye_centres_px.csv");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        // With commas turned into blanks, stream extraction can split the fields.
        for (char& c : line)
            if (c == ',') c = ' ';
        std::istringstream fields(line);
        std::string name;
        Eyes e{};
        // A line without a name and four numbers is skipped. Lines with the same name add further
        // faces to one photo.
        if (fields >> name >> e.ax >> e.ay >> e.bx >> e.by) faces[name].push_back(e);
    }
    return faces;
}

// Reads blank-separated lines with no header; fields after the four eye coordinates are ignored.
// The value of every must be at least 1, which main ensures, as it is used as a divisor.
Annotations readCaltech(const std::string& dir, int every)
{
    Annotations all, kept;
    std::ifstream in(dir + "/eyes_nose_mouth.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        Eyes e{};
        if (fields >> name >> e.ax >> e.ay >> e.bx >> e.by) all[name].push_back(e);
    }
    int i = 0;
    // The map is ordered by name, so the same photos are chosen on each run: with every = 3, those
    // at 0, 3, 6 and so on, together with all their faces.
    for (auto& entry : all)
        if (i++ % every == 0) kept.insert(entry);
    return kept;
}

// Tells whether one box fits the annotated face. For eyes 40 pixels apart the width must be 60 to
// 160, limits included. Boxes that fit no face are not counted against a detector, so the result
// is a detection rate and says nothing about false alarms.
bool faceFound(const Eyes& e, const std::vector<Box>& boxes)
{
    const double distance = std::hypot(e.bx - e.ax, e.by - e.ay);
    for (const Box& b : boxes) {
        const double width = b.right - b.left;
        const bool inside = e.ax >= b.left && e.ax <= b.right && e.bx >= b.left && e.bx <= b.right &&
                            e.ay >= b.top && e.ay <= b.bottom && e.by >= b.top && e.by <= b.bottom;
        if (inside && width >= 1.5 * distance && width <= 4.0 * distance) return true;
    }
    return false;
}

std::vector<Box> ourBoxes(const cv::Mat& bgr)
{
    const unsigned int handle = HandleOfBgr(bgr);
    std::vector<TFacePosition> faces(512);
    int count = 0;
    // The capacity is given in bytes, not in faces.
    VZRK_DetectMultipleFaces(handle, &count, faces.data(), int(faces.size() * sizeof(TFacePosition)));
    VZRK_FreeImage(handle);
    std::vector<Box> boxes;
    for (int i = 0; i < count; ++i) {
        // The library gives a centre and a width, used here as the side of a square: centre 100
        // and width 50 span 75 to 125.
        const double half = faces[i].Width / 2.0;
        boxes.push_back(
            {faces[i].CenterX - half, faces[i].CenterY - half, faces[i].CenterX + half, faces[i].CenterY + half});
    }
    return boxes;
}

std::vector<Box> openCvBoxes(cv::CascadeClassifier& classifier, const cv::Mat& bgr)
{
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    std::vector<cv::Rect> found;
    classifier.detectMultiScale(grey, found);
    std::vector<Box> boxes;
    for (const cv::Rect& r : found)
        boxes.push_back({double(r.x), double(r.y), double(r.x + r.width), double(r.y + r.height)});
    return boxes;
}

void reportRate(const char* name, const std::string& imageDir, const Annotations& faces, int threads)
{
    std::vector<const Annotations::value_type*> photos;
    // Pointers into the map stay valid because faces is not changed while the workers run.
    for (const auto& entry : faces) photos.push_back(&entry);
    std::atomic<size_t> next{0};
    std::atomic<int> total{0}, ours{0}, theirs{0}, unreadable{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            // One classifier per thread: detectMultiScale keeps working state in the object, so
            // threads must not share it.
            cv::CascadeClassifier classifier(kCascade);
            // The atomic increment hands each index to exactly one worker, and a fast worker
            // simply takes more photos.
            for (size_t i = next++; i < photos.size(); i = next++) {
                const cv::Mat bgr = cv::imread(imageDir + "/" + photos[i]->first, cv::IMREAD_COLOR);
                // The faces of an unreadable photo are left out of the total, so they lower
                // neither rate; the photo count printed below still includes it.
                if (bgr.empty()) {
                    ++unreadable;
                    continue;
                }
                const std::vector<Box> a = ourBoxes(bgr), b = openCvBoxes(classifier, bgr);
                for (const Eyes& e : photos[i]->second) {
                    ++total;
                    ours += faceFound(e, a);
                    theirs += faceFound(e, b);
                }
            }
        });
    for (auto& w : workers) w.join();
    // The workers are joined, so the counters are final. The lower limit of 1 avoids a division by
    // zero when no face was counted.
    std::printf("%-8s %5zu photos, %5d annotated faces: ours %5.1f%% (%d), OpenCV %5.1f%% (%d)%s\n", name,
                photos.size(), total.load(), 100.0 * ours / std::max(1, total.load()), ours.load(),
                100.0 * theirs / std::max(1, total.load()), theirs.load(),
                unreadable ? " (some photos unreadable)" : "");
}

}  // namespace

int main(int argc, char** argv)
{
    // Keeps OpenCV from starting threads of its own inside each worker.
    cv::setNumThreads(1);
    const int threads = argc > 1 ? std::atoi(argv[1]) : 3;
    const int every = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const std::string root = std::string(PORTRIM_SOURCE_DIR) + "/../shared/data/faces";
    char path[] = "";
    VZRK_Initialize(path);
    reportRate("IMM", root + "/imm/images", readImm(root + "/imm"), threads);
    reportRate("Caltech", root + "/caltech/images", readCaltech(root + "/caltech", every), threads);
    if (every > 1) std::printf("(Caltech: every %d-th photo)\n", every);
    VZRK_Finalize();
    return 0;
}

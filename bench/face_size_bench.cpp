// The smallest face each detection performance finds, relative to the picture: one face
// of each of 155 annotated photos (80 frontal IMM portraits, types 1 and 2; every 16th
// HELEN photo in name order) is cut out with its surroundings, brought to a face 80
// pixels wide, and set in the middle of mid-grey 4:3 landscape canvases that grow in
// steps of 4%, so that the face's width falls from 40% to 3% of the canvas's shorter
// side. At every step each performance (0, 1, 2; ptSetDetectionPerformance_C) searches
// the canvas with VZRK_DetectMultipleFaces_C. The face counts as found when a detection
// holds both annotated eyes and is 1.5 to 4 times as wide as the eye distance. The face's
// width is the library's own face box on the photo (performance 2); photos where that
// detection misses the annotated face are left out.
//
// It prints, per performance, the share of faces found at each size, and the smallest
// sizes at which 10%, 50% and 90% of the faces are found.
//
// usage: face_size_bench [DATA_DIR] [threads]   (default ../shared/data, 4 threads)
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <portrim.h>

namespace {

constexpr int kPerformances = 3;
constexpr double kFaceWidth = 80;  // pixels, on every canvas
constexpr double kLargest = 0.40, kSmallest = 0.03, kStep = 1.04;
// Each performance is tried around its limit only: above its range it misses no more
// faces than at the range's top, below it finds none.
constexpr double kRange[kPerformances][2] = {{0.12, 0.40}, {0.05, 0.18}, {0.03, 0.12}};

struct Photo {
    std::string path;
    double ax, ay, bx, by;  // eye centres
};

std::vector<Photo> readEyes(const std::string& dir, const std::string& csv, bool (*take)(const std::string&, int))
{
    std::vector<Photo> photos;
    std::ifstream in(dir + "/" + csv);
    std::string line;
    std::getline(in, line);  // header
    int index = 0;
    while (std::getline(in, line)) {
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream fields(line);
        Photo p;
        std::string name;
        if (!(fields >> name >> p.ax >> p.ay >> p.bx >> p.by)) continue;
        if (take(name, index++)) {
            p.path = dir + "/images/" + name;
            photos.push_back(p);
        }
    }
    return photos;
}

// IMM names are PERSON-TYPE(m|f).jpg; types 1 and 2 are frontal.
bool immFrontal(const std::string& name, int)
{
    const size_t dash = name.find('-');
    return dash != std::string::npos && (name[dash + 1] == '1' || name[dash + 1] == '2');
}

bool everySixteenth(const std::string&, int index)
{
    return index % 16 == 0;
}

// The eyes, scaled by s about the origin and then moved by (dx, dy).
Photo moved(const Photo& p, double s, double dx, double dy)
{
    return {p.path, p.ax * s + dx, p.ay * s + dy, p.bx * s + dx, p.by * s + dy};
}

bool holdsFace(const TFacePosition& f, const Photo& eyes)
{
    const double half = f.Width / 2.0, distance = std::hypot(eyes.bx - eyes.ax, eyes.by - eyes.ay);
    auto inside = [&](double x, double y) {
        return std::abs(x - f.CenterX) <= half && std::abs(y - f.CenterY) <= half;
    };
    return inside(eyes.ax, eyes.ay) && inside(eyes.bx, eyes.by) && f.Width >= 1.5 * distance &&
           f.Width <= 4.0 * distance;
}

// The detection that holds the annotated face, or null.
const TFacePosition* findFace(unsigned int image, int ctx, const Photo& eyes, std::vector<TFacePosition>& faces)
{
    int count = 0;
    if (VZRK_DetectMultipleFaces_C(image, &count, faces.data(), int(faces.size() * sizeof(TFacePosition)), ctx) != 0)
        return nullptr;
    for (int i = 0; i < count; ++i)
        if (holdsFace(faces[size_t(i)], eyes)) return &faces[size_t(i)];
    return nullptr;
}

struct Patch {
    std::vector<unsigned char> rgb;
    int width = 0, height = 0;
    Photo eyes;        // in the patch
    int faceX, faceY;  // the face's centre in the patch
};

// The face with a face width around it on each side, brought to a face kFaceWidth wide.
bool cutPatch(const Photo& photo, int ctx, Patch& patch)
{
    constexpr unsigned int kNone = ~0u;  // freeing it does nothing; 0 may be another thread's
    unsigned int image = kNone, cut = kNone, small = kNone;
    std::vector<TFacePosition> faces(64);
    bool ok = VZRK_LoadImageFromFile(&image, const_cast<char*>(photo.path.c_str())) == 0;
    const TFacePosition* face = ok ? findFace(image, ctx, photo, faces) : nullptr;
    int w = 0, h = 0, size = 0;
    if (face) {
        const int x1 = std::max(0, face->CenterX - 3 * face->Width / 2);
        const int y1 = std::max(0, face->CenterY - 3 * face->Width / 2);
        VZRK_GetImageWidth(image, &w);
        VZRK_GetImageHeight(image, &h);
        const int x2 = std::min(w - 1, face->CenterX + 3 * face->Width / 2);
        const int y2 = std::min(h - 1, face->CenterY + 3 * face->Width / 2);
        const double s = kFaceWidth / face->Width;
        ok = VZRK_CreateEmptyImage(&cut) == 0 && VZRK_CreateEmptyImage(&small) == 0 &&
             VZRK_CopyRect(image, x1, y1, x2, y2, cut) == 0 && VZRK_ResizeImage(cut, s, small) == 0 &&
             VZRK_GetImageWidth(small, &patch.width) == 0 && VZRK_GetImageHeight(small, &patch.height) == 0 &&
             VZRK_GetImageBufferSize(small, &size, VZRK_IMAGEMODE_RGB) == 0;
        if (ok) {
            patch.rgb.resize(size_t(size));
            ok = VZRK_SaveImageToBuffer(small, patch.rgb.data(), VZRK_IMAGEMODE_RGB) == 0;
            patch.eyes = moved(photo, s, -x1 * s, -y1 * s);
            patch.faceX = int((face->CenterX - x1) * s);
            patch.faceY = int((face->CenterY - y1) * s);
        }
    }
    for (unsigned int handle : {image, cut, small}) VZRK_FreeImage(handle);
    return face && ok;
}

std::vector<double> fractions()
{
    std::vector<double> out;
    for (double f = kLargest; f >= kSmallest; f /= kStep) out.push_back(f);
    return out;
}

bool measured(int performance, double step)
{
    return step >= kRange[performance][0] && step <= kRange[performance][1];
}

// found[performance][step] for one face, where measured.
void measure(const Patch& patch, const int* contexts, std::vector<std::vector<char>>& found)
{
    const std::vector<double> steps = fractions();
    std::vector<TFacePosition> faces(256);
    unsigned int canvas = 0;
    if (VZRK_CreateEmptyImage(&canvas) != 0) return;
    for (size_t i = 0; i < steps.size(); ++i) {
        const int height = int(std::lround(kFaceWidth / steps[i])), width = height * 4 / 3;
        // The face's centre on the canvas's centre; what of the patch falls outside is cut.
        const int left = width / 2 - patch.faceX, top = height / 2 - patch.faceY;
        const int x0 = std::max(0, -left), x1 = std::min(patch.width, width - left);
        std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 3, 128);
        for (int y = std::max(0, -top); y < std::min(patch.height, height - top); ++y)
            std::copy_n(&patch.rgb[(size_t(y) * size_t(patch.width) + size_t(x0)) * 3], size_t(x1 - x0) * 3,
                        &pixels[(size_t(top + y) * size_t(width) + size_t(left + x0)) * 3]);
        VZRK_AssignImageFromBuffer(canvas, pixels.data(), width, height, width * 3, VZRK_IMAGEMODE_RGB);
        const Photo eyes = moved(patch.eyes, 1, left, top);
        for (int p = 0; p < kPerformances; ++p)
            if (measured(p, steps[i])) found[size_t(p)][i] = findFace(canvas, contexts[p], eyes, faces) != nullptr;
    }
    VZRK_FreeImage(canvas);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string data = argc > 1 ? argv[1] : "../shared/data";
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    std::vector<Photo> photos = readEyes(data + "/faces/imm", "eye_centres_px.csv", immFrontal);
    const size_t imm = photos.size();
    for (const Photo& p : readEyes(data + "/faces/helen", "eyes.csv", everySixteenth)) photos.push_back(p);
    std::printf("%zu photos (%zu IMM, %zu HELEN)\n", photos.size(), imm, photos.size() - imm);
    if (photos.empty() || ptInitialize() != 0) return 1;
    int contexts[kPerformances];
    for (int p = 0; p < kPerformances; ++p)
        if (ptCreateContextID(&contexts[p]) != 0 || ptSetDetectionPerformance_C(p, contexts[p]) != 0) return 1;

    const std::vector<double> steps = fractions();
    std::vector<std::vector<std::vector<char>>> found(
        photos.size(), std::vector<std::vector<char>>(kPerformances, std::vector<char>(steps.size(), 0)));
    std::vector<char> usable(photos.size(), 0);
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < photos.size();) {
                Patch patch;
                if (!cutPatch(photos[i], contexts[2], patch)) continue;
                usable[i] = 1;
                measure(patch, contexts, found[i]);
                std::fprintf(stderr, ".");
            }
        });
    for (std::thread& w : workers) w.join();
    std::fprintf(stderr, "\n");

    const int total = int(std::count(usable.begin(), usable.end(), 1));
    if (total == 0) return 1;
    std::printf("%d faces measured (%zu left out: the detection on the photo missed them)\n\n", total,
                photos.size() - size_t(total));
    std::vector<std::vector<int>> counts(kPerformances, std::vector<int>(steps.size(), 0));
    for (size_t i = 0; i < photos.size(); ++i)
        for (int p = 0; p < kPerformances; ++p)
            for (size_t s = 0; s < steps.size(); ++s) counts[size_t(p)][s] += usable[i] && found[i][size_t(p)][s];
    std::printf("face width / shorter side (4:3 width)   found at performance 0       1       2\n");
    for (size_t s = 0; s < steps.size(); ++s) {
        std::printf("          %5.1f%% (%5.1f%%)                          ", 100 * steps[s], 75 * steps[s]);
        for (int p = 0; p < kPerformances; ++p)
            if (measured(p, steps[s]))
                std::printf(" %6.1f%%", 100.0 * counts[size_t(p)][s] / total);
            else
                std::printf("       -");
        std::printf("\n");
    }
    // Counted up from the smallest size: the first at which the share reaches 10%, 50%, 90%.
    std::printf(
        "\nthe smallest face width (of the shorter side; of a 4:3 width) at which 10%% / 50%% / 90%% are found\n");
    for (int p = 0; p < kPerformances; ++p) {
        std::printf("performance %d:", p);
        for (double share : {0.1, 0.5, 0.9}) {
            double from = 0;
            for (size_t s = steps.size(); s-- > 0 && from == 0;)
                if (measured(p, steps[s]) && counts[size_t(p)][s] >= share * total) from = steps[s];
            std::printf("  %4.1f%% (%4.1f%%)", 100 * from, 75 * from);
        }
        std::printf("\n");
    }
    for (int p = 0; p < kPerformances; ++p) ptFreeContextID(contexts[p]);
    ptFinalize();
    return 0;
}

/*
 * Turns two face landmark sets into 40-node truth grids, loads and mirrors pictures, and derives a
 * face box from a grid. Both set loaders follow one path: read a text record, place and mark the
 * nodes it gives, then let fitUnmarked fill the rest from the global MeanGrid40. That grid must be
 * loaded before a fit, and marking must come first, since the marks choose both what the fit
 * learns from and what it may overwrite. JPEGs are decoded by libjpeg into a plain buffer, then
 * copied into the picture type.
 */
#include "face_data.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <jpeglib.h>
#include <setjmp.h>

#include "kit/copy.h"
#include "portrim.h"

namespace {

// Entry n is the node that takes n's place in a mirrored face. The table is its own inverse (3
// gives 4, 4 gives 3), so mirroring twice restores the order; midline nodes such as 2, 20 and 29
// map to themselves.
const int kMirror[40] = {1, 0, 2, 4, 3, 5, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 19, 18, 17, 16,
                         20, 21, 22, 26, 25, 24, 23, 28, 27, 29, 31, 30, 33, 32, 35, 34, 37, 36, 39, 38};

TSPoint mid(TSPoint a, TSPoint b)
{
    return TSPoint{(a.x + b.x) / 2, (a.y + b.y) / 2};
}

// Both ends are inclusive: 21 to 28 averages eight points.
TSPoint centroid(const std::vector<TSPoint>& p, int first, int last)
{
    TSPoint c{0, 0};
    for (int i = first; i <= last; ++i) {
        c.x += p[size_t(i)].x;
        c.y += p[size_t(i)].y;
    }
    const float n = float(last - first + 1);
    return TSPoint{c.x / n, c.y / n};
}

// Fills unmarked nodes from the mean grid fitted (least-squares similarity) to the
// marked ones; extra pairs (mean position, truth) may join the fit.
void fitUnmarked(AnnotatedFace& f, const std::vector<std::pair<TSPoint, TSPoint>>& extra)
{
    std::vector<std::pair<TSPoint, TSPoint>> pairs = extra;
    for (int n = 0; n < 40; ++n)
        if (f.marked[n]) pairs.push_back({MeanGrid40.Node(n), f.truth.Node(n)});
    double mx = 0, my = 0, tx = 0, ty = 0;
    for (auto& p : pairs) {
        mx += p.first.x;
        my += p.first.y;
        tx += p.second.x;
        ty += p.second.y;
    }
    const double k = double(pairs.size());
    mx /= k, my /= k, tx /= k, ty /= k;
    // With both sets centred, a and b are the scale times the cosine and sine of the turn. A truth
    // twice the mean grid's size and unturned gives a = 2, b = 0. The pairs need at least two
    // distinct mean positions, or norm is zero.
    double a = 0, b = 0, norm = 0;
    for (auto& p : pairs) {
        const double ux = p.first.x - mx, uy = p.first.y - my;
        const double vx = p.second.x - tx, vy = p.second.y - ty;
        a += ux * vx + uy * vy;
        b += ux * vy - uy * vx;
        norm += ux * ux + uy * uy;
    }
    a /= norm, b /= norm;
    for (int n = 0; n < 40; ++n) {
        if (f.marked[n]) continue;
        const double ux = MeanGrid40.Node(n).x - mx, uy = MeanGrid40.Node(n).y - my;
        f.truth.Node(n) = TSPoint{float(tx + a * ux - b * uy), float(ty + b * ux + a * uy)};
    }
}

// Places the outline nodes along the jaw polyline at the arc-length fractions they
// have along the mean grid's outline.
void placeOutline(AnnotatedFace& f, const std::vector<TSPoint>& jaw)
{
    // Runs from one end of the jaw to the other through the midline node 29, and must follow the
    // same direction as the jaw points.
    static const int outline[7] = {30, 12, 14, 29, 15, 13, 31};
    auto length = [](TSPoint a, TSPoint b) { return std::hypot(double(a.x - b.x), double(a.y - b.y)); };
    std::vector<double> meanAt(7, 0.0);
    for (int i = 1; i < 7; ++i)
        meanAt[size_t(i)] = meanAt[size_t(i - 1)] + length(MeanGrid40.Node(outline[i - 1]), MeanGrid40.Node(outline[i]));
    std::vector<double> jawAt(jaw.size(), 0.0);
    for (size_t i = 1; i < jaw.size(); ++i) jawAt[i] = jawAt[i - 1] + length(jaw[i - 1], jaw[i]);
    for (int i = 0; i < 7; ++i) {
        // A node halfway along the mean outline lands at 100 on a jaw 200 long, whatever the
        // spacing of the jaw points.
        const double want = meanAt[size_t(i)] / meanAt[6] * jawAt.back();
        size_t s = 1;
        while (s + 1 < jaw.size() && jawAt[s] < want) ++s;
        // Segment s runs from point s - 1 to s, so the jaw needs at least two points. The floor on
        // the divisor covers repeated points, whose segment has no length.
        const double t = (want - jawAt[s - 1]) / std::max(1e-9, jawAt[s] - jawAt[s - 1]);
        const TSPoint a = jaw[s - 1], b = jaw[s];
        f.truth.Node(outline[i]) = TSPoint{float(a.x + t * (b.x - a.x)), float(a.y + t * (b.y - a.y))};
        f.marked[outline[i]] = true;
    }
}

// Maps the 58 landmarks to nodes: 24 directly or as averages, 7 along the jaw, and the remaining 9
// (5 to 11, 32 and 33) by the fit.
AnnotatedFace immFace(const std::vector<TSPoint>& p)
{
    AnnotatedFace f;
    // All 40 nodes must exist first, because the later steps assign them by index.
    for (int n = 0; n < 40; ++n) f.truth.AddNode(TSPoint{0, 0});
    auto set = [&](int node, TSPoint v) {
        f.truth.Node(node) = v;
        f.marked[node] = true;
    };
    set(0, centroid(p, 21, 28));
    set(1, centroid(p, 13, 20));
    set(23, p[21]);
    set(24, p[25]);
    set(25, p[17]);
    set(26, p[13]);
    set(16, p[37]);
    set(34, mid(p[35], p[36]));
    set(17, p[34]);
    set(18, p[29]);
    set(35, mid(p[30], p[31]));
    set(19, p[32]);
    set(22, mid(p[47], p[57]));
    set(2, centroid(p, 49, 55));
    set(27, p[48]);
    set(28, p[56]);
    set(3, p[39]);
    set(4, p[43]);
    set(36, p[40]);
    set(20, p[41]);
    set(37, p[42]);
    set(38, p[46]);
    set(21, p[45]);
    set(39, p[44]);
    // Points 0 to 12 are the jaw. This goes before the fit so that the outline nodes are marked,
    // and so steer the fit instead of being replaced by it.
    placeOutline(f, std::vector<TSPoint>(p.begin(), p.begin() + 13));
    fitUnmarked(f, {});
    return f;
}

// Empty cells in the middle are kept, but one after a trailing comma is not: "a,,b" gives three
// cells, "a," gives one. Quotes have no special meaning.
std::vector<std::string> splitCsv(const std::string& line)
{
    std::vector<std::string> out;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) out.push_back(cell);
    return out;
}

// mgr must stay the first member: libjpeg hands back a pointer to it, which onJpegError casts to
// the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// libjpeg's error_exit must not return, and its default ends the process; jumping back lets
// decodeJpeg report failure instead.
void onJpegError(j_common_ptr info)
{
    longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Decodes into an RGB buffer; C-style so the jump leaves nothing behind.
unsigned char* decodeJpeg(FILE* file, int* width, int* height)
{
    jpeg_decompress_struct info;
    JpegError error;
    // Volatile because it changes between setjmp and a possible longjmp; otherwise its value after
    // the jump would be indeterminate and the free unreliable.
    unsigned char* volatile pixels = nullptr;
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = onJpegError;
    error.mgr.output_message = [](j_common_ptr) {};
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        free(pixels);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // The output colour space has to be set after the header is read, which picks defaults, and
    // before decompression starts.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    *width = int(info.output_width);
    *height = int(info.output_height);
    // Rows are packed without padding. The caller owns the buffer and releases it with free.
    pixels = static_cast<unsigned char*>(malloc(size_t(*width) * size_t(*height) * 3));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + size_t(info.output_scanline) * size_t(*width) * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

}  // namespace

bool LoadRgbJpeg(const std::string& path, TIppiImage& rgb)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    int w = 0, h = 0;
    unsigned char* pixels = decodeJpeg(file, &w, &h);
    std::fclose(file);
    if (!pixels) return false;
    rgb.Mode = timRGB8u;
    const bool ok = rgb.AllocNew(w, h);
    // Copied row by row because the picture's rows need not be packed like the buffer's.
    if (ok)
        for (int y = 0; y < h; ++y) std::memcpy(rgb.RowFromTop(y), pixels + size_t(y) * w * 3, size_t(w) * 3);
    free(pixels);
    return ok;
}

bool LoadGreyJpeg(const std::string& path, TIppiImage& grey)
{
    TIppiImage rgb(timRGB8u);
    if (!LoadRgbJpeg(path, rgb)) return false;
    grey.Mode = timGray8u;
    return grey.CopyFrom(rgb);
}

// Moves whole pixels, so channel order within a pixel is kept; stored row order is kept too. The
// two pictures must be distinct, as an in-place run would overwrite pixels not yet read.
void MirrorPicture(const TIppiImage& src, TIppiImage& dst)
{
    dst.Mode = src.Mode;
    dst.AllocNew(src.Width, src.Height);
    const int bpp = BytesPerPixel(src.Mode);
    for (int r = 0; r < src.Height; ++r) {
        const unsigned char* s = src.Data + ptrdiff_t(r) * src.Step;
        unsigned char* d = dst.Data + ptrdiff_t(r) * dst.Step;
        for (int x = 0; x < src.Width; ++x) std::memcpy(d + (src.Width - 1 - x) * bpp, s + x * bpp, size_t(bpp));
    }
}

// Uses the same x to width - 1 - x rule as MirrorPicture, so grid and picture stay aligned: at
// width 100, node 0 at x = 30 becomes node 1 at x = 69.
TGrid MirrorGrid(const TGrid& g, int width)
{
    TGrid out(g);
    for (int n = 0; n < 40; ++n) {
        const TSPoint p = g.Node(kMirror[n]);
        out.Node(n) = TSPoint{float(width - 1) - p.x, p.y};
    }
    return out;
}

// Goes with MirrorGrid, using the same table. in and out must be different arrays, or swapped
// pairs would lose a mark.
void MirrorMarks(const bool in[40], bool out[40])
{
    for (int n = 0; n < 40; ++n) out[n] = in[kMirror[n]];
}

float EyeDistance(const TGrid& g)
{
    return std::hypot(g.Node(1).x - g.Node(0).x, g.Node(1).y - g.Node(0).y);
}

std::vector<AnnotatedFace> LoadImmFaces(const std::string& dataDir)
{
    if (MeanGrid40.NodeCount() != 40) MeanGrid40.LoadFromString(kMeanGridString);
    std::vector<AnnotatedFace> faces;
    std::ifstream in(dataDir + "/faces/imm/landmarks58_px.csv");
    std::string line;
    // The first line holds column headings, not a face.
    std::getline(in, line);
    while (std::getline(in, line)) {
        const std::vector<std::string> cells = splitCsv(line);
        // Three leading cells, then 58 x,y pairs: point 57 sits in cells 117 and 118. Shorter
        // lines are skipped; a non-numeric coordinate makes stof throw.
        if (cells.size() < 3 + 116) continue;
        std::vector<TSPoint> p(58);
        for (int i = 0; i < 58; ++i)
            p[size_t(i)] = TSPoint{std::stof(cells[size_t(3 + 2 * i)]), std::stof(cells[size_t(4 + 2 * i)])};
        AnnotatedFace f = immFace(p);
        f.image = dataDir + "/faces/imm/images/" + cells[0];
        f.person = cells[0].substr(0, 2);
        // Splitting by person keeps all photos of one person on the same side.
        f.heldOut = std::stoi(f.person) % 5 == 0;
        faces.push_back(f);
    }
    return faces;
}

std::vector<AnnotatedFace> LoadCaltechFaces(const std::string& dataDir, float minEyeDistance)
{
    if (MeanGrid40.NodeCount() != 40) MeanGrid40.LoadFromString(kMeanGridString);
    std::vector<AnnotatedFace> faces;
    std::ifstream in(dataDir + "/faces/caltech/eyes_nose_mouth.txt");
    std::string name;
    float v[8];
    std::string previous;
    int pictureIndex = -1;
    while (in >> name >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5] >> v[6] >> v[7]) {
        // Counts runs of equal names, so neighbouring records of one picture share an index and a
        // side of the split. Counting before the size filter keeps the split independent of
        // minEyeDistance.
        if (name != previous) ++pictureIndex;
        previous = name;
        AnnotatedFace f;
        for (int n = 0; n < 40; ++n) f.truth.AddNode(TSPoint{0, 0});
        f.truth.Node(0) = TSPoint{v[0], v[1]};
        f.truth.Node(1) = TSPoint{v[2], v[3]};
        f.truth.Node(2) = TSPoint{v[4], v[5]};
        f.marked[0] = f.marked[1] = f.marked[2] = true;
        if (EyeDistance(f.truth) < minEyeDistance) continue;
        // The mouth centre lies between the lip centres (nodes 20 and 21).
        const TSPoint meanMouth = mid(MeanGrid40.Node(20), MeanGrid40.Node(21));
        // The mouth centre steers the fit as a fourth pair but marks no node; nodes 20 and 21
        // still get fitted places.
        fitUnmarked(f, {{meanMouth, TSPoint{v[6], v[7]}}});
        f.image = dataDir + "/faces/caltech/images/" + name;
        f.person = name;
        f.heldOut = pictureIndex % 5 == 4;
        faces.push_back(f);
    }
    return faces;
}

// The shifts dx and dy scale with the jittered width: eyes 59 apart with scaleJitter 0.1 give a
// width of 165, so dx = 0.1 moves the box 16.5 pixels before rounding.
TFacePosition FacePositionFor(const TGrid& truth, double scaleJitter, double dx, double dy, double angleJitter)
{
    const TSPoint e0 = truth.Node(0), e1 = truth.Node(1);
    const double eyeLine = std::atan2(double(e1.y - e0.y), double(e1.x - e0.x));
    // The mean grid's eyes are 59 pixels apart for a face width of 150.
    const double w = EyeDistance(truth) * 150.0 / 59.0 * (1.0 + scaleJitter);
    // Eye midpoint relative to the placed grid's centre, in face widths, before turning.
    const double ox = (126.5 - 128.0) / 150.0 * w, oy = (129.0 - 127.0) / 150.0 * w;
    // The eye offset is turned with the eye line before being subtracted. For level eyes and w =
    // 150 it is (-1.5, 2), putting the grid centre 1.5 right of and 2 above the eye midpoint.
    const double c = std::cos(eyeLine), s = std::sin(eyeLine);
    const double gx = (e0.x + e1.x) / 2.0 - (ox * c - oy * s);
    const double gy = (e0.y + e1.y) / 2.0 - (ox * s + oy * c);
    TFacePosition face;
    face.Width = int(std::lround(w));
    face.CenterX = int(std::lround(gx + dx * w));
    // CenterY lies a rounded tenth of the width below the grid centre, 15 pixels at w = 150.
    face.CenterY = int(std::lround(gy + std::floor(0.1 * w + 0.5) + dy * w));
    // Angle is in degrees and runs opposite to atan2: an eye line of +10 degrees gives -10.
    face.Angle = -eyeLine * 180.0 / M_PI + angleJitter;
    return face;
}

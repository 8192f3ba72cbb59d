#include "face_sets.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace {

const int kMirror[40] = {1,  0,  2,  4,  3,  5,  7,  6,  9,  8,  11, 10, 13, 12, 15, 14, 19, 18, 17, 16,
                         20, 21, 22, 26, 25, 24, 23, 28, 27, 29, 31, 30, 33, 32, 35, 34, 37, 36, 39, 38};

using Points = std::vector<TSPoint>;

TSPoint mid(TSPoint a, TSPoint b)
{
    return TSPoint{(a.x + b.x) / 2, (a.y + b.y) / 2};
}

TSPoint centroid(const Points& p, int first, int last)
{
    TSPoint c{0, 0};
    for (int i = first; i <= last; ++i) {
        c.x += p[size_t(i)].x;
        c.y += p[size_t(i)].y;
    }
    const float n = float(last - first + 1);
    return TSPoint{c.x / n, c.y / n};
}

std::vector<std::string> splitCsv(const std::string& line)
{
    std::vector<std::string> out;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) out.push_back(cell);
    return out;
}

// A face with no node marked yet.
AnnotatedFace emptyFace(FaceSet set, const std::string& image, const std::string& group)
{
    AnnotatedFace f;
    f.set = set;
    f.image = image;
    f.group = group;
    for (int n = 0; n < 40; ++n) f.truth.AddNode(TSPoint{0, 0});
    return f;
}

void mark(AnnotatedFace& f, int node, TSPoint p)
{
    f.truth.Node(node) = p;
    f.marked[node] = true;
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

// IMM's 58 points. The jaw points chosen for the outline nodes are those that sit where
// the mean grid puts them once faces are aligned on eyes, nose and mouth; the jaw line
// ends below the cheek nodes 32 and 33, which stay unmarked.
void markImm(AnnotatedFace& f, const Points& p)
{
    const std::pair<int, int> single[] = {{23, 21}, {24, 25}, {25, 17}, {26, 13}, {16, 37}, {17, 34},
                                          {18, 29}, {19, 32}, {27, 48}, {28, 56}, {3, 39},  {4, 43},
                                          {36, 40}, {20, 41}, {37, 42}, {38, 46}, {21, 45}, {39, 44},
                                          {30, 1},  {12, 3},  {29, 6},  {13, 9},  {31, 11}};
    for (auto [node, point] : single) mark(f, node, p[size_t(point)]);
    mark(f, 0, centroid(p, 21, 28));
    mark(f, 1, centroid(p, 13, 20));
    mark(f, 2, centroid(p, 49, 55));
    mark(f, 22, mid(p[47], p[57]));
    mark(f, 34, mid(p[35], p[36]));
    mark(f, 35, mid(p[30], p[31]));
    mark(f, 14, mid(p[4], p[5]));
    mark(f, 15, mid(p[7], p[8]));
}

// The 68 iBUG points of HELEN, LFPW and 300-W, each node taken from the point (or the midpoint of two) that
// sits where the mean grid puts the node. The nostril nodes 27 and 28 mark the tops of
// the nose wings, which the iBUG scheme does not mark (its 31 and 35 lie at the
// nostrils' lower edge, a third of the eye distance lower), so they stay unmarked, as do
// the head outline and the face sides at eye level.
void mark68(AnnotatedFace& f, const Points& p)
{
    const std::pair<int, int> single[] = {{2, 30},  {3, 48},  {4, 54},  {16, 18}, {17, 21}, {18, 22}, {19, 25},
                                          {22, 27}, {23, 36}, {24, 39}, {25, 42}, {26, 45}, {36, 49}, {20, 51},
                                          {37, 53}, {38, 59}, {21, 57}, {39, 55}, {29, 8},  {32, 1},  {30, 3},
                                          {12, 5},  {13, 11}, {31, 13}, {33, 15}};
    for (auto [node, point] : single) mark(f, node, p[size_t(point)]);
    mark(f, 0, centroid(p, 36, 41));
    mark(f, 1, centroid(p, 42, 47));
    mark(f, 34, mid(p[19], p[20]));
    mark(f, 35, mid(p[23], p[24]));
    mark(f, 14, mid(p[6], p[7]));
    mark(f, 15, mid(p[9], p[10]));
}

Points csvPoints(const std::vector<std::string>& cells, size_t first, int count)
{
    Points p(static_cast<size_t>(count), TSPoint{0, 0});
    for (int i = 0; i < count; ++i)
        p[size_t(i)] = TSPoint{std::stof(cells[first + size_t(2 * i)]), std::stof(cells[first + size_t(2 * i + 1)])};
    return p;
}

void loadImm(const std::string& dir, std::vector<AnnotatedFace>& out)
{
    std::ifstream in(dir + "/landmarks58_px.csv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        const std::vector<std::string> cells = splitCsv(line);
        if (cells.size() < 3 + 116) continue;
        AnnotatedFace f = emptyFace(FaceSet::Imm, dir + "/images/" + cells[0], cells[0].substr(0, 2));
        markImm(f, csvPoints(cells, 3, 58));
        fitUnmarked(f, {});
        out.push_back(f);
    }
}

void loadCaltech(const std::string& dir, std::vector<AnnotatedFace>& out)
{
    std::ifstream in(dir + "/eyes_nose_mouth.txt");
    std::string name;
    float v[8];
    // The mouth centre lies between the lip centres (nodes 20 and 21).
    const TSPoint meanMouth = mid(MeanGrid40.Node(20), MeanGrid40.Node(21));
    while (in >> name >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5] >> v[6] >> v[7]) {
        AnnotatedFace f = emptyFace(FaceSet::Caltech, dir + "/images/" + name, name);
        mark(f, 0, TSPoint{v[0], v[1]});
        mark(f, 1, TSPoint{v[2], v[3]});
        mark(f, 2, TSPoint{v[4], v[5]});
        fitUnmarked(f, {{meanMouth, TSPoint{v[6], v[7]}}});
        out.push_back(f);
    }
}

// The 68-point sets hold each picture's scale from the original (images.csv: x, y after
// the name and three other columns).
std::map<std::string, TSPoint> pictureScales(const std::string& dir)
{
    std::map<std::string, TSPoint> scales;
    std::ifstream in(dir + "/images.csv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        const std::vector<std::string> cells = splitCsv(line);
        if (cells.size() >= 8) scales[cells[0]] = TSPoint{std::stof(cells[6]), std::stof(cells[7])};
    }
    return scales;
}

// A set with HELEN's layout: 68 iBUG points per face in the delivered picture's pixels,
// written as the original 1-based .pts values times the picture's scale. The 0-based centre
// of a pixel lies half a scaled pixel and half a delivered pixel lower; pictures without a
// scale are left out rather than trained a pixel off.
void load68(const std::string& dir, FaceSet set, std::string (*group)(const std::string&),
            std::vector<AnnotatedFace>& out)
{
    const std::map<std::string, TSPoint> scales = pictureScales(dir);
    std::ifstream in(dir + "/landmarks68_px.csv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        const std::vector<std::string> cells = splitCsv(line);
        if (cells.size() < 1 + 136) continue;
        const std::string& name = cells[0];
        const auto scale = scales.find(name);
        if (scale == scales.end()) continue;
        Points p = csvPoints(cells, 1, 68);
        for (TSPoint& q : p) {
            q.x -= 0.5f * scale->second.x + 0.5f;
            q.y -= 0.5f * scale->second.y + 0.5f;
        }
        AnnotatedFace f = emptyFace(set, dir + "/images/" + name, group(name));
        mark68(f, p);
        fitUnmarked(f, {});
        out.push_back(f);
    }
}

// HELEN: the Flickr photo id before the face number; LFPW: the part and the picture's
// number; 300-W: the picture.
std::string helenGroup(const std::string& name)
{
    return name.substr(0, name.find('_'));
}

std::string pictureGroup(const std::string& name)
{
    return name.substr(0, name.rfind('.'));
}

// The one split: per set, groups in name order, every fifth held out, every tenth of
// the rest kept for validation.
void split(std::vector<AnnotatedFace>& faces, FaceSet set)
{
    std::map<std::string, int> rank;
    for (const AnnotatedFace& f : faces)
        if (f.set == set) rank[f.group] = 0;
    int index = 0, training = 0;
    for (auto& [group, r] : rank) r = index++ % 5 == 4 ? -1 : training++;
    for (AnnotatedFace& f : faces) {
        if (f.set != set) continue;
        const int r = rank[f.group];
        f.heldOut = r < 0;
        f.validation = r >= 0 && r % 10 == 9;
    }
}

}  // namespace

const char* FaceSetName(FaceSet set)
{
    switch (set) {
    case FaceSet::Imm: return "IMM";
    case FaceSet::Caltech: return "Caltech";
    case FaceSet::Helen: return "HELEN";
    case FaceSet::Lfpw: return "LFPW";
    case FaceSet::W300: return "300-W";
    }
    return "?";
}

std::vector<AnnotatedFace> LoadFaceSets(const std::string& dataDir)
{
    if (MeanGrid40.NodeCount() != 40) MeanGrid40.LoadFromString(kMeanGridString);
    std::vector<AnnotatedFace> faces;
    loadImm(dataDir + "/faces/imm", faces);
    loadCaltech(dataDir + "/faces/caltech", faces);
    load68(dataDir + "/faces/helen", FaceSet::Helen, helenGroup, faces);
    load68(dataDir + "/faces/lfpw", FaceSet::Lfpw, pictureGroup, faces);
    load68(dataDir + "/faces/300w", FaceSet::W300, pictureGroup, faces);
    std::stable_sort(faces.begin(), faces.end(), [](const AnnotatedFace& a, const AnnotatedFace& b) {
        return a.set != b.set ? a.set < b.set : a.image < b.image;
    });
    for (int set = 0; set < kFaceSets; ++set) split(faces, FaceSet(set));
    return faces;
}

float EyeDistance(const TGrid& g)
{
    return std::hypot(g.Node(1).x - g.Node(0).x, g.Node(1).y - g.Node(0).y);
}

int MirroredNode(int n)
{
    return kMirror[n];
}

TGrid MirrorGrid(const TGrid& g, int width)
{
    TGrid out(g);
    for (int n = 0; n < 40; ++n) {
        const TSPoint p = g.Node(kMirror[n]);
        out.Node(n) = TSPoint{float(width - 1) - p.x, p.y};
    }
    return out;
}

void MirrorMarks(const bool in[40], bool out[40])
{
    for (int n = 0; n < 40; ++n) out[n] = in[kMirror[n]];
}

TFacePosition MirrorFace(const TFacePosition& face, int width)
{
    TFacePosition out = face;
    out.CenterX = width - 1 - face.CenterX;
    out.Angle = -face.Angle;
    return out;
}

// The annotated face sets beside the project (../shared/data/faces), read once for every
// trainer and benchmark: IMM (58 landmarks), Caltech web faces (eyes, nose tip, mouth
// centre), and HELEN, LFPW and 300-W (68 iBUG points each), each face turned into a
// 40-node truth grid in the node order of the library's mean grid, with one rule for what
// is held out.
#pragma once

#include <string>
#include <vector>

#include "features/grid.h"
#include "portrim.h"

enum class FaceSet { Imm, Caltech, Helen, Lfpw, W300 };
constexpr int kFaceSets = 5;
const char* FaceSetName(FaceSet set);

struct AnnotatedFace {
    std::string image;  // path of the photo
    FaceSet set = FaceSet::Imm;
    // Faces of one group fall on the same side of the split: the IMM person, the Caltech
    // picture, the HELEN Flickr photo, the LFPW picture (its number within its part), the
    // 300-W picture.
    std::string group;
    TGrid truth;  // 40 nodes, 0-based pixel centres; unmarked nodes placed by fitting the mean grid
    bool marked[40] = {};
    bool heldOut = false;     // never trained on; the benchmarks measure these
    bool validation = false;  // training side, left out when a trainer validates its settings
};

// Every annotated face of the five sets under dataDir (.../shared/data), pictures in
// name order; a set whose files are missing gives no faces. In each set the groups are
// sorted by name and every fifth (the 5th, 10th, ...) is held out, about 20%; of the
// others every tenth is the validation part.
std::vector<AnnotatedFace> LoadFaceSets(const std::string& dataDir);

// Distance between the eye centres (nodes 0 and 1).
float EyeDistance(const TGrid& g);

// A picture mirrored left to right moves node n of a grid to node MirroredNode(n).
int MirroredNode(int n);
TGrid MirrorGrid(const TGrid& g, int width);
void MirrorMarks(const bool in[40], bool out[40]);
TFacePosition MirrorFace(const TFacePosition& face, int width);

// The trainers' and benchmarks' loader of the annotated face sets: the 68-point sets'
// marks (1-based .pts values times the picture's scale) must land on 0-based pixel
// centres, and the one split must keep every group on one side.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "face_sets.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

struct Picture {
    std::string name;
    float scaleX, scaleY;
    bool listed = true;  // has a row in images.csv
};

// Point p of every face at (40 + 3 (p % 10), 60 + 5 (p / 10)), in the CSV's scaled
// 1-based values.
TSPoint csvPoint(int p)
{
    return TSPoint{40.f + 3.f * float(p % 10), 60.f + 5.f * float(p / 10)};
}

// A set folder in HELEN's layout under root/faces/folder.
void write68Set(const std::string& root, const std::string& folder, const std::vector<Picture>& pictures)
{
    const std::string dir = root + "/faces/" + folder;
    fs::create_directories(dir);
    std::ofstream images(dir + "/images.csv"), marks(dir + "/landmarks68_px.csv");
    images << "image,source_split,orig_width,orig_height,width,height,scale_x,scale_y,eye_distance_px\n";
    marks << "image";
    for (int p = 0; p < 68; ++p) marks << ",x" << p << ",y" << p;
    marks << "\n";
    for (const Picture& pic : pictures) {
        if (pic.listed)
            images << pic.name << ",trainset,400,400,200,200," << pic.scaleX << "," << pic.scaleY << ",30\n";
        marks << pic.name;
        for (int p = 0; p < 68; ++p) marks << "," << csvPoint(p).x << "," << csvPoint(p).y;
        marks << "\n";
    }
}

std::string freshRoot(const char* name)
{
    const std::string root = test_support::scratchDir() + test_support::ownFileName(name);
    fs::remove_all(root);
    return root;
}

TEST(FaceSets, SixtyEightPointMarksLandOnZeroBasedPixelCentres)
{
    struct Case {
        const char* name;
        float scaleX, scaleY;
    } const cases[] = {{"kept_size.jpg", 1.f, 1.f}, {"halved.jpg", 0.5f, 0.5f}, {"uneven.jpg", 0.448f, 0.25f}};
    const std::string root = freshRoot("marks");
    std::vector<Picture> pictures;
    for (const Case& c : cases) pictures.push_back({c.name, c.scaleX, c.scaleY});
    write68Set(root, "lfpw", pictures);
    const std::vector<AnnotatedFace> faces = LoadFaceSets(root);
    ASSERT_EQ(faces.size(), 3u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AnnotatedFace* face = nullptr;
        for (const AnnotatedFace& f : faces)
            if (fs::path(f.image).filename() == c.name) face = &f;
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->set, FaceSet::Lfpw);
        // A scaled pixel's centre lies half a scaled pixel and half a delivered pixel
        // below the scaled 1-based value.
        const float dx = 0.5f * c.scaleX + 0.5f, dy = 0.5f * c.scaleY + 0.5f;
        TSPoint eye{0, 0};
        for (int p = 36; p <= 41; ++p) eye.x += csvPoint(p).x / 6, eye.y += csvPoint(p).y / 6;
        EXPECT_NEAR(face->truth.Node(0).x, eye.x - dx, 1e-3);
        EXPECT_NEAR(face->truth.Node(0).y, eye.y - dy, 1e-3);
        // Node 2, the nose tip, is point 30; node 29, the chin, point 8.
        EXPECT_NEAR(face->truth.Node(2).x, csvPoint(30).x - dx, 1e-3);
        EXPECT_NEAR(face->truth.Node(29).y, csvPoint(8).y - dy, 1e-3);
        EXPECT_TRUE(face->marked[0] && face->marked[2] && face->marked[29]);
    }
    fs::remove_all(root);
}

TEST(FaceSets, FaceWithoutItsPicturesScaleIsLeftOut)
{
    const std::string root = freshRoot("unlisted");
    write68Set(root, "300w", {{"indoor_001.jpg", 1, 1}, {"indoor_002.jpg", 1, 1, false}});
    const std::vector<AnnotatedFace> faces = LoadFaceSets(root);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(fs::path(faces[0].image).filename(), "indoor_001.jpg");
    EXPECT_EQ(faces[0].set, FaceSet::W300);
    fs::remove_all(root);
}

// HELEN groups by photo (several faces each here), LFPW by part and picture number
// (the same number in both parts is two groups), 300-W by picture: in every set the
// 5th, 10th, ... group in name order is held out and every tenth of the rest validates.
TEST(FaceSets, SplitKeepsGroupsWholeAndHoldsOutEveryFifth)
{
    const std::string root = freshRoot("split");
    std::vector<Picture> helen, lfpw, w300;
    for (int photo = 0; photo < 25; ++photo) {
        const std::string id = std::to_string(1000 + photo);
        for (int face = 1; face <= 1 + photo % 3; ++face)
            helen.push_back({id + "_" + std::to_string(face) + ".jpg", 1, 1});
    }
    for (const char* part : {"test", "train"})
        for (int n = 1; n <= 13; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "%s_image_%04d.jpg", part, n);
            lfpw.push_back({name, 0.5f, 0.5f});
        }
    for (int n = 1; n <= 25; ++n) w300.push_back({"outdoor_" + std::to_string(100 + n) + ".jpg", 1, 1});
    write68Set(root, "helen", helen);
    write68Set(root, "lfpw", lfpw);
    write68Set(root, "300w", w300);
    const std::vector<AnnotatedFace> faces = LoadFaceSets(root);
    ASSERT_EQ(faces.size(), helen.size() + lfpw.size() + w300.size());

    struct Expect {
        FaceSet set;
        size_t groups;
    } const expected[] = {{FaceSet::Helen, 25}, {FaceSet::Lfpw, 26}, {FaceSet::W300, 25}};
    for (const Expect& e : expected) {
        SCOPED_TRACE(FaceSetName(e.set));
        std::map<std::string, std::set<int>> sides;  // group -> 0 training, 1 validation, 2 held out
        for (const AnnotatedFace& f : faces)
            if (f.set == e.set) sides[f.group].insert(f.heldOut ? 2 : f.validation ? 1 : 0);
        ASSERT_EQ(sides.size(), e.groups);
        int index = 0, training = 0, held = 0, validating = 0;
        for (const auto& [group, side] : sides) {
            ASSERT_EQ(side.size(), 1u) << group << " falls on both sides";
            const int s = *side.begin();
            const bool heldOut = index++ % 5 == 4;
            EXPECT_EQ(s == 2, heldOut) << group;
            if (!heldOut) {
                EXPECT_EQ(s == 1, training++ % 10 == 9) << group;
            }
            held += s == 2;
            validating += s == 1;
        }
        EXPECT_EQ(held, int(e.groups / 5));
        EXPECT_EQ(validating, 2);
    }
    fs::remove_all(root);
}

}  // namespace

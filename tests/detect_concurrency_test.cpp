// Detection on many threads at once: each thread works on its own handle, and the results
// are those of one thread working alone.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/image_table.h"
#include "fixture_png.h"
#include "portrim.h"
#include "test_support.h"

namespace {

struct Result {
    int single = 0, multiple = 0, count = 0;
    TFacePosition face{};
    TFacePosition faces[4]{};
};

// Even pictures through the single-face call, odd ones through the multi-face call.
Result detect(unsigned int handle, int index, int ctx)
{
    Result r;
    if (index % 2 == 0) {
        r.single = VZRK_DetectFace_C(handle, &r.face, ctx);
        int confidence = 0;
        EXPECT_EQ(VZRK_GetDetectedFaceConfidence(&confidence), 0);
    } else {
        r.multiple = VZRK_DetectMultipleFaces_C(handle, &r.count, r.faces, sizeof r.faces, ctx);
    }
    return r;
}

void expectSame(const TFacePosition& a, const TFacePosition& b)
{
    EXPECT_EQ(a.CenterX, b.CenterX);
    EXPECT_EQ(a.CenterY, b.CenterY);
    EXPECT_EQ(a.Width, b.Width);
    EXPECT_EQ(a.Angle, b.Angle);
}

TEST(DetectConcurrency, EightThreadsOnTheirOwnHandlesMatchOneThread)
{
    char path[] = "";
    ASSERT_EQ(VZRK_Initialize(path), 0);
    TIppiImage photo(timRGB8u);
    ASSERT_TRUE(LoadFixturePng("astronaut.png", photo, timRGB8u));
    // A small working size and the upright pass alone keep the sanitiser builds quick; the
    // face still spans 25 pixels and the fine search covers the pictures' turns.
    int ctx = 0;
    ASSERT_EQ(VZRK_CreateContext_ID(&ctx), 0);
    ASSERT_EQ(VZRK_SetFaceDetectionParameters_C(false, true, 192, ctx), 0);

    constexpr int kThreads = 8;
    std::vector<unsigned int> handles(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        TIppiImage turned(timRGB8u);
        ASSERT_TRUE(photo.Rotate(turned, 2.0 * (i - kThreads / 2)));
        ASSERT_EQ(VZRK_CreateEmptyImage(&handles[i]), 0);
        ImageLookup lookup;
        ASSERT_TRUE(lookup.Image(handles[i])->Assign(turned));
    }
    std::vector<Result> alone(kThreads), together(kThreads);
    for (int i = 0; i < kThreads; ++i) alone[i] = detect(handles[i], i, ctx);
    // Fresh handles, so every thread also makes its grey copy concurrently.
    for (int i = 0; i < kThreads; ++i) {
        TIppiImage turned(timRGB8u);
        photo.Rotate(turned, 2.0 * (i - kThreads / 2));
        ImageLookup lookup;
        ippiImgStruct* entry = lookup.Entry(handles[i]);
        lookup.Close();
        entry->Image->Assign(turned);
        DiscardGrayImage(entry);
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back([&, i] { together[i] = detect(handles[i], i, ctx); });
    for (auto& t : threads) t.join();

    int found = 0;
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(together[i].single, alone[i].single);
        EXPECT_EQ(together[i].multiple, alone[i].multiple);
        ASSERT_EQ(together[i].count, alone[i].count);
        expectSame(together[i].face, alone[i].face);
        for (int f = 0; f < alone[i].count; ++f) expectSame(together[i].faces[f], alone[i].faces[f]);
        found += i % 2 == 0 ? alone[i].single == 0 : alone[i].count > 0;
    }
    EXPECT_GE(found, kThreads / 2) << "the pictures should mostly show a face";
    VZRK_FreeContext_ID(ctx);
    VZRK_Finalize();
}

}  // namespace

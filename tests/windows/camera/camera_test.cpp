// vizoracam against a real DirectShow graph: fake capture filters stand in for cameras and a
// stand-in vizora.dll records the bitmaps it receives. Opens and closes wait 3 s each, so the
// checks run as one story that reuses its open cameras.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "check.h"
#include "fake_camera.h"
#include "stand_in_vizora.h"
#include "task_memory_spy.h"
#include "vizoracam.h"

namespace {

CLSID fakeClsid(unsigned short n)
{
    return CLSID{0x5eed0000u + n, 0x7c3a, 0x4d2e, {0x9a, 0x41, 0x61, 0x6b, 0x65, 0x63, 0x61, 0x6d}};
}

// Listed in this order: the device enumerator walks the registry keys, named by class id.
FakeCamera cameraA({fakeClsid(1),
                    L"Fake Camera A",
                    {{64, 48, kVideoInfo},
                     {32, 24, kVideoInfo},
                     {64, -48, kVideoInfo},
                     {40, 30, kVideoInfo2},
                     {32, 24, kVideoInfo},
                     {48, 36, kShortVideoInfo}},
                    true,
                    11});
// Its samples run a page past the frame, which ends exactly at a page boundary of the section.
FakeCamera cameraB(
    {fakeClsid(2), L"Fake Camera B", {{256, -16, kVideoInfo}, {20, 10, kVideoInfo2}}, true, 22, 4096});
FakeCamera twinFirst({fakeClsid(3), L"Fake Twin", {{8, 8, kVideoInfo}, {24, 16, kVideoInfo}}, false, 33});
FakeCamera twinSecond({fakeClsid(4), L"Fake Twin", {{4, 4, kVideoInfo}}, true, 44});
FakeCamera* const allCameras[] = {&cameraA, &cameraB, &twinFirst, &twinSecond};

const wchar_t* const kA = L"Fake Camera A";
const wchar_t* const kB = L"Fake Camera B";
const wchar_t* const kTwin = L"Fake Twin";

void section(const char* name)
{
    std::printf("[%s]\n", name);
    std::fflush(stdout);
}

std::vector<std::wstring> cameraList(int* result)
{
    wchar_t** list = nullptr;
    int count = -1;
    *result = VZRK_GetCameraList(&list, &count);
    std::vector<std::wstring> names;
    if (*result == 0 && CHECK(list != nullptr) && CHECK(count >= 0)) {
        for (int i = 0; i < count; ++i) {
            names.push_back(list[i]);
            delete[] list[i];
        }
        delete[] list;
    }
    return names;
}

bool sameFormat(const TVideoFormat& a, const TVideoFormat& b)
{
    return a.Width == b.Width && a.Height == b.Height && a.BPP == b.BPP;
}

std::vector<TVideoFormat> formatList(const wchar_t* name, int* result)
{
    TVideoFormat* list = nullptr;
    int count = -1;
    *result = VZRK_GetVideoFormatList(name, &list, &count);
    std::vector<TVideoFormat> formats;
    if (*result == 0 && CHECK(list != nullptr)) formats.assign(list, list + count);
    if (*result == 0) delete[] list;
    return formats;
}

// Grabs one frame and checks that the loader saw the camera's pattern in the given shape.
void checkGrab(int handle, FakeCamera& camera, LONG width, LONG height)
{
    HImage image = 0;
    CHECK_EQ(VZRK_GrabFrame(handle, &image), 0);
    CHECK(image >= 100);
    StandInRecord record;
    StandInLastRecord(&record);
    CHECK_EQ(record.header.biWidth, width);
    CHECK_EQ(record.header.biHeight, std::labs(height));
    CHECK_EQ(record.header.biBitCount, 24);
    const std::vector<BYTE> expected = FakeFramePattern(width, height, camera.Setup().seed);
    CHECK_EQ(record.pixelBytes, expected.size());
    CHECK_EQ(record.checksum, FrameChecksum(expected.data(), expected.size()));
    // Rows reach the loader in the camera's order: the bottom row is the last stored one when
    // the camera delivers top-down rows.
    const size_t stride = expected.size() / std::labs(height);
    const size_t bottom = height < 0 ? expected.size() - stride : 0;
    CHECK_EQ(record.bottomRowChecksum, FrameChecksum(expected.data() + bottom, stride));
    CHECK(!record.sectionAlive);  // the section lives only for the loader's call
}

void checkQuiet(FakeCamera& camera)
{
    CHECK_EQ(camera.Stats().liveObjects.load(), 0);
    CHECK_EQ(camera.Stats().streaming.load(), 0);
}

void checkHandleRejected(int handle)
{
    HImage image = 7;
    CHECK_EQ(VZRK_GrabFrame(handle, &image), -1);
    CHECK_EQ(image, 7u);
    CHECK_EQ(VZRK_CloseVideoCamera(handle), -1);
}

bool comStillInitialised()
{
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(hr)) CoUninitialize();
    return hr == S_FALSE;
}

void failedInitialisationIsNotUndone()
{
    section("a failed initialisation is not undone by finalisation");
    CHECK_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CHECK_EQ(VZRK_InitializeCapturing(), static_cast<int>(RPC_E_CHANGED_MODE));
    CHECK_EQ(VZRK_FinalizeCapturing(), 0);
    // Still the caller's multithreaded apartment: one more initialisation only counts up.
    CHECK_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    CoUninitialize();
    CoUninitialize();
}

void noCameras()
{
    section("no cameras");
    int result = 1;
    CHECK(cameraList(&result).empty());
    CHECK_EQ(result, 0);
    TVideoFormat* formats = nullptr;
    int count = 5;
    CHECK_EQ(VZRK_GetVideoFormatList(kA, &formats, &count), -1);
    CHECK(formats == nullptr && count == 5);
    int handle = 9;
    CHECK_EQ(VZRK_OpenVideoCamera(kA, &handle), -1);
    CHECK_EQ(handle, 9);
    for (int bad : {-1, 0, 1}) checkHandleRejected(bad);
}

void listsAndFormats()
{
    section("camera list and format lists");
    for (FakeCamera* camera : allCameras) CHECK(camera->Plug());
    const size_t taskBlocks = LiveTaskMemoryBlocks();
    int result = 1;
    const std::vector<std::wstring> names = cameraList(&result);
    CHECK_EQ(result, 0);
    CHECK(names == (std::vector<std::wstring>{kA, kB, kTwin, kTwin}));

    // Only whole VideoInfo types, in the pin's order, equal records and top-down heights kept.
    std::vector<TVideoFormat> formats = formatList(kA, &result);
    CHECK_EQ(result, 0);
    const TVideoFormat expectedA[] = {{64, 48, 24}, {32, 24, 24}, {64, -48, 24}, {32, 24, 24}};
    if (CHECK_EQ(formats.size(), 4u))
        for (int i = 0; i < 4; ++i) CHECK(sameFormat(formats[i], expectedA[i]));
    formats = formatList(kB, &result);
    CHECK_EQ(result, 0);
    CHECK(formats.size() == 1 && sameFormat(formats[0], TVideoFormat{256, -16, 24}));
    for (const wchar_t* unknown : {L"Fake Camera", L"fake camera a", L"Fake Camera A "}) {
        TVideoFormat* untouched = nullptr;
        int count = 5;
        CHECK_EQ(VZRK_GetVideoFormatList(unknown, &untouched, &count), -1);
    }
    for (FakeCamera* camera : allCameras) checkQuiet(*camera);
    CHECK_EQ(LiveTaskMemoryBlocks(), taskBlocks);  // media types, names and strings all freed
}

int openAndGrab()
{
    section("open with a chosen format, grab, loader failure, open again");
    // Offered only with a format block too short to compare: not a match.
    CHECK_EQ(VZRK_SetVideoFormat(kA, TVideoFormat{48, 36, 24}), 0);
    int refused = -5;
    CHECK_EQ(VZRK_OpenVideoCamera(kA, &refused), -3);
    // The second choice replaces the first, which the camera does not offer.
    CHECK_EQ(VZRK_SetVideoFormat(kA, TVideoFormat{99, 99, 24}), 0);
    CHECK_EQ(VZRK_SetVideoFormat(kA, TVideoFormat{32, 24, 24}), 0);
    const int created = cameraA.Stats().filtersCreated;
    int handle = -5;
    CHECK_EQ(VZRK_OpenVideoCamera(kA, &handle), 0);
    CHECK_EQ(handle, 0);
    CHECK_EQ(cameraA.Stats().formatsSet.load(), 1);
    checkGrab(handle, cameraA, 32, 24);

    StandInFailWith(-4);
    HImage image = 0;
    CHECK_EQ(VZRK_GrabFrame(handle, &image), -1);
    StandInFailWith(0);

    int again = -5;
    CHECK_EQ(VZRK_OpenVideoCamera(kA, &again), 0);
    CHECK_EQ(again, handle);
    CHECK_EQ(cameraA.Stats().filtersCreated.load(), created + 1);
    return handle;
}

int formatNotOfferedThenFirstFrame()
{
    section("format not offered; grab before the first frame; oversized samples");
    // Differs from the offered format only by the sign of its height.
    CHECK_EQ(VZRK_SetVideoFormat(kB, TVideoFormat{256, 16, 24}), 0);
    const size_t taskBlocks = LiveTaskMemoryBlocks();
    for (int attempt = 0; attempt < 2; ++attempt) {
        int handle = -5;
        CHECK_EQ(VZRK_OpenVideoCamera(kB, &handle), -3);
        CHECK_EQ(handle, -5);
    }
    checkQuiet(cameraB);
    CHECK_EQ(LiveTaskMemoryBlocks(), taskBlocks);
    checkHandleRejected(1);  // the failed open left a closed slot

    cameraB.HoldFrames(true);
    CHECK_EQ(VZRK_SetVideoFormat(kB, TVideoFormat{256, -16, 24}), 0);
    int handle = -5;
    CHECK_EQ(VZRK_OpenVideoCamera(kB, &handle), 0);
    CHECK_EQ(handle, 1);
    HImage image = 0;
    CHECK_EQ(VZRK_GrabFrame(handle, &image), static_cast<int>(VFW_E_WRONG_STATE));
    const int delivered = cameraB.Stats().framesDelivered;
    cameraB.HoldFrames(false);
    // The Sample Grabber keeps a copy of each frame before its Receive returns.
    cameraB.WaitUntil([&] { return cameraB.Stats().framesDelivered > delivered; });
    checkGrab(handle, cameraB, 256, -16);  // only the section's bytes are copied
    return handle;
}

int twinsWithoutStreamConfig()
{
    section("equal names bind the first device; no stream configuration");
    CHECK_EQ(VZRK_SetVideoFormat(kTwin, TVideoFormat{24, 16, 24}), 0);
    const int firstCreated = twinFirst.Stats().filtersCreated;
    const int secondCreated = twinSecond.Stats().filtersCreated;
    int handle = -5;
    CHECK_EQ(VZRK_OpenVideoCamera(kTwin, &handle), 0);
    CHECK_EQ(handle, 2);
    CHECK_EQ(twinFirst.Stats().filtersCreated.load(), firstCreated + 1);
    CHECK_EQ(twinSecond.Stats().filtersCreated.load(), secondCreated);
    checkGrab(handle, twinFirst, 8, 8);  // the format could not be applied
    return handle;
}

void cameraDisappears(int handleA)
{
    section("a camera that disappears");
    cameraA.Unplug();
    int handle = -5;
    CHECK_EQ(VZRK_OpenVideoCamera(kA, &handle), -1);
    CHECK_EQ(handle, -5);
    int result = 0;
    formatList(kA, &result);
    CHECK_EQ(result, -1);
    checkGrab(handleA, cameraA, 32, 24);  // its slot stays open
    CHECK(cameraA.Plug());
}

void closeAndReopen(int handleA)
{
    section("close and reopen");
    CHECK_EQ(VZRK_CloseVideoCamera(handleA), 0);
    checkQuiet(cameraA);
    checkHandleRejected(handleA);
    checkHandleRejected(3);
    int handle = -5;
    CHECK_EQ(VZRK_OpenVideoCamera(kA, &handle), 0);
    CHECK_EQ(handle, handleA);
    checkGrab(handle, cameraA, 32, 24);
}

void finalizeWithCamerasOpen()
{
    section("finalisation with cameras open");
    CHECK_EQ(VZRK_FinalizeCapturing(), 0);
    for (FakeCamera* camera : allCameras) checkQuiet(*camera);
    for (int handle : {0, 1, 2}) checkHandleRejected(handle);
    CHECK(comStillInitialised());  // one finalisation for two initialisations

    section("use after finalisation");
    CHECK_EQ(VZRK_InitializeCapturing(), S_FALSE);
    const size_t taskBlocks = LiveTaskMemoryBlocks();
    int handle = -5;
    CHECK_EQ(VZRK_OpenVideoCamera(kA, &handle), 0);
    CHECK_EQ(handle, 0);
    checkGrab(handle, cameraA, 64, 48);  // the earlier format choice is forgotten
    CHECK_EQ(VZRK_FinalizeCapturing(), 0);
    checkQuiet(cameraA);
    CHECK_EQ(LiveTaskMemoryBlocks(), taskBlocks);  // the connected type's format block too
    CHECK_EQ(VZRK_FinalizeCapturing(), 0);
    CHECK(!comStillInitialised());
}

}  // namespace

int main()
{
    check::FailOnCrash();
    const auto start = std::chrono::steady_clock::now();
    failedInitialisationIsNotUndone();

    section("initialisation");
    CHECK_EQ(VZRK_InitializeCapturing(), S_OK);
    CHECK_EQ(VZRK_InitializeCapturing(), S_FALSE);
    for (FakeCamera* camera : allCameras) {
        camera->Unplug();
        CHECK_EQ(camera->RegisterClass(), S_OK);
    }
    CHECK(StartTaskMemorySpy());

    noCameras();
    listsAndFormats();
    const int handleA = openAndGrab();
    formatNotOfferedThenFirstFrame();
    twinsWithoutStreamConfig();
    cameraDisappears(handleA);
    closeAndReopen(handleA);
    finalizeWithCamerasOpen();

    for (FakeCamera* camera : allCameras) {
        camera->RevokeClass();
        camera->Unplug();
    }
    StopTaskMemorySpy();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("camera checks took %.1f s\n", seconds);
    return check::Finish(check::Tally::Passed);
}

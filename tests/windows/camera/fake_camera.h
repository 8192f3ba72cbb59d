// A video-capture source filter for tests: registered in-process under a class id and listed
// in the video-input device category, it offers configured formats and pushes frames with a
// known pattern into whatever graph connects it.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

enum FakeFormatBlock {
    kVideoInfo,       // FORMAT_VideoInfo with a whole VIDEOINFOHEADER
    kVideoInfo2,      // another format type
    kShortVideoInfo,  // FORMAT_VideoInfo whose block is too short to hold a VIDEOINFOHEADER
};

struct FakeFormat {
    LONG width;
    LONG height;  // negative: top-down rows
    FakeFormatBlock block;
};

struct FakeCameraSetup {
    CLSID clsid;
    std::wstring friendlyName;
    std::vector<FakeFormat> formats;  // 24-bit RGB; the first is the current format
    bool streamConfig = true;         // offers IAMStreamConfig on its pin
    BYTE seed = 0;                    // makes each camera's pattern its own
    LONG oversize = 0;                // bytes each sample carries beyond its frame
};

// Counters a test reads to see what the library did to a camera.
struct FakeCameraStats {
    std::atomic<int> filtersCreated{0};
    std::atomic<int> liveObjects{0};      // filters, pins and enumerators not yet released
    std::atomic<int> framesDelivered{0};  // counted once the receiving pin returns it
    std::atomic<int> formatsSet{0};       // IAMStreamConfig::SetFormat calls accepted
    std::atomic<int> streaming{0};        // 1 while its push thread runs
};

class FakeCamera {
public:
    explicit FakeCamera(FakeCameraSetup setup);
    ~FakeCamera();
    FakeCamera(const FakeCamera&) = delete;
    FakeCamera& operator=(const FakeCamera&) = delete;

    // Class registration lives in the calling apartment, so it is redone after COM restarts.
    HRESULT RegisterClass();
    void RevokeClass();
    // The device-category entry the system device enumerator reads.
    bool Plug();
    void Unplug();

    const FakeCameraSetup& Setup() const { return setup_; }
    FakeCameraStats& Stats() { return stats_; }
    // While held, the camera runs but delivers no frame.
    void HoldFrames(bool hold)
    {
        hold_ = hold;
        Notify();
    }
    bool FramesHeld() const { return hold_; }

    // Wakes whoever waits on the camera: called after each change of what they wait for
    // (its filters' states, the hold, a stop, a delivered frame).
    void Notify()
    {
        // A waiter between its look and its wait holds the gate: this waits until it waits.
        gate_.lock();
        gate_.unlock();
        changed_.notify_all();
    }
    // Blocks until ready() holds, looking again after each Notify.
    template <typename Ready>
    void WaitUntil(Ready ready)
    {
        std::unique_lock<std::mutex> hold(gate_);
        changed_.wait(hold, ready);
    }

private:
    FakeCameraSetup setup_;
    FakeCameraStats stats_;
    std::atomic<bool> hold_{false};
    std::mutex gate_;
    std::condition_variable changed_;
    DWORD cookie_ = 0;
    IClassFactory* factory_ = nullptr;
};

// Fills one frame of the camera's pattern: 24-bit rows padded to 4 bytes.
std::vector<BYTE> FakeFramePattern(LONG width, LONG height, BYTE seed);

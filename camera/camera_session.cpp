// The session object, device enumeration, binding by name and graph set-up.
#include "camera_session.h"

#include <cstring>

#include "com_ref.h"

namespace {

// Skips null, so a session whose set-up stopped half-way can be destroyed; nulling the pointer
// keeps a second call from releasing twice.
template <typename T>
void releaseInterface(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// The cast hides the type from the compiler: iid must name the interface T, or out holds a pointer
// of the wrong kind.
template <typename T>
HRESULT createInProc(REFCLSID cls, REFIID iid, T*& out)
{
    return CoCreateInstance(cls, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(&out));
}

// The friendly name of the device behind a moniker; false when it cannot be read.
bool readFriendlyName(IMoniker* moniker, std::wstring& name)
{
    ComRef<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid())) || !bag) return false;
    VARIANT value;
    // Gives VariantClear below a valid empty value even when Read fails.
    VariantInit(&value);
    HRESULT hr = bag->Read(L"FriendlyName", &value, nullptr);
    bool ok = SUCCEEDED(hr) && value.vt == VT_BSTR && value.bstrVal;
    // Copied before VariantClear frees the BSTR.
    if (ok) name.assign(value.bstrVal);
    VariantClear(&value);
    return ok;
}

void pauseIf(bool pause)
{
    if (pause) Sleep(1);
}

}  // namespace

TCameraSession::TCameraSession()
{
    // Zeroed so that the destructor's FreeMediaTypeContents finds nothing to free when no media
    // type was ever stored.
    std::memset(&ConnectedType, 0, sizeof ConnectedType);
    std::memset(&FrameHeader, 0, sizeof FrameHeader);
}

TCameraSession::~TCameraSession()
{
    releaseInterface(VideoWindow);
    releaseInterface(MediaEvent);
    releaseInterface(MediaControl);
    releaseInterface(MediaFilter);
    releaseInterface(NullRendererFilter);
    releaseInterface(SampleGrabber);
    releaseInterface(GrabberFilter);
    releaseInterface(CameraFilter);
    releaseInterface(DeviceMonikers);
    releaseInterface(DeviceEnum);
    releaseInterface(CaptureBuilder);
    releaseInterface(Graph);
    FreeMediaTypeContents(ConnectedType);
    delete[] FrameBuffer;
}

// Appends to DeviceNames in enumeration order, duplicates included; a device whose name cannot be
// read is left out. Expects null DeviceEnum and DeviceMonikers, as both are overwritten without a
// release.
int EnumerateCameraNames(TCameraSession& s)
{
    s.Result = createInProc(CLSID_SystemDeviceEnum, IID_ICreateDevEnum, s.DeviceEnum);
    if (FAILED(s.Result)) return s.Result;
    s.Result = s.DeviceEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &s.DeviceMonikers, 0);
    if (FAILED(s.Result)) return s.Result;
    // CreateClassEnumerator reports this case as S_FALSE with a null enumerator, which the FAILED
    // check lets through.
    if (!s.DeviceMonikers) return 0;  // an empty category
    s.DeviceMonikers->Reset();
    for (;;) {
        ComRef<IMoniker> moniker;
        if (s.DeviceMonikers->Next(1, moniker.Put(), nullptr) != S_OK) break;
        std::wstring name;
        if (readFriendlyName(moniker.Get(), name)) s.DeviceNames.push_back(std::move(name));
    }
    s.DeviceMonikers->Reset();
    return 0;
}

// Compares names exactly, case included, and binds the first match, so of two cameras named alike
// only the first is reached. Returns 0, kNoSuchCamera or the HRESULT of the failed bind.
int BindCameraByName(TCameraSession& s, const wchar_t* name)
{
    if (!s.DeviceMonikers) return kNoSuchCamera;
    s.DeviceMonikers->Reset();
    int result = kNoSuchCamera;
    for (;;) {
        ComRef<IMoniker> moniker;
        if (s.DeviceMonikers->Next(1, moniker.Put(), nullptr) != S_OK) break;
        std::wstring found;
        if (!readFriendlyName(moniker.Get(), found) || found != name) continue;
        s.Result =
            moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&s.CameraFilter));
        if (FAILED(s.Result)) {
            result = s.Result;
        } else {
            // Not checked: a camera left out of the graph fails at its connection.
            s.Graph->AddFilter(s.CameraFilter, found.c_str());
            result = 0;
        }
        break;
    }
    s.DeviceMonikers->Reset();
    return result;
}

namespace {

// Order matters: cases 3 to 7 need the graph from case 1, case 7 also the builder from case 0, and
// case 8 the device enumerator from case 2.
HRESULT prepareStep(TCameraSession& s, int step)
{
    switch (step) {
    case 0: return createInProc(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2, s.CaptureBuilder);
    case 1: return createInProc(CLSID_FilterGraph, IID_IGraphBuilder, s.Graph);
    case 2: return createInProc(CLSID_SystemDeviceEnum, IID_ICreateDevEnum, s.DeviceEnum);
    case 3: return s.Graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&s.MediaControl));
    case 4: return s.Graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&s.MediaEvent));
    case 5: return s.Graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&s.VideoWindow));
    case 6: return s.Graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&s.MediaFilter));
    case 7: return s.CaptureBuilder->SetFiltergraph(s.Graph);
    case 8: return s.DeviceEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &s.DeviceMonikers, 0);
    default: return E_UNEXPECTED;
    }
}

}  // namespace

int PrepareCameraGraph(TCameraSession& s, const wchar_t* name, bool pause)
{
    // The bound must match the cases of prepareStep, 0 to 8. A failure at step 4, say, returns at
    // once with VideoWindow and DeviceMonikers still null, which the destructor accepts.
    for (int step = 0; step < 9; ++step) {
        s.Result = prepareStep(s, step);
        if (FAILED(s.Result)) return s.Result;
        pauseIf(pause);
    }
    // With no camera attached, step 8 succeeds but leaves DeviceMonikers null, and the result here
    // is kNoSuchCamera, -1.
    int bound = BindCameraByName(s, name);
    pauseIf(pause);
    return bound;
}

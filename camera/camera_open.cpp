// Opening a camera into a running graph camera -> Sample Grabber -> Null Renderer, and closing it.
#include <memory>
#include <new>

#include "camera_session.h"
#include "com_ref.h"

namespace {

bool matchesFormat(const AM_MEDIA_TYPE& type, const TVideoFormat& wanted)
{
    const VIDEOINFOHEADER* info = VideoInfoOf(type);
    return info && info->bmiHeader.biWidth == wanted.Width && info->bmiHeader.biHeight == wanted.Height &&
           info->bmiHeader.biBitCount == wanted.BPP;
}

// Gives the camera the requested format when it offers it (0), or -3.
int applyRequestedFormat(TCameraSession& s, const TVideoFormat& wanted)
{
    ComRef<IPin> pin;
    *pin.Put() = FindFirstOutputPin(s.CameraFilter);
    if (!pin) return kFormatNotOffered;
    ComRef<IEnumMediaTypes> types;
    s.Result = pin->EnumMediaTypes(types.Put());
    if (FAILED(s.Result)) return s.Result;
    if (!types) return kFormatNotOffered;
    MediaTypeRef match;
    for (;;) {
        if (types->Next(1, match.Put(), nullptr) != S_OK || !match.Get()) return kFormatNotOffered;
        if (matchesFormat(*match.Get(), wanted)) break;
    }
    // A camera without stream configuration, or one that refuses, keeps its current format.
    ComRef<IAMStreamConfig> config;
    HRESULT found = s.CaptureBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, s.CameraFilter,
                                                    IID_IAMStreamConfig, config.PutVoid());
    if (SUCCEEDED(found) && config) config->SetFormat(match.Get());
    return 0;
}

// Asks the grabber for 24-bit RGB video; the graph inserts a converter when the camera needs one.
void requestRgb24(TCameraSession& s)
{
    AM_MEDIA_TYPE type = {};
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_RGB24;
    type.formattype = FORMAT_VideoInfo;
    s.SampleGrabber->SetMediaType(&type);
}

HRESULT addGrabberAndRenderer(TCameraSession& s)
{
    s.Result = CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&s.GrabberFilter));
    if (FAILED(s.Result)) return s.Result;
    s.Result = s.GrabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&s.SampleGrabber));
    if (FAILED(s.Result)) return s.Result;
    s.Result = s.Graph->AddFilter(s.GrabberFilter, L"SampleGrab");
    if (FAILED(s.Result)) return s.Result;
    requestRgb24(s);
    s.Result = s.SampleGrabber->SetOneShot(FALSE);
    if (FAILED(s.Result)) return s.Result;
    s.Result = s.SampleGrabber->SetBufferSamples(TRUE);
    if (FAILED(s.Result)) return s.Result;
    s.Result = ConnectFilters(s, s.CameraFilter, s.GrabberFilter);
    if (FAILED(s.Result)) return s.Result;
    // A renderer that cannot be created surfaces as the failure of adding it.
    CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                     reinterpret_cast<void**>(&s.NullRendererFilter));
    s.Result = s.Graph->AddFilter(s.NullRendererFilter, L"Null Renderer");
    if (FAILED(s.Result)) return s.Result;
    return ConnectFilters(s, s.GrabberFilter, s.NullRendererFilter);
}

int buildAndRun(TCameraSession& s, const wchar_t* name, const TVideoFormat* requested)
{
    int result = PrepareCameraGraph(s, name, false);
    if (result < 0) return result;
    if (requested) {
        result = applyRequestedFormat(s, *requested);
        if (result < 0) return result;
    }
    s.Result = addGrabberAndRenderer(s);
    if (FAILED(s.Result)) return s.Result;
    s.Result = s.SampleGrabber->GetConnectedMediaType(&s.ConnectedType);
    if (FAILED(s.Result)) return s.Result;
    s.Result = s.MediaControl->Run();
    return FAILED(s.Result) ? s.Result : 0;
}

}  // namespace

int OpenCameraSession(const wchar_t* name, const TVideoFormat* requested, TCameraSession*& opened)
{
    std::unique_ptr<TCameraSession> s(new (std::nothrow) TCameraSession);
    if (!s) return E_OUTOFMEMORY;
    int result = buildAndRun(*s, name, requested);
    if (result < 0) return result;
    // Lets the camera start delivering before the first grab.
    Sleep(kCameraSettleMs);
    opened = s.release();
    return 0;
}

void StopCameraSession(TCameraSession& s)
{
    if (s.MediaControl) s.MediaControl->Stop();
    DisconnectAllPins(s);
}

void CloseCameraSession(TCameraSession* s)
{
    StopCameraSession(*s);
    Sleep(kCameraSettleMs);
    delete s;
}

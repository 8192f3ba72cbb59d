// The DirectShow objects of one use of a camera, and the operations on them.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <string>
#include <vector>

#include "vizoracam.h"

// MinGW's qedit.h declares the interfaces but not these class ids (libstrmiids.a has them).
extern "C" const CLSID CLSID_SampleGrabber;
extern "C" const CLSID CLSID_NullRenderer;

// Result of a name search or bind that found no device of that name.
constexpr int kNoSuchCamera = -1;
// Result of an open whose requested format the camera does not offer.
constexpr int kFormatNotOffered = -3;

struct TCameraSession {
    TCameraSession();
    ~TCameraSession();
    TCameraSession(const TCameraSession&) = delete;
    TCameraSession& operator=(const TCameraSession&) = delete;

    HRESULT Result = S_OK;
    IGraphBuilder* Graph = nullptr;
    ICaptureGraphBuilder2* CaptureBuilder = nullptr;
    ISampleGrabber* SampleGrabber = nullptr;
    ICreateDevEnum* DeviceEnum = nullptr;
    IEnumMoniker* DeviceMonikers = nullptr;
    IBaseFilter* CameraFilter = nullptr;
    IBaseFilter* GrabberFilter = nullptr;
    IBaseFilter* NullRendererFilter = nullptr;
    IMediaFilter* MediaFilter = nullptr;
    IMediaControl* MediaControl = nullptr;
    IMediaEvent* MediaEvent = nullptr;
    IVideoWindow* VideoWindow = nullptr;
    AM_MEDIA_TYPE ConnectedType;
    long FrameSize = 0;
    BYTE* FrameBuffer = nullptr;
    const VIDEOINFOHEADER* FrameFormat = nullptr;
    BITMAPINFOHEADER FrameHeader;
    std::vector<std::wstring> DeviceNames;
};

int EnumerateCameraNames(TCameraSession& session);
int BindCameraByName(TCameraSession& session, const wchar_t* name);
int PrepareCameraGraph(TCameraSession& session, const wchar_t* name, bool pause);
int ListCameraFormats(const wchar_t* name, std::vector<TVideoFormat>& formats);
int OpenCameraSession(const wchar_t* name, const TVideoFormat* requested, TCameraSession*& opened);
int GrabSessionFrame(TCameraSession& session, HImage* image);
void CloseCameraSession(TCameraSession* session);
// The close without its settling wait, for callers that wait once for several cameras.
void StopCameraSession(TCameraSession& session);

IPin* FindFirstOutputPin(IBaseFilter* filter);
IPin* FindUnconnectedPin(IBaseFilter* filter, PIN_DIRECTION direction);
HRESULT ConnectPinToFilter(TCameraSession& session, IPin* output, IBaseFilter* destination);
HRESULT ConnectFilters(TCameraSession& session, IBaseFilter* source, IBaseFilter* destination);
void DisconnectAllPins(TCameraSession& session);

// Milliseconds an open waits after starting the graph, and a close after dismantling it.
constexpr DWORD kCameraSettleMs = static_cast<DWORD>(3.0 * 1000.0);

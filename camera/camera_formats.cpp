// Listing the video formats of a camera's first output pin.
#include <memory>
#include <new>

#include "camera_session.h"
#include "com_ref.h"

namespace {

// Prepares a graph for the named camera and reads the media types of its first output pin, one at
// a time, into widths, heights and bit depths. The session lives only for the one call and carries
// the last COM result. A camera without an output pin gives an empty list and 0, not an error.
void pause()
{
    Sleep(1);
}

// Appends the VideoInfo formats the pin offers, in its order; 0 or the enumeration's failure.
int collectPinFormats(TCameraSession& s, IPin* pin, std::vector<TVideoFormat>& formats)
{
    ComRef<IEnumMediaTypes> types;
    s.Result = pin->EnumMediaTypes(types.Put());
    if (FAILED(s.Result)) return s.Result;
    pause();
    if (!types) return 0;
    for (;;) {
        MediaTypeRef type;
        // Both the end of the list and a failing Next stop here, and the formats gathered so far
        // still count as success.
        if (types->Next(1, type.Put(), nullptr) != S_OK || !type.Get()) break;
        pause();
        if (const VIDEOINFOHEADER* info = VideoInfoOf(*type.Get())) {
            pause();
            formats.push_back({info->bmiHeader.biWidth, info->bmiHeader.biHeight, info->bmiHeader.biBitCount});
            pause();
        }
    }
    pause();
    return 0;
}

}  // namespace

int ListCameraFormats(const wchar_t* name, std::vector<TVideoFormat>& formats)
{
    pause();
    std::unique_ptr<TCameraSession> s(new (std::nothrow) TCameraSession);
    if (!s) return E_OUTOFMEMORY;
    pause();
    int result = PrepareCameraGraph(*s, name, true);
    if (result < 0) return result;
    formats.clear();
    pause();
    ComRef<IPin> pin;
    *pin.Put() = FindFirstOutputPin(s->CameraFilter);
    pause();
    pause();
    if (pin) {
        result = collectPinFormats(*s, pin.Get(), formats);
        if (result < 0) return result;
    } else {
        pause();
    }
    pin.Reset();
    pause();
    DisconnectAllPins(*s);
    return 0;
}

// Turning the grabber's latest sample into a new vizora image.
#include <algorithm>
#include <cstring>
#include <new>

#include "camera_session.h"
#include "com_ref.h"
#include "vizora_import.h"

namespace {

struct DibSection {
    HBITMAP handle = nullptr;
    void* bits = nullptr;
    ~DibSection()
    {
        if (handle) DeleteObject(handle);
    }
};

// Bytes of pixel rows a section with this header holds (rows padded to 4 bytes).
size_t sectionBytes(const BITMAPINFOHEADER& header)
{
    const unsigned long long width = static_cast<unsigned long long>(header.biWidth < 0 ? 0 : header.biWidth);
    const unsigned long long rows = header.biHeight < 0 ? -static_cast<long long>(header.biHeight) : header.biHeight;
    const unsigned long long stride = ((width * header.biBitCount + 31) / 32) * 4;
    return static_cast<size_t>(stride * rows);
}

int copySampleOut(TCameraSession& s)
{
    s.FrameSize = 0;
    s.Result = s.SampleGrabber->GetCurrentBuffer(&s.FrameSize, nullptr);
    if (FAILED(s.Result)) return s.Result;
    if (s.FrameSize <= 0) return VFW_E_WRONG_STATE;
    s.FrameBuffer = new (std::nothrow) BYTE[s.FrameSize];
    if (!s.FrameBuffer) return E_OUTOFMEMORY;
    s.FrameFormat = VideoInfoOf(s.ConnectedType);
    s.FrameHeader = s.FrameFormat->bmiHeader;
    s.Result = s.SampleGrabber->GetCurrentBuffer(&s.FrameSize, reinterpret_cast<long*>(s.FrameBuffer));
    return FAILED(s.Result) ? s.Result : 0;
}

int handFrameToVizora(TCameraSession& s, HImage* image)
{
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colour;
    } info = {};
    info.header = s.FrameHeader;
    DibSection section;
    section.handle =
        CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &section.bits, nullptr, 0);
    if (!section.handle || !section.bits) return E_OUTOFMEMORY;
    // The sample may be shorter or longer than the section: never write past the section.
    const size_t bytes = std::min(static_cast<size_t>(s.FrameSize), sectionBytes(info.header));
    std::memcpy(section.bits, s.FrameBuffer, bytes);
    return VZRK_LoadImageFromHBitmap(image, section.handle) == 0 ? 0 : -1;
}

}  // namespace

int GrabSessionFrame(TCameraSession& s, HImage* image)
{
    // Frames are read with the connected type's header: without one there is no picture.
    if (!VideoInfoOf(s.ConnectedType)) return VFW_E_INVALIDMEDIATYPE;
    int result = copySampleOut(s);
    if (result == 0) result = handFrameToVizora(s, image);
    delete[] s.FrameBuffer;
    s.FrameBuffer = nullptr;
    return result;
}

/*
 * Builds, copies, clears and compares DirectShow media types for 24-bit RGB video.
 * FillFakeMediaType writes the record and attaches a separately allocated format block, and
 * NewFakeMediaType puts such a record on the task heap too. CopyMediaTypeTo gives the copy a
 * format block of its own, so source and copy are cleared independently. ClearMediaType frees what
 * a record holds but not the record itself, so one from NewFakeMediaType also needs CoTaskMemFree
 * afterwards.
 */
#include "fake_media_types.h"

#include <dvdmedia.h>

#include <cstdlib>
#include <cstring>

LONG FakeFrameBytes(const FakeFormat& format)
{
    // Rows are padded to whole 32-bit units: a width of 5 needs 120 bits, (120 + 31) / 32 is 4
    // units, so the stride is 16 bytes rather than 15.
    const LONG stride = ((format.width * 24 + 31) / 32) * 4;
    // A negative height marks a top-down picture and takes just as many bytes.
    return stride * std::labs(format.height);
}

namespace {

BITMAPINFOHEADER fakeHeader(const FakeFormat& format)
{
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = format.width;
    header.biHeight = format.height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = FakeFrameBytes(format);
    return header;
}

}  // namespace

bool FillFakeMediaType(AM_MEDIA_TYPE& type, const FakeFormat& format)
{
    // After this, pUnk and pbFormat are null and cbFormat is 0, so a record left behind by a
    // failed allocation below can still go through ClearMediaType.
    std::memset(&type, 0, sizeof type);
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_RGB24;
    type.bFixedSizeSamples = TRUE;
    type.lSampleSize = FakeFrameBytes(format);
    if (format.block != kVideoInfo2) {
        auto* info = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
        if (!info) return false;
        std::memset(info, 0, sizeof *info);
        // The unit is 100 ns, so this is about 33.3 ms a frame, or 30 frames a second.
        info->AvgTimePerFrame = 333333;
        info->bmiHeader = fakeHeader(format);
        type.formattype = FORMAT_VideoInfo;
        // The short block still has room behind it, so only a reader that trusts it is wrong.
        type.cbFormat = format.block == kShortVideoInfo ? 8 : sizeof *info;
        type.pbFormat = reinterpret_cast<BYTE*>(info);
    } else {
        auto* info = static_cast<VIDEOINFOHEADER2*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER2)));
        if (!info) return false;
        std::memset(info, 0, sizeof *info);
        info->AvgTimePerFrame = 333333;
        info->bmiHeader = fakeHeader(format);
        type.formattype = FORMAT_VideoInfo2;
        type.cbFormat = sizeof *info;
        type.pbFormat = reinterpret_cast<BYTE*>(info);
    }
    return true;
}

AM_MEDIA_TYPE* NewFakeMediaType(const FakeFormat& format)
{
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (type && !FillFakeMediaType(*type, format)) {
        // Filling fails only when the format block could not be allocated, so the record is all
        // there is to free.
        CoTaskMemFree(type);
        return nullptr;
    }
    return type;
}

bool CopyMediaTypeTo(AM_MEDIA_TYPE& dst, const AM_MEDIA_TYPE& src)
{
    dst = src;
    // The copy takes no reference on the source's object; keeping the pointer would make
    // ClearMediaType release one that it does not own.
    dst.pUnk = nullptr;
    if (src.cbFormat) {
        dst.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src.cbFormat));
        if (!dst.pbFormat) {
            // Keeps size and pointer in agreement, so the failed copy can still be cleared.
            dst.cbFormat = 0;
            return false;
        }
        std::memcpy(dst.pbFormat, src.pbFormat, src.cbFormat);
    }
    return true;
}

void ClearMediaType(AM_MEDIA_TYPE& type)
{
    CoTaskMemFree(type.pbFormat);
    if (type.pUnk) type.pUnk->Release();
    // Zeroing makes a second clear harmless: CoTaskMemFree ignores null and pUnk is no longer set.
    std::memset(&type, 0, sizeof type);
}

bool IsFakeFormat(const AM_MEDIA_TYPE& type, const FakeFormat& format)
{
    // The size and pointer are tested before the block is read as a VIDEOINFOHEADER. Formats with
    // any other block kind never match here.
    if (format.block != kVideoInfo || !IsEqualGUID(type.formattype, FORMAT_VideoInfo) ||
        type.cbFormat < sizeof(VIDEOINFOHEADER) || !type.pbFormat)
        return false;
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    // Height is compared with its sign, so 480 and -480 are different formats.
    return info->bmiHeader.biWidth == format.width && info->bmiHeader.biHeight == format.height &&
           info->bmiHeader.biBitCount == 24;
}

bool AcceptsPartial(const AM_MEDIA_TYPE* wanted, const AM_MEDIA_TYPE& offered)
{
    // No requested type at all accepts every offer. Otherwise each GUID is judged alone: video
    // with a null subtype and format type accepts an offered RGB24 type.
    if (!wanted) return true;
    auto open = [](const GUID& g) { return IsEqualGUID(g, GUID_NULL); };
    return (open(wanted->majortype) || IsEqualGUID(wanted->majortype, offered.majortype)) &&
           (open(wanted->subtype) || IsEqualGUID(wanted->subtype, offered.subtype)) &&
           (open(wanted->formattype) || IsEqualGUID(wanted->formattype, offered.formattype));
}

// The exported camera functions: camera slots (whose indexes are the handles) and format choices.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "camera_session.h"

// Keeps two tables keyed by camera name, one of slots and one of format choices, and turns calls
// on names and handles into work on sessions. Opening checks that the device is present, finds or
// adds its slot and applies the format chosen for its name; frames are then grabbed through that
// slot. A closed slot stays in place, so a camera reopened later gets the same handle, until
// finalisation empties both tables.
static_assert(sizeof(TVideoFormat) == 12, "TVideoFormat is three 32-bit integers at the interface");

namespace {

// The slot owns its session, and Opened is nonzero only while CameraSession is set. A closed slot
// keeps just its name.
struct TCameraSlot {
    TCameraSession* CameraSession = nullptr;
    std::wstring CameraName;
    int Opened = 0;
};

struct TFormatChoice {
    std::wstring CameraName;
    TVideoFormat Format;
};

std::vector<TCameraSlot> CameraSlots;
std::vector<TFormatChoice> FormatChoices;
// Successful CoInitializeEx calls not yet matched by finalisation.
int ComInitialisations = 0;

// Keeps C++ exceptions (allocation failures in the tables) from crossing an export.
template <typename Body>
int guarded(Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

// The names of the video-input devices present now, or a negative COM result.
int takeCameraNames(std::vector<std::wstring>& names)
{
    TCameraSession session;
    int result = EnumerateCameraNames(session);
    if (result < 0) return result;
    // The strings are swapped out because the session dies on return; a failure leaves the
    // caller's names untouched.
    names.swap(session.DeviceNames);
    return 0;
}

// 0 when a present device carries the name, -1 when none does, -2 without a camera list.
int checkCameraPresent(const wchar_t* name)
{
    std::vector<std::wstring> names;
    if (takeCameraNames(names) < 0) return -2;
    for (const std::wstring& present : names)
        if (present == name) return 0;
    return -1;
}

wchar_t* copyName(const std::wstring& name)
{
    wchar_t* copy = new (std::nothrow) wchar_t[name.size() + 1];
    if (copy) std::memcpy(copy, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    return copy;
}

// The caller's copy of the list: an array of separately allocated names, released with delete[].
wchar_t** copyNameList(const std::vector<std::wstring>& names)
{
    // Zero names still give a non-null array, so null means only that memory ran out.
    wchar_t** list = new (std::nothrow) wchar_t*[names.size()];
    if (!list) return nullptr;
    for (size_t i = 0; i < names.size(); ++i) {
        list[i] = copyName(names[i]);
        // Undoes a partial copy: if the third name fails, i is 2, and list[1] and list[0] are
        // freed before the array.
        if (!list[i]) {
            while (i > 0) delete[] list[--i];
            delete[] list;
            return nullptr;
        }
    }
    return list;
}

// Null for a negative, unknown or closed handle. The pointer holds only until the table grows or
// is cleared.
TCameraSlot* slotOf(int handle)
{
    if (handle < 0 || static_cast<size_t>(handle) >= CameraSlots.size() || !CameraSlots[handle].Opened)
        return nullptr;
    return &CameraSlots[handle];
}

// Returns an index, not a pointer, because a later push_back may move the slots.
size_t findOrAppendSlot(const wchar_t* name)
{
    for (size_t i = 0; i < CameraSlots.size(); ++i)
        if (CameraSlots[i].CameraName == name) return i;
    CameraSlots.push_back(TCameraSlot{nullptr, name, 0});
    return CameraSlots.size() - 1;
}

const TVideoFormat* chosenFormat(const wchar_t* name)
{
    for (const TFormatChoice& choice : FormatChoices)
        if (choice.CameraName == name) return &choice.Format;
    return nullptr;
}

// Stops every open camera, waits once for all of them to settle, then frees them.
void closeAllCameras()
{
    bool anyOpen = false;
    for (TCameraSlot& slot : CameraSlots)
        if (slot.Opened) {
            StopCameraSession(*slot.CameraSession);
            anyOpen = true;
        }
    if (anyOpen) Sleep(kCameraSettleMs);
    for (TCameraSlot& slot : CameraSlots) {
        delete slot.CameraSession;
        slot.CameraSession = nullptr;
        slot.Opened = 0;
    }
}

}  // namespace

extern "C" {

VIZORACAM_API int __cdecl VZRK_InitializeCapturing(void)
{
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE, for a thread already initialised, counts as success and needs its own
    // CoUninitialize; RPC_E_CHANGED_MODE is a failure and needs none.
    if (SUCCEEDED(hr)) ++ComInitialisations;
    return hr;
}

VIZORACAM_API int __cdecl VZRK_GetCameraList(wchar_t*** cameras, int* count)
{
    return guarded([&] {
        *count = 0;
        *cameras = nullptr;
        std::vector<std::wstring> names;
        int result = takeCameraNames(names);
        if (result < 0) return result;
        wchar_t** list = copyNameList(names);
        if (!list) return static_cast<int>(E_OUTOFMEMORY);
        *cameras = list;
        *count = static_cast<int>(names.size());
        return 0;
    });
}

VIZORACAM_API int __cdecl VZRK_GetVideoFormatList(const wchar_t* camera, TVideoFormat** formats, int* count)
{
    return guarded([&] {
        int result = checkCameraPresent(camera);
        if (result < 0) return result;
        std::vector<TVideoFormat> listed;
        result = ListCameraFormats(camera, listed);
        if (result < 0) return result;
        TVideoFormat* list = new (std::nothrow) TVideoFormat[listed.size()];
        if (!list) return static_cast<int>(E_OUTOFMEMORY);
        // An empty vector may have null data, which memcpy must not be given even for zero bytes.
        if (!listed.empty()) std::memcpy(list, listed.data(), listed.size() * sizeof(TVideoFormat));
        *formats = list;
        *count = static_cast<int>(listed.size());
        return 0;
    });
}

// Stores the choice by name alone, so the camera need not be present. A camera already open keeps
// its format: the choice is read when a session is next created.
VIZORACAM_API int __cdecl VZRK_SetVideoFormat(const wchar_t* camera, TVideoFormat format)
{
    return guarded([&] {
        for (TFormatChoice& choice : FormatChoices)
            if (choice.CameraName == camera) {
                choice.Format = format;
                return 0;
            }
        FormatChoices.push_back(TFormatChoice{camera, format});
        return 0;
    });
}

VIZORACAM_API int __cdecl VZRK_OpenVideoCamera(const wchar_t* camera, int* handle)
{
    return guarded([&] {
        int result = checkCameraPresent(camera);
        if (result < 0) return result;
        const size_t index = findOrAppendSlot(camera);
        // Opening twice shares one session and one handle, with no count kept, so a single close
        // ends it for both callers.
        if (CameraSlots[index].Opened) {
            *handle = static_cast<int>(index);
            return 0;
        }
        TCameraSession* session = nullptr;
        result = OpenCameraSession(camera, chosenFormat(camera), session);
        // A failed opening leaves the slot in the table, still closed, for the next attempt to
        // reuse.
        if (result < 0) return result;
        CameraSlots[index].CameraSession = session;
        CameraSlots[index].Opened = 1;
        *handle = static_cast<int>(index);
        return 0;
    });
}

VIZORACAM_API int __cdecl VZRK_GrabFrame(int handle, HImage* image)
{
    return guarded([&] {
        TCameraSlot* slot = slotOf(handle);
        return slot ? GrabSessionFrame(*slot->CameraSession, image) : -1;
    });
}

VIZORACAM_API int __cdecl VZRK_CloseVideoCamera(int handle)
{
    return guarded([&] {
        TCameraSlot* slot = slotOf(handle);
        if (!slot) return -1;
        TCameraSession* session = slot->CameraSession;
        // The slot is emptied before closing: if closing throws, the handle is already refused and
        // closeAllCameras cannot reach the session a second time.
        slot->CameraSession = nullptr;
        slot->Opened = 0;
        CloseCameraSession(session);
        return 0;
    });
}

VIZORACAM_API int __cdecl VZRK_FinalizeCapturing(void)
{
    return guarded([&] {
        FormatChoices.clear();
        // Sessions hold COM objects, so they must be freed before CoUninitialize below.
        closeAllCameras();
        CameraSlots.clear();
        // Only an initialisation that succeeded is undone.
        if (ComInitialisations > 0) {
            // One call undoes one initialisation, so two successful ones need two finalisations,
            // though the first already closes the cameras.
            --ComInitialisations;
            CoUninitialize();
        }
        return 0;
    });
}

}  // extern "C"

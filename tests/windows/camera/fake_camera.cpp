// Class and device-category registration of the fake camera, and its frame pattern.
#include "fake_camera.h"

#include <cstdlib>
#include <new>

#include "com_object.h"
#include "fake_filter.h"

namespace {

// Where the system device enumerator finds video-input devices registered as filters.
std::wstring instanceKeyPath(const CLSID& clsid)
{
    // A GUID in braces takes 38 characters and a terminator, so 64 is ample.
    wchar_t category[64];
    wchar_t device[64];
    StringFromGUID2(CLSID_VideoInputDeviceCategory, category, 64);
    StringFromGUID2(clsid, device, 64);
    return std::wstring(L"CLSID\\") + category + L"\\Instance\\" + device;
}

class FakeFactory final : public ComObject<IClassFactory, IID_IClassFactory> {
public:
    explicit FakeFactory(FakeCamera& camera) : camera_(camera) {}

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        IBaseFilter* filter = NewFakeFilter(camera_);
        if (!filter) return E_OUTOFMEMORY;
        // The new filter starts with one reference and QueryInterface adds the caller's. Releasing
        // the first leaves the caller as sole owner, or deletes the filter if the interface was
        // refused.
        HRESULT hr = filter->QueryInterface(iid, out);
        filter->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    FakeCamera& camera_;
};

}  // namespace

FakeCamera::FakeCamera(FakeCameraSetup setup) : setup_(std::move(setup)) {}

FakeCamera::~FakeCamera()
{
    RevokeClass();
    Unplug();
}

HRESULT FakeCamera::RegisterClass()
{
    // Drops an earlier registration first, so that its cookie and factory are not overwritten and
    // lost.
    RevokeClass();
    factory_ = new (std::nothrow) FakeFactory(*this);
    if (!factory_) return E_OUTOFMEMORY;
    return CoRegisterClassObject(setup_.clsid, factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
}

void FakeCamera::RevokeClass()
{
    // Both fields are cleared after use, which lets RegisterClass and the destructor call this
    // again without a second revoke or release.
    if (cookie_) CoRevokeClassObject(cookie_);
    cookie_ = 0;
    if (factory_) factory_->Release();
    factory_ = nullptr;
}

bool FakeCamera::Plug()
{
    HKEY key;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, instanceKeyPath(setup_.clsid).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    wchar_t clsid[64];
    StringFromGUID2(setup_.clsid, clsid, 64);
    auto setString = [key](const wchar_t* name, const std::wstring& value) {
        // The stored size is in bytes and counts the terminator, as REG_SZ requires.
        return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    };
    bool ok = setString(L"FriendlyName", setup_.friendlyName) && setString(L"CLSID", clsid);
    RegCloseKey(key);
    return ok;
}

void FakeCamera::Unplug()
{
    RegDeleteTreeW(HKEY_CLASSES_ROOT, instanceKeyPath(setup_.clsid).c_str());
}

std::vector<BYTE> FakeFramePattern(LONG width, LONG height, BYTE seed)
{
    // Rows are padded to 4 bytes: 10 pixels take 30 bytes, and (240 + 31) / 32 * 4 gives 32.
    const LONG stride = ((width * 24 + 31) / 32) * 4;
    const LONG rows = std::labs(height);
    // The zeros remain in the padding, so checksums over whole frames are repeatable. With seed
    // 11, byte 1 of row 2 becomes 7 + 26 + 11 = 44.
    std::vector<BYTE> frame(static_cast<size_t>(stride) * rows, 0);
    for (LONG y = 0; y < rows; ++y)
        for (LONG x = 0; x < width * 3; ++x) frame[y * stride + x] = static_cast<BYTE>(x * 7 + y * 13 + seed);
    return frame;
}

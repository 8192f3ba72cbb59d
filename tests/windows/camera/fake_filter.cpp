// Source filter with one output pin that pushes pattern frames on its own thread.
#include "fake_filter.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "com_object.h"
#include "fake_media_types.h"

namespace {

// An array rather than a pointer, because QueryId copies sizeof kPinName bytes: seven letters and
// the terminator.
const wchar_t kPinName[] = L"Capture";

// Counts an object in liveObjects for as long as it exists. The counters belong to the camera,
// which therefore has to outlive the filters and enumerators made for it.
class Counted {
protected:
    explicit Counted(FakeCameraStats& stats) : stats_(stats) { ++stats_.liveObjects; }
    ~Counted() { --stats_.liveObjects; }
    FakeCameraStats& stats_;
};

class FakeFilter;

// The one output pin, embedded in its filter. Connect fixes the format and the allocator, the
// filter's state changes start and stop the push thread, and that thread feeds the connected input
// pin.
class FakePin final : public IPin, public IAMStreamConfig, public IKsPropertySet {
public:
    FakePin(FakeFilter& owner, FakeCamera& camera) : owner_(owner), camera_(camera) {}
    ~FakePin() { Disconnect(); }

    // IUnknown: the pin lives as long as its filter.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IPin
    STDMETHODIMP Connect(IPin* receiver, const AM_MEDIA_TYPE* wanted) override;
    STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** peer) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* direction) override
    {
        *direction = PINDIR_OUTPUT;
        return S_OK;
    }
    STDMETHODIMP QueryId(LPWSTR* id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** types) override;
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    // IAMStreamConfig
    STDMETHODIMP SetFormat(AM_MEDIA_TYPE* type) override;
    STDMETHODIMP GetFormat(AM_MEDIA_TYPE** type) override;
    STDMETHODIMP GetNumberOfCapabilities(int* count, int* size) override;
    STDMETHODIMP GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

    // IKsPropertySet: tells the capture graph builder this is a capture pin.
    STDMETHODIMP Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size, DWORD* returned) override;
    STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

    void StartStreaming();
    void StopStreaming();

private:
    // TryConnect and DecideAllocator run with lock_ already held by Connect; the mutex is not
    // recursive, so they must not take it again.
    HRESULT TryConnect(IPin* receiver, const FakeFormat& format);
    HRESULT DecideAllocator();
    void PushFrames();

    FakeFilter& owner_;
    FakeCamera& camera_;
    // Guards the connection, the chosen format and the thread handle. PushFrames reads the
    // allocator, input pin and connected format without it, which works because Disconnect needs a
    // stopped filter and the stop waits for the thread.
    std::mutex lock_;
    // Index into the camera's formats: the first one until SetFormat picks another.
    size_t current_ = 0;
    IPin* peer_ = nullptr;
    IMemInputPin* input_ = nullptr;
    IMemAllocator* allocator_ = nullptr;
    // Filled before the receiver is asked; a refused connection, a failed allocator choice and
    // Disconnect each clear it.
    AM_MEDIA_TYPE connected_ = {};
    FakeFormat connectedFormat_ = {};
    std::thread pusher_;
    std::atomic<bool> stopPushing_{false};
};

// IBaseFilter derives from IMediaFilter and IPersist, so one pointer can answer all three ids. The
// filter keeps the state that its pin and push thread consult, and its reference count covers the
// pin too.
class FakeFilter final : public ComObject<IBaseFilter, IID_IPersist, IID_IMediaFilter, IID_IBaseFilter>, Counted {
public:
    explicit FakeFilter(FakeCamera& camera) : Counted(camera.Stats()), camera_(camera), pin_(*this, camera)
    {
        ++camera.Stats().filtersCreated;
    }
    ~FakeFilter()
    {
        // Joins the push thread while the pin and its connection still exist; the stopped state
        // also lets the pin's destructor disconnect.
        Stop();
        if (clock_) clock_->Release();
    }

    STDMETHODIMP GetClassID(CLSID* id) override
    {
        *id = camera_.Setup().clsid;
        return S_OK;
    }
    STDMETHODIMP Stop() override
    {
        // The thread is joined before the state turns to stopped, so Disconnect keeps refusing,
        // and the allocator and input pin stay in place, until the last Receive has returned.
        if (state_ != State_Stopped) pin_.StopStreaming();
        state_ = State_Stopped;
        camera_.Notify();
        return S_OK;
    }
    STDMETHODIMP Pause() override
    {
        // The new thread waits for State_Running before it delivers. Going from running to paused
        // keeps the thread and makes it wait again.
        if (state_ == State_Stopped) pin_.StartStreaming();
        state_ = State_Paused;
        // The state has to change before the wake-up, or the push thread would look at the old
        // value and go back to waiting.
        camera_.Notify();
        return S_OK;
    }
    STDMETHODIMP Run(REFERENCE_TIME) override
    {
        // A direct start goes through Pause, because that is where the push thread is created.
        if (state_ == State_Stopped) Pause();
        state_ = State_Running;
        camera_.Notify();
        return S_OK;
    }
    STDMETHODIMP GetState(DWORD, FILTER_STATE* state) override
    {
        *state = state_;
        // A live source has nothing to cue while paused.
        return state_ == State_Paused ? VFW_S_CANT_CUE : S_OK;
    }
    STDMETHODIMP SetSyncSource(IReferenceClock* clock) override
    {
        // Taking the new reference before dropping the old one keeps the clock alive when the same
        // clock is set again.
        if (clock) clock->AddRef();
        if (clock_) clock_->Release();
        clock_ = clock;
        return S_OK;
    }
    STDMETHODIMP GetSyncSource(IReferenceClock** clock) override
    {
        *clock = clock_;
        if (clock_) clock_->AddRef();
        return S_OK;
    }
    STDMETHODIMP EnumPins(IEnumPins** pins) override;
    STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override
    {
        if (std::wcscmp(id, kPinName) != 0) {
            *pin = nullptr;
            return VFW_E_NOT_FOUND;
        }
        *pin = &pin_;
        pin_.AddRef();
        return S_OK;
    }
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override
    {
        std::memset(info, 0, sizeof *info);
        // The structure was zeroed, so copying at most MAX_FILTER_NAME - 1 characters leaves a
        // terminator even after a longer name.
        wcsncpy(info->achName, name_.c_str(), MAX_FILTER_NAME - 1);
        info->pGraph = graph_;
        if (graph_) graph_->AddRef();
        return S_OK;
    }
    STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override
    {
        // The graph holds the filter, so the filter does not hold the graph.
        graph_ = graph;
        name_ = name ? name : L"";
        return S_OK;
    }
    STDMETHODIMP QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

    FILTER_STATE State() const { return state_; }
    FakePin& Pin() { return pin_; }

private:
    FakeCamera& camera_;
    // Declared before pin_ and so destroyed after it: the pin's destructor calls Disconnect, which
    // reads this state.
    std::atomic<FILTER_STATE> state_{State_Stopped};
    FakePin pin_;
    IReferenceClock* clock_ = nullptr;
    IFilterGraph* graph_ = nullptr;
    std::wstring name_;
};

// Enumerates the single pin: position_ 0 means it is still to come, a higher value means the end.
class FakeEnumPins final : public ComObject<IEnumPins, IID_IEnumPins>, Counted {
public:
    FakeEnumPins(FakeFilter& filter, FakeCameraStats& stats, ULONG position)
        : Counted(stats), filter_(filter), position_(position)
    {
        // Next hands out the filter's embedded pin, so the filter must live as long as the
        // enumerator.
        filter_.AddRef();
    }
    ~FakeEnumPins() { filter_.Release(); }

    STDMETHODIMP Next(ULONG count, IPin** pins, ULONG* fetched) override
    {
        ULONG given = 0;
        if (count > 0 && position_ == 0) {
            pins[0] = &filter_.Pin();
            pins[0]->AddRef();
            ++position_;
            given = 1;
        }
        if (fetched) *fetched = given;
        // S_OK requires the full count: a request for 2 pins yields 1 and S_FALSE.
        return given == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        position_ += count;
        return position_ <= 1 ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        position_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumPins** copy) override
    {
        *copy = new (std::nothrow) FakeEnumPins(filter_, stats_, position_);
        return *copy ? S_OK : E_OUTOFMEMORY;
    }

private:
    FakeFilter& filter_;
    ULONG position_;
};

// Lists the camera's formats in setup order. It reads them from the camera, so unlike the pin
// enumerator it holds no reference to the filter.
class FakeEnumMediaTypes final : public ComObject<IEnumMediaTypes, IID_IEnumMediaTypes>, Counted {
public:
    FakeEnumMediaTypes(FakeCamera& camera, ULONG position)
        : Counted(camera.Stats()), camera_(camera), position_(position)
    {
    }

    STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override
    {
        const auto& formats = camera_.Setup().formats;
        ULONG given = 0;
        // With 6 formats, two requests for 4 give 4 with S_OK, then 2 with S_FALSE. If an
        // allocation fails, position_ stays on that format and the types already made still go to
        // the caller, who must free them.
        while (given < count && position_ < formats.size()) {
            types[given] = NewFakeMediaType(formats[position_]);
            if (!types[given]) break;
            ++given;
            ++position_;
        }
        if (fetched) *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        position_ += count;
        // Skipping exactly to the end still succeeds: with 6 formats, skipping 6 from the start is
        // S_OK and 7 is S_FALSE.
        return position_ <= camera_.Setup().formats.size() ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        position_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumMediaTypes** copy) override
    {
        *copy = new (std::nothrow) FakeEnumMediaTypes(camera_, position_);
        return *copy ? S_OK : E_OUTOFMEMORY;
    }

private:
    FakeCamera& camera_;
    ULONG position_;
};

STDMETHODIMP FakeFilter::EnumPins(IEnumPins** pins)
{
    *pins = new (std::nothrow) FakeEnumPins(*this, stats_, 0);
    return *pins ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP FakePin::QueryInterface(REFIID iid, void** out)
{
    // Each of the three interface bases has its own IUnknown part. IUnknown requests get the IPin
    // one every time, because COM clients compare those pointers to tell whether two interfaces
    // belong to one object.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPin))
        *out = static_cast<IPin*>(this);
    else if (IsEqualIID(iid, IID_IKsPropertySet))
        *out = static_cast<IKsPropertySet*>(this);
    else if (IsEqualIID(iid, IID_IAMStreamConfig) && camera_.Setup().streamConfig)
        *out = static_cast<IAMStreamConfig*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) FakePin::AddRef()
{
    // References to the pin are counted on the filter, since the pin is a member of it and cannot
    // be deleted alone.
    return owner_.AddRef();
}

STDMETHODIMP_(ULONG) FakePin::Release()
{
    return owner_.Release();
}

STDMETHODIMP FakePin::Connect(IPin* receiver, const AM_MEDIA_TYPE* wanted)
{
    if (!receiver) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    if (peer_) return VFW_E_ALREADY_CONNECTED;
    if (owner_.State() != State_Stopped) return VFW_E_NOT_STOPPED;
    // Like a real camera, the pin delivers only its current format.
    const FakeFormat& format = camera_.Setup().formats[current_];
    // This temporary type serves only the comparison with the caller's wish; TryConnect builds the
    // one that is kept.
    AM_MEDIA_TYPE offered;
    if (!FillFakeMediaType(offered, format)) return E_OUTOFMEMORY;
    const bool acceptable = AcceptsPartial(wanted, offered);
    ClearMediaType(offered);
    return acceptable ? TryConnect(receiver, format) : VFW_E_NO_ACCEPTABLE_TYPES;
}

// Asks the receiver first, then settles the allocator, and undoes the connection if that fails, so
// the pin ends up either fully connected or unconnected.
HRESULT FakePin::TryConnect(IPin* receiver, const FakeFormat& format)
{
    if (!FillFakeMediaType(connected_, format)) return E_OUTOFMEMORY;
    HRESULT hr = receiver->ReceiveConnection(this, &connected_);
    // Success codes other than S_OK count as a refusal too, and become an error so that Connect
    // does not report a connection that was not made.
    if (hr != S_OK) {
        ClearMediaType(connected_);
        return FAILED(hr) ? hr : VFW_E_NO_ACCEPTABLE_TYPES;
    }
    peer_ = receiver;
    peer_->AddRef();
    connectedFormat_ = format;
    hr = DecideAllocator();
    if (FAILED(hr)) {
        // The receiver has already accepted, so it must be told to let go as well. DecideAllocator
        // drops its own allocator on failure but leaves input_ to this cleanup.
        receiver->Disconnect();
        if (input_) {
            input_->Release();
            input_ = nullptr;
        }
        peer_->Release();
        peer_ = nullptr;
        ClearMediaType(connected_);
    }
    return hr;
}

HRESULT FakePin::DecideAllocator()
{
    HRESULT hr = peer_->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input_));
    if (FAILED(hr)) return hr;
    ALLOCATOR_PROPERTIES wanted = {};
    input_->GetAllocatorRequirements(&wanted);
    // The receiver's requirements are raised where needed and not lowered; if it states none, the
    // zeros become 3 buffers with alignment 1. The buffer size includes the oversize bytes, so
    // that a sample can hold them.
    wanted.cBuffers = std::max<long>(wanted.cBuffers, 3);
    wanted.cbBuffer = std::max<long>(wanted.cbBuffer, FakeFrameBytes(connectedFormat_) + camera_.Setup().oversize);
    wanted.cbAlign = std::max<long>(wanted.cbAlign, 1);
    // The receiver's allocator is preferred; the standard memory allocator steps in if it offers
    // none.
    if (FAILED(input_->GetAllocator(&allocator_)) || !allocator_) {
        hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                              reinterpret_cast<void**>(&allocator_));
        if (FAILED(hr)) return hr;
    }
    ALLOCATOR_PROPERTIES actual;
    // Sizes are settled before the receiver is told of the allocator; FALSE says that the samples
    // are not read-only.
    hr = allocator_->SetProperties(&wanted, &actual);
    if (SUCCEEDED(hr)) hr = input_->NotifyAllocator(allocator_, FALSE);
    if (FAILED(hr)) {
        allocator_->Release();
        allocator_ = nullptr;
    }
    return hr;
}

STDMETHODIMP FakePin::Disconnect()
{
    std::lock_guard<std::mutex> hold(lock_);
    if (owner_.State() != State_Stopped) return VFW_E_NOT_STOPPED;
    if (!peer_) return S_FALSE;
    if (allocator_) {
        allocator_->Release();
        allocator_ = nullptr;
    }
    if (input_) {
        input_->Release();
        input_ = nullptr;
    }
    peer_->Release();
    peer_ = nullptr;
    ClearMediaType(connected_);
    return S_OK;
}

STDMETHODIMP FakePin::ConnectedTo(IPin** peer)
{
    std::lock_guard<std::mutex> hold(lock_);
    *peer = peer_;
    if (!peer_) return VFW_E_NOT_CONNECTED;
    peer_->AddRef();
    return S_OK;
}

STDMETHODIMP FakePin::ConnectionMediaType(AM_MEDIA_TYPE* type)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (!peer_) {
        std::memset(type, 0, sizeof *type);
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaTypeTo(*type, connected_) ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP FakePin::QueryPinInfo(PIN_INFO* info)
{
    std::memset(info, 0, sizeof *info);
    info->pFilter = &owner_;
    owner_.AddRef();
    info->dir = PINDIR_OUTPUT;
    wcsncpy(info->achName, kPinName, MAX_PIN_NAME - 1);
    return S_OK;
}

STDMETHODIMP FakePin::QueryId(LPWSTR* id)
{
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof kPinName));
    if (!*id) return E_OUTOFMEMORY;
    std::memcpy(*id, kPinName, sizeof kPinName);
    return S_OK;
}

STDMETHODIMP FakePin::QueryAccept(const AM_MEDIA_TYPE* type)
{
    // Each listed format is accepted here, although Connect offers only the current one; SetFormat
    // has to select another first.
    for (const FakeFormat& format : camera_.Setup().formats)
        if (IsFakeFormat(*type, format)) return S_OK;
    return S_FALSE;
}

STDMETHODIMP FakePin::EnumMediaTypes(IEnumMediaTypes** types)
{
    *types = new (std::nothrow) FakeEnumMediaTypes(camera_, 0);
    return *types ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP FakePin::SetFormat(AM_MEDIA_TYPE* type)
{
    if (!type) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    // The receiver agreed to the old format, so a change needs Disconnect, SetFormat and Connect
    // in that order.
    if (peer_) return VFW_E_ALREADY_CONNECTED;
    const auto& formats = camera_.Setup().formats;
    for (size_t i = 0; i < formats.size(); ++i)
        if (IsFakeFormat(*type, formats[i])) {
            current_ = i;
            ++camera_.Stats().formatsSet;
            return S_OK;
        }
    return VFW_E_INVALIDMEDIATYPE;
}

STDMETHODIMP FakePin::GetFormat(AM_MEDIA_TYPE** type)
{
    std::lock_guard<std::mutex> hold(lock_);
    *type = NewFakeMediaType(camera_.Setup().formats[current_]);
    return *type ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP FakePin::GetNumberOfCapabilities(int* count, int* size)
{
    *count = static_cast<int>(camera_.Setup().formats.size());
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

STDMETHODIMP FakePin::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps)
{
    const auto& formats = camera_.Setup().formats;
    // S_FALSE past the last index ends a caller's loop without an error.
    if (index < 0 || static_cast<size_t>(index) >= formats.size()) return S_FALSE;
    std::memset(caps, 0, sizeof(VIDEO_STREAM_CONFIG_CAPS));
    *type = NewFakeMediaType(formats[index]);
    return *type ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP FakePin::Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size, DWORD* returned)
{
    if (!IsEqualGUID(set, AMPROPSETID_Pin) || id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (!data || size < sizeof(GUID)) return E_UNEXPECTED;
    *static_cast<GUID*>(data) = PIN_CATEGORY_CAPTURE;
    if (returned) *returned = sizeof(GUID);
    return S_OK;
}

STDMETHODIMP FakePin::QuerySupported(REFGUID set, DWORD id, DWORD* support)
{
    if (!IsEqualGUID(set, AMPROPSETID_Pin) || id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (support) *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}

void FakePin::StartStreaming()
{
    std::lock_guard<std::mutex> hold(lock_);
    // An unconnected pin has no allocator and starts no thread, yet the filter still changes
    // state. A joinable thread means that streaming already runs.
    if (!allocator_ || pusher_.joinable()) return;
    // The allocator hands out samples only while committed, so this comes before the thread
    // starts.
    if (FAILED(allocator_->Commit())) return;
    stopPushing_ = false;
    pusher_ = std::thread([this] { PushFrames(); });
}

void FakePin::StopStreaming()
{
    // The thread handle moves to this local under lock_ and is joined after the lock is released,
    // so a receiver that calls a locking pin method during Receive cannot deadlock with the stop.
    std::thread pusher;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!pusher_.joinable()) return;
        stopPushing_ = true;
        // Wakes a push thread waiting for a free sample.
        allocator_->Decommit();
        pusher.swap(pusher_);
    }
    // Reaches a thread that waits for the running state or the end of a hold; stopPushing_ is
    // already set, so it leaves its loop.
    camera_.Notify();
    pusher.join();
}

void FakePin::PushFrames()
{
    ++camera_.Stats().streaming;
    // Receive calls into COM objects on this thread, so the thread needs an apartment of its own
    // choosing.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::vector<BYTE> frame =
        FakeFramePattern(connectedFormat_.width, connectedFormat_.height, camera_.Setup().seed);
    // Appends the bytes beyond the frame: 256 x 16 pixels make 12288 bytes, and an oversize of
    // 4096 brings the sample to 16384.
    frame.resize(frame.size() + camera_.Setup().oversize, 0xEE);
    while (!stopPushing_) {
        camera_.WaitUntil(
            [this] { return stopPushing_ || (owner_.State() == State_Running && !camera_.FramesHeld()); });
        if (stopPushing_) break;
        IMediaSample* sample = nullptr;
        if (FAILED(allocator_->GetBuffer(&sample, nullptr, nullptr, 0)) || !sample) {
            // GetBuffer waits for a free sample; only the stop's decommit ends that wait early.
            camera_.WaitUntil([this] { return bool(stopPushing_); });
            continue;
        }
        BYTE* bytes = nullptr;
        sample->GetPointer(&bytes);
        // Bounded by the sample's real size, since the allocator may have settled on other
        // properties than those asked for.
        const long size = std::min<long>(sample->GetSize(), static_cast<long>(frame.size()));
        std::memcpy(bytes, frame.data(), size);
        sample->SetActualDataLength(size);
        sample->SetSyncPoint(TRUE);
        // Without time stamps, nothing downstream has a presentation time to wait for.
        sample->SetTime(nullptr, nullptr);
        input_->Receive(sample);
        sample->Release();
        // Counted after Receive returns and before Notify, so that a test blocked in WaitUntil
        // finds the new total when it wakes.
        ++camera_.Stats().framesDelivered;
        camera_.Notify();
        Sleep(15);  // the camera's frame rate
    }
    CoUninitialize();
    // Comes last in the thread; because StopStreaming joins it, the count has already dropped when
    // the filter's Stop returns.
    --camera_.Stats().streaming;
}

}  // namespace

IBaseFilter* NewFakeFilter(FakeCamera& camera)
{
    // The filter starts with one reference, which the caller must release; the result is null when
    // memory runs out.
    return new (std::nothrow) FakeFilter(camera);
}

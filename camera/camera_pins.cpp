// Pin search, connection and dismantling of a session's graph.
#include "camera_session.h"

#include "com_ref.h"

// Takes the first output in enumeration order, connected or not, and hands its reference to the
// caller; null means no filter, no output or a failed query.
IPin* FindFirstOutputPin(IBaseFilter* filter)
{
    ComRef<IEnumPins> pins;
    if (!filter || FAILED(filter->EnumPins(pins.Put())) || !pins) return nullptr;
    for (;;) {
        ComRef<IPin> pin;
        if (pins->Next(1, pin.Put(), nullptr) != S_OK) return nullptr;
        PIN_DIRECTION direction;
        if (FAILED(pin->QueryDirection(&direction))) return nullptr;
        if (direction == PINDIR_OUTPUT) return pin.Detach();
    }
}

IPin* FindUnconnectedPin(IBaseFilter* filter, PIN_DIRECTION wanted)
{
    ComRef<IEnumPins> pins;
    if (!filter || FAILED(filter->EnumPins(pins.Put())) || !pins) return nullptr;
    for (;;) {
        ComRef<IPin> pin;
        if (pins->Next(1, pin.Put(), nullptr) != S_OK) return nullptr;
        PIN_DIRECTION direction;
        if (FAILED(pin->QueryDirection(&direction)) || direction != wanted) continue;
        ComRef<IPin> peer;
        // ConnectedTo fails on a pin without a peer, so failure here marks the free pin; on
        // success the peer reference is released at the end of the turn.
        if (FAILED(pin->ConnectedTo(peer.Put()))) return pin.Detach();
    }
}

// Returns E_POINTER without touching s.Result when an argument or a free input is missing, so
// callers must go by the return value.
HRESULT ConnectPinToFilter(TCameraSession& s, IPin* output, IBaseFilter* destination)
{
    if (!s.Graph || !output || !destination) return E_POINTER;
    ComRef<IPin> input;
    *input.Put() = FindUnconnectedPin(destination, PINDIR_INPUT);
    if (!input) return E_POINTER;
    s.Result = s.Graph->Connect(output, input.Get());
    return s.Result;
}

HRESULT ConnectFilters(TCameraSession& s, IBaseFilter* source, IBaseFilter* destination)
{
    if (!s.Graph || !source || !destination) return E_POINTER;
    ComRef<IPin> output;
    *output.Put() = FindUnconnectedPin(source, PINDIR_OUTPUT);
    if (!output) return E_POINTER;
    return ConnectPinToFilter(s, output.Get(), destination);
}

namespace {

void disconnectFilterPins(TCameraSession& s, IBaseFilter* filter)
{
    ComRef<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.Put())) || !pins) return;
    for (;;) {
        ComRef<IPin> pin;
        if (pins->Next(1, pin.Put(), nullptr) != S_OK) return;
        ComRef<IPin> peer;
        // Disconnect clears only the pin it is called on; the peer's end is cleared when
        // DisconnectAllPins reaches the peer's filter.
        if (SUCCEEDED(pin->ConnectedTo(peer.Put()))) s.Result = pin->Disconnect();
    }
}

}  // namespace

// Walks the graph's own list instead of the session's filter fields, so converters that Connect
// inserted are taken apart too.
void DisconnectAllPins(TCameraSession& s)
{
    ComRef<IEnumFilters> filters;
    if (!s.Graph || FAILED(s.Graph->EnumFilters(filters.Put())) || !filters) return;
    for (;;) {
        ComRef<IBaseFilter> filter;
        if (filters->Next(1, filter.Put(), nullptr) != S_OK) return;
        disconnectFilterPins(s, filter.Get());
    }
}

// The IUnknown of the test's fake COM objects: a thread-safe reference count, one at
// creation, that deletes the object when it drops to zero, and QueryInterface answering
// IUnknown and the interface ids given with the one interface the object implements.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>

template <typename Interface, const IID&... answered>
class ComObject : public Interface {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || (IsEqualIID(iid, answered) || ...)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;

private:
    std::atomic<ULONG> refs_{1};
};

// Owning pointers for COM interfaces and task-allocated media types.
#pragma once

#include <windows.h>
#include <dshow.h>

// Holds one reference and releases it on scope exit.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() { Reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    T* Get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    // For out-parameters: drops the old reference first.
    T** Put()
    {
        Reset();
        return &ptr_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    T* Detach()
    {
        T* p = ptr_;
        ptr_ = nullptr;
        return p;
    }
    void Reset()
    {
        if (ptr_) {
            ptr_->Release();
            ptr_ = nullptr;
        }
    }

private:
    T* ptr_ = nullptr;
};

// Releases the format block and the pUnk of a media type, leaving the record itself.
void FreeMediaTypeContents(AM_MEDIA_TYPE& type);
// Releases a media type handed out by a media-type enumerator, record and all.
void FreeMediaType(AM_MEDIA_TYPE* type);

// A VIDEOINFOHEADER inside the type's format block, or null when the block is not one.
const VIDEOINFOHEADER* VideoInfoOf(const AM_MEDIA_TYPE& type);

class MediaTypeRef {
public:
    MediaTypeRef() = default;
    ~MediaTypeRef() { Reset(); }
    MediaTypeRef(const MediaTypeRef&) = delete;
    MediaTypeRef& operator=(const MediaTypeRef&) = delete;

    AM_MEDIA_TYPE* Get() const { return type_; }
    AM_MEDIA_TYPE** Put()
    {
        Reset();
        return &type_;
    }
    void Reset()
    {
        if (type_) {
            FreeMediaType(type_);
            type_ = nullptr;
        }
    }

private:
    AM_MEDIA_TYPE* type_ = nullptr;
};

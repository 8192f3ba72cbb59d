/*
 * Keeps the table that maps handles, which are plain indices, to pictures and their grey copies.
 * Lookups raise a read count; creating and freeing wait until it is zero and then hold
 * mutex_images. Grey copies are built on demand and stored under the same mutex. A thread must
 * close its own lookup before it creates or frees a handle, or it waits for itself forever.
 */
#include "api/image_table.h"

#include <new>

#include "api/errors.h"
#include "api/mutex.h"

// Holds pointers, so growing the vector does not move entries that callers already have.
std::vector<ippiImgStruct*> Images;

namespace {
int images_being_read = 0;

// Holds mutex_images from the moment no lookup is in progress until it is released or
// goes out of scope. Writers poll for that moment: lookups never wait for a writer.
class WriterLock {
public:
    WriterLock()
    {
        for (;;) {
            if (GetImagesReads() == 0) {
                mutex_images.lock();
                // Counted again under the mutex, since a lookup may have started after the first
                // check. From here none can start, because IncImagesReads needs this mutex.
                if (images_being_read == 0) return;
                mutex_images.unlock();
                // If the readers have left meanwhile, try again at once instead of sleeping.
                if (GetImagesReads() == 0) continue;
            }
            Sleep(10);
        }
    }
    ~WriterLock() { Release(); }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    // Unlocks if still held.
    void Release()
    {
        if (held_) mutex_images.unlock();
        held_ = false;
    }

private:
    bool held_ = true;
};
}  // namespace

void IncImagesReads()
{
    TMutexLock lock(mutex_images);
    ++images_being_read;
}

void DecImagesReads()
{
    TMutexLock lock(mutex_images);
    --images_being_read;
}

int GetImagesReads()
{
    TMutexLock lock(mutex_images);
    return images_being_read;
}

bool ValidImage(unsigned int handle)
{
    // Callers must have a lookup open or hold the writer lock, or the table could change between
    // the two tests.
    return handle < Images.size() && !Images[handle]->IsFree;
}

ippiImgStruct* ImageLookup::Entry(unsigned int handle) const
{
    return open_ && ValidImage(handle) ? Images[handle] : nullptr;
}

TIppiImage* ImageLookup::Image(unsigned int handle) const
{
    ippiImgStruct* entry = Entry(handle);
    return entry ? entry->Image : nullptr;
}

void ImageLookup::Close()
{
    if (open_) {
        open_ = false;
        DecImagesReads();
    }
}

int CreateImageHandle(unsigned int* handle)
{
    // Both allocations are made before the lock, so other threads do not wait for them.
    TIppiImage* picture = new (std::nothrow) TIppiImage(timRGB8u);
    ippiImgStruct* fresh = new (std::nothrow) ippiImgStruct;
    if (!picture || !fresh) {
        delete picture;
        delete fresh;
        return kErrInvalidArgument;
    }
    WriterLock lock;
    unsigned int index = 0;
    while (index < Images.size() && !Images[index]->IsFree) ++index;
    if (index == Images.size()) {
        try {
            Images.push_back(fresh);
            // The table owns the entry now, so the delete below must find null.
            fresh = nullptr;
        } catch (const std::bad_alloc&) {
            lock.Release();
            delete picture;
            delete fresh;
            return kErrInvalidArgument;
        }
    }
    ippiImgStruct* entry = Images[index];
    entry->Image = picture;
    entry->GrayImage = nullptr;
    entry->IsFree = false;
    lock.Release();
    delete fresh;  // not needed when a free entry was reused
    *handle = index;
    return kOk;
}

void FreeImageHandle(unsigned int handle)
{
    WriterLock lock;
    if (!ValidImage(handle)) return;
    ippiImgStruct* entry = Images[handle];
    TIppiImage* picture = entry->Image;
    TIppiImage* grey = entry->GrayImage;
    entry->Image = entry->GrayImage = nullptr;
    // The entry stays in place so that other handles keep their numbers. With entries 0 and 2 in
    // use and 1 freed, the next new handle is 1.
    entry->IsFree = true;
    lock.Release();  // the pictures are destroyed with no lock held
    delete picture;
    delete grey;
}

// The entry keeps ownership of the returned picture, so callers must not delete it. Null means
// that memory or the conversion failed.
TIppiImage* AcquireGrayImage(ippiImgStruct* entry)
{
    {
        TMutexLock lock(mutex_images);
        if (entry->GrayImage) return entry->GrayImage;
    }
    // Built outside the lock; whoever stores first wins and the other copy is dropped.
    TIppiImage* grey = new (std::nothrow) TIppiImage(timGray8u);
    if (!grey) return nullptr;
    if (!grey->CopyFrom(*entry->Image)) {
        delete grey;
        return nullptr;
    }
    TIppiImage* loser = nullptr;
    TIppiImage* result;
    {
        TMutexLock lock(mutex_images);
        if (entry->GrayImage) {
            loser = grey;
        } else {
            entry->GrayImage = grey;
        }
        result = entry->GrayImage;
    }
    delete loser;
    return result;
}

void DiscardGrayImage(ippiImgStruct* entry)
{
    TIppiImage* grey;
    {
        TMutexLock lock(mutex_images);
        grey = entry->GrayImage;
        entry->GrayImage = nullptr;
    }
    delete grey;
}

void ClearImageTable()
{
    size_t count;
    {
        ImageLookup lookup;
        count = lookup.Count();
    }  // the bracket closes before the frees wait for readers
    for (size_t handle = 0; handle < count; ++handle) FreeImageHandle(unsigned(handle));
    // The raised count keeps writers out while the entries are deleted. It must follow the loop,
    // because FreeImageHandle waits for a count of zero.
    IncImagesReads();
    for (ippiImgStruct* entry : Images) delete entry;
    Images.clear();
    DecImagesReads();
}

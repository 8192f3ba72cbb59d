// The image table: handles are indices of entries that are never removed while the
// library is initialised. Lookups raise a reader count; the two writers (create and
// free) wait until no lookup is in progress before they change the table.
#pragma once

#include <vector>

#include "image/TIppiImage.h"

struct ippiImgStruct {
    TIppiImage* Image = nullptr;
    TIppiImage* GrayImage = nullptr;  // made on first use by detection or features
    bool IsFree = true;
};

extern std::vector<ippiImgStruct*> Images;

void IncImagesReads();
void DecImagesReads();
int GetImagesReads();
// No lock: call inside a lookup, or holding mutex_images.
bool ValidImage(unsigned int handle);

// A lookup bracket: open for its lifetime or until Close(). Entries found through it
// stay usable after it closes (entries are never removed while initialised).
class ImageLookup {
public:
    ImageLookup() { IncImagesReads(); }
    ~ImageLookup() { Close(); }
    ImageLookup(const ImageLookup&) = delete;
    ImageLookup& operator=(const ImageLookup&) = delete;
    // The entry of a valid handle, or null.
    ippiImgStruct* Entry(unsigned int handle) const;
    TIppiImage* Image(unsigned int handle) const;
    size_t Count() const { return Images.size(); }
    void Close();

private:
    bool open_ = true;
};

// Creates an entry with an empty RGB picture and writes its handle; -4 on failure.
int CreateImageHandle(unsigned int* handle);
// Frees a handle's pictures; an invalid handle is not an error.
void FreeImageHandle(unsigned int handle);

// The entry's grey copy, made from its picture if missing; null when it cannot be made.
TIppiImage* AcquireGrayImage(ippiImgStruct* entry);
// Drops the entry's grey copy after its picture has changed.
void DiscardGrayImage(ippiImgStruct* entry);

// Deletes every entry (finalisation): every handle is freed first.
void ClearImageTable();

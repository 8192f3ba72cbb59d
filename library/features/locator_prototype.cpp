#include "features/locator_prototype.h"

#include <new>

TNeuroLocator* NeuroLocator = nullptr;

std::unique_ptr<TNeuroLocator> CopyFeatureLocator()
{
    if (!NeuroLocator) return nullptr;
    try {
        return std::unique_ptr<TNeuroLocator>(new TNeuroLocator(*NeuroLocator));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

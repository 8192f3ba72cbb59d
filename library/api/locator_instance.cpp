// The feature locator prototype that every feature call copies.
#include <new>

#include "api/lifecycle.h"
#include "features/locator_prototype.h"

bool CreateFeatureLocator()
{
    try {
        delete NeuroLocator;
        NeuroLocator = new TNeuroLocator();
        return true;
    } catch (...) {
        NeuroLocator = nullptr;
        return false;
    }
}

void DestroyFeatureLocator()
{
    delete NeuroLocator;
    NeuroLocator = nullptr;
}

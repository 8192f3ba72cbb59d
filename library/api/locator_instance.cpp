// The feature locator prototype that every feature call copies.
#include "api/lifecycle.h"

bool CreateFeatureLocator()
{
    return true;
}

void DestroyFeatureLocator() {}

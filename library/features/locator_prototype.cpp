/*
 * Clones the global locator for a caller, who owns the copy.
 */
#include "features/locator_prototype.h"

TNeuroLocator* NeuroLocator = nullptr;

std::unique_ptr<TNeuroLocator> CopyFeatureLocator()
{
    if (!NeuroLocator) return nullptr;
    return std::make_unique<TNeuroLocator>(*NeuroLocator);
}

// The process-wide locator prototype, built at start-up; every feature call searches on
// its own copy.
#pragma once

#include <memory>

#include "features/neuro_locator.h"

extern TNeuroLocator* NeuroLocator;

// A working copy of the prototype, or null when there is none (memory exhaustion
// throws, as everywhere in this layer).
std::unique_ptr<TNeuroLocator> CopyFeatureLocator();

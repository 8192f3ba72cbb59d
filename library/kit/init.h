// Start-up of the imaging kit.
#pragma once

#include "kit/kit_types.h"

// Selects processor-specific code paths. Ours are chosen by the compiler, so this only
// reports success; it is kept so start-up reads the same on every platform.
KitStatus ippStaticInit();

// The fake camera's filter object; one per CoCreateInstance of its class.
#pragma once

#include "fake_camera.h"

// A new filter with one reference, or null when out of memory.
IBaseFilter* NewFakeFilter(FakeCamera& camera);

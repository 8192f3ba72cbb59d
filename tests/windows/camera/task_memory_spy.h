// Counts COM task-memory blocks (CoTaskMemAlloc) that are still allocated, to find leaks of
// media-type format blocks, strings and the like across a sequence of calls.
#pragma once

#include <windows.h>

#include <cstddef>

// Installs the spy on first use; false when COM refuses it.
bool StartTaskMemorySpy();
void StopTaskMemorySpy();
// Blocks allocated while the spy was installed and not yet freed.
std::size_t LiveTaskMemoryBlocks();

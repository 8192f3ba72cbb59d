// Writes library/data/resources_data.cpp: the four embedded blocks, with the eye
// scorer's table given by the trainer.
#pragma once

#include <string>
#include <vector>

// table: the 44,670 floats of "EYESVM". Returns false when the file cannot be written.
bool WriteResourceSource(const std::string& path, const std::vector<float>& table, const std::string& origin);

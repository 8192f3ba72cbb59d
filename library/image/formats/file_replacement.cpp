#include "image/formats/file_replacement.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/formats/file_replacement_system.h"

using namespace replacement;

namespace {

// Counted from the moment the library was loaded, so that savers of the same process
// number in other namespaces or on other machines sharing the folder pick other names.
std::atomic<unsigned> temporaryCount{unsigned(std::chrono::steady_clock::now().time_since_epoch().count())};

// The marker tells this library's temporary files from anyone else's.
const char kTemporaryMarker[] = ".portrim-";
const char kTemporaryEnding[] = ".tmp";

}  // namespace

std::string replacement::folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of(kPathSeparators);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The target's own name is cut short so that the temporary name stays within the 255
// bytes file systems allow for a name.
std::string replacement::temporaryName(const std::string& target)
{
    const std::string folder = folderOf(target);
    const std::string name = target.substr(folder.size(), 120);
    return folder + "." + name + kTemporaryMarker + std::to_string(processId()) + "-" +
           std::to_string(temporaryCount++) + kTemporaryEnding;
}

bool replacement::isTemporaryName(const std::string& name)
{
    const size_t ending = sizeof kTemporaryEnding - 1;
    if (name.size() < ending || name[0] != '.' || name.compare(name.size() - ending, ending, kTemporaryEnding) != 0)
        return false;
    const std::string stem = name.substr(0, name.size() - ending);
    const size_t marker = stem.rfind(kTemporaryMarker);
    if (marker == std::string::npos || marker < 2) return false;
    const std::string number = stem.substr(marker + sizeof kTemporaryMarker - 1);
    const size_t dash = number.find('-');
    return dash != std::string::npos && dash > 0 && dash + 1 < number.size() &&
           number.find_first_not_of("0123456789-") == std::string::npos &&
           number.find('-', dash + 1) == std::string::npos;
}

bool replacement::readBack(FILE* stream, std::vector<char>& bytes)
{
    if (std::fflush(stream) != 0 || std::fseek(stream, 0, SEEK_END) != 0) return false;
    const long size = std::ftell(stream);
    if (size < 0 || std::fseek(stream, 0, SEEK_SET) != 0) return false;
    bytes.resize(size_t(size));
    return std::fread(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

bool replacement::writeInPlace(intptr_t target, const char* data, size_t size, bool roomMustBeReserved)
{
    return reserve(target, size, roomMustBeReserved) && writeAt0(target, data, size) && cutAndSync(target, size);
}

FileReplacement::~FileReplacement()
{
    Discard();
}

bool FileReplacement::OpenScratch()
{
    stream_ = openScratch(&scratchBytes_, &scratchSize_);
    return stream_ != nullptr;
}

bool FileReplacement::Commit()
{
    if (!stream_) return false;
    bool ok = true;
    if (way_ == Way::Direct) {
        ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
        ok = std::fclose(stream_) == 0 && ok;
        stream_ = nullptr;
    } else if (way_ == Way::InPlace) {
        ok = FinishInPlace();
    } else {
        ok = FinishReplacement();
    }
    // Saved, a target this save created is the user's file.
    if (ok) created_ = false;
    Discard();
    return ok;
}

bool FileReplacement::FinishInPlace()
{
    std::vector<char> bytes;
    const bool encoded = closeScratch(stream_, bytes);
    stream_ = nullptr;
    if (!encoded) return false;
    if (scratchBytes_) return writeInPlace(targetHandle_, scratchBytes_, scratchSize_);
    return writeInPlace(targetHandle_, bytes.data(), bytes.size());
}

void FileReplacement::CloseTarget()
{
    if (isOpen(targetHandle_)) closeTarget(targetHandle_);
    targetHandle_ = -1;
}

void FileReplacement::FreeScratch()
{
    std::free(scratchBytes_);
    scratchBytes_ = nullptr;
    scratchSize_ = 0;
}

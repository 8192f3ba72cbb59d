// Helpers shared by the tests: fixture and data paths, and small picture builders.
#pragma once

#include <string>
#include <vector>

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace test_support {

inline bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Files committed under tests/fixtures.
inline std::string fixture(const std::string& name)
{
    return std::string(PORTRIM_FIXTURES) + "/" + name;
}

// The annotated face photos beside the project (../shared/data), or "" when absent.
inline std::string sharedData()
{
    const std::string dir = std::string(PORTRIM_SOURCE_DIR) + "/../shared/data";
    return exists(dir) ? dir : std::string();
}

// A scratch directory for files a test writes, removed by the caller if it cares.
inline std::string scratchDir()
{
    std::string dir = ::testing::TempDir();
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

// A file name of the running test's own, for helpers that several tests call: ctest
// runs the tests of one program side by side.
inline std::string ownFileName(const std::string& ending)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Parameterised names hold '/', and one case name may recur in several suites.
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& ch : name)
        if (ch == '/') ch = '_';
    return name + ending;
}

// The names in a folder, without "." and "..".
inline std::vector<std::string> folderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

}  // namespace test_support

// Skips the test when the shared face data is not beside the project.
#define REQUIRE_SHARED_DATA(dirVar)                        \
    const std::string dirVar = test_support::sharedData(); \
    if (dirVar.empty()) GTEST_SKIP() << "../shared/data is absent; skipping"

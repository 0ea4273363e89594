#pragma once
// Files for the tests: a whole file read or written at once, what a folder holds, and a
// fresh folder of its own under the system temp folder, for one test or one object.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace corvane::test {

// The whole file, byte for byte; "" when it cannot be read.
inline std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the file with `text`, byte for byte.
inline void Spit(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Everything below `dir`, folders too, relative to it and sorted; a link is listed as
// itself, not as what it points to, so that a stray file shows wherever it is.
inline std::vector<std::string> EntriesBelow(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        names.push_back(e.path().lexically_relative(dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// A new empty folder `prefix-XXXXXX` under the system temp folder; empty when none could
// be made.
inline std::filesystem::path MakeTempFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

// A folder of its own for as long as the object lives; removed unless told to keep it.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& prefix) : path_(MakeTempFolder(prefix)) {}
    ~ScratchFolder() {
        if (!keep_ && !path_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(path_, ec);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool Valid() const { return !path_.empty(); }
    const std::filesystem::path& Path() const { return path_; }
    void Keep() { keep_ = true; }
    // After a failed check: keeps the folder and says where it is, for inspection.
    void KeepIf(bool failed) {
        if (!failed) return;
        Keep();
        std::cout << "kept for inspection: " << path_.string() << '\n';
    }

  private:
    std::filesystem::path path_;
    bool keep_ = false;
};

// A fixture with a fresh folder `dir` for every test, removed after it; a folder that
// cannot be removed fails the test.
class FolderTest : public ::testing::Test {
  protected:
    explicit FolderTest(std::string prefix) : prefix_(std::move(prefix)) {}
    void SetUp() override {
        dir = MakeTempFolder(prefix_);
        ASSERT_FALSE(dir.empty()) << "cannot create a folder for " << prefix_;
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    std::filesystem::path dir;

  private:
    std::string prefix_;
};

} // namespace corvane::test

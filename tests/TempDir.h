// A fresh folder under the system's temporary folder, removed with its
// contents when the test ends.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace lanternix::testing {

// Owns one uniquely named folder for its whole lifetime; the folder exists from construction until
// the destructor removes it.
class TempDir {
public:
    TempDir() {
        std::random_device random;
        // The name joins two random_device draws, so two tests running at once are unlikely to get
        // the same folder; create_directories throws if the folder cannot be made.
        path_ = std::filesystem::temp_directory_path() /
                ("lanternix-test-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // The error_code overload keeps remove_all from throwing inside a destructor; a folder
        // that cannot be removed is left behind without notice.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Copies are deleted because two owners would both remove the same folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Only builds the path; nothing is created on disk.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file yields an empty vector, since the failed stream gives no
    // characters.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The whole file as a string.
inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file and folder below root, as paths relative to it.
inline std::set<std::string> Tree(const std::filesystem::path& root) {
    std::set<std::string> names;
    // Throws if root does not exist; the set keeps the names sorted and unique.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        names.insert(std::filesystem::relative(entry.path(), root).string());
    return names;
}

} // namespace lanternix::testing

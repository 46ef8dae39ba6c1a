#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace nivra::test {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object is destroyed. Move-only.
class TempDir {
public:
    TempDir();
    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return m_path; }
    // Writes the bytes to a file of that name inside the folder and returns its full path.
    std::filesystem::path writeFile(std::string_view name, std::string_view bytes) const;

private:
    std::filesystem::path m_path;
};

// The whole content of a file; empty when it cannot be read.
std::string readFileBytes(const std::filesystem::path& path);

}  // namespace nivra::test

/*
 * Makes a uniquely named scratch folder and ties its removal to one owning object. An empty path
 * marks an object that owns nothing, the state a moved-from one is left in, and removal is skipped
 * for it.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace nivra::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nivra-test-XXXXXX").string();
    // mkdtemp creates the folder and writes the chosen name over the six X in place, so the
    // pattern must be a writable buffer and holds the real path only after success.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    m_path = pattern;
}

TempDir::TempDir(TempDir&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        // The error_code overload reports failure without throwing filesystem errors, which would
        // end the program inside a noexcept function.
        std::error_code ignored;
        if (!m_path.empty()) {
            std::filesystem::remove_all(m_path, ignored);
        }
        m_path = std::exchange(other.m_path, {});
    }
    return *this;
}

TempDir::~TempDir() {
    if (!m_path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

std::filesystem::path TempDir::writeFile(std::string_view name, std::string_view bytes) const {
    const auto file = m_path / std::filesystem::path(std::string(name));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write a test file");
    }
    return file;
}

std::string readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace nivra::test

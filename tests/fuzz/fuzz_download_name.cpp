// The download file name from any title: never a path, never empty, never reserved, and the
// download path of any title (program text) stays directly inside the chosen folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "editing/download.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view title(reinterpret_cast<const char*>(data), size);
    const std::string name = nivra::safeFileName(title);
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("/\\") != std::string::npos || name.find('\0') != std::string::npos)
        std::abort();

    static const std::filesystem::path folder = "/chosen/\xE6\x96\x87\xE4\xBB\xB6";  // 文件
    const std::filesystem::path path = nivra::downloadPath("/chosen/\xCE\xC4\xBC\xFE", title);
    if (path.parent_path() != folder || path.lexically_normal().parent_path() != folder ||
        path.extension() != ".md")
        std::abort();
    return 0;
}

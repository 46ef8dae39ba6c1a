// The download file name from any title: never a path, never empty, never reserved.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "editing/download.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name =
        nivra::safeFileName(std::string_view(reinterpret_cast<const char*>(data), size));
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("/\\") != std::string::npos || name.find('\0') != std::string::npos)
        std::abort();
    return 0;
}

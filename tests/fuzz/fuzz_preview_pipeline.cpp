// The preview pipeline over any editor text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "editing/preview_pipeline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)nivra::buildPreview(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}

// The preview pipeline over any editor text, and the incremental builder the editor's update
// event uses: after any earlier text it must give what a fresh run gives.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "editing/preview_pipeline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string before = in.ConsumeRandomLengthString(4096);
    const std::string after = in.ConsumeRemainingBytesAsString();

    const nivra::PreviewResult fresh = nivra::buildPreview(after);
    if (fresh.previewLength != fresh.previewText().size())
        std::abort();

    nivra::PreviewBuilder builder;
    (void)builder.build(before);
    const nivra::PreviewResult& incremental = builder.build(after);
    if (incremental.setMdArgument != fresh.setMdArgument ||
        incremental.previewLength != fresh.previewLength)
        std::abort();
    return 0;
}

// The preview pipeline over any editor text, and the incremental builder and word counter the
// editor's update event uses: after any sequence of edits they must give what a fresh run over
// the text gives. Pieces are a few bytes long, so both keep and redo pieces in every input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "editing/preview_pipeline.h"
#include "editing/word_count.h"

namespace {

void expectSame(const nivra::PreviewResult& built, const nivra::PreviewResult& fresh) {
    if (built.setMdArgument != fresh.setMdArgument || built.previewLength != fresh.previewLength ||
        built.blocks != fresh.blocks)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::size_t pieceSize = in.ConsumeIntegralInRange<std::size_t>(1, 64);
    nivra::PreviewBuilder builder(pieceSize);
    nivra::WordCounter counter(pieceSize);
    std::string text = in.ConsumeRandomLengthString(4096);
    (void)builder.build(text);
    (void)counter.count(text);
    // Each edit replaces a stretch of the text, as typing, deleting and pasting do.
    while (in.remaining_bytes() > 0) {
        const std::size_t at = in.ConsumeIntegralInRange<std::size_t>(0, text.size());
        const std::size_t removed = in.ConsumeIntegralInRange<std::size_t>(0, text.size() - at);
        text.replace(at, removed, in.ConsumeRandomLengthString(64));
        const nivra::PreviewResult fresh = nivra::buildPreview(text);
        if (fresh.previewLength != fresh.previewText().size())
            std::abort();
        expectSame(builder.build(text), fresh);
        if (counter.count(text) != nivra::countWords(text))
            std::abort();
    }
    return 0;
}

#pragma once

// The preview pipeline written step by step as the original design gives it: one whole-text
// replacement per step and per code line. Quadratic, and it garbles some documents (see
// preview_pipeline.h for what the product pipeline does instead); kept to measure the product
// pipeline against and to check that both agree on the documents where the design is sound.

#include <string>
#include <string_view>

namespace nivra::reference {

struct ReferencePreview {
    std::string previewText;
    // previewText with every backslash-n pair as a line feed.
    std::string setMdArgument;
};

ReferencePreview buildReferencePreview(std::string_view editorText);

}  // namespace nivra::reference

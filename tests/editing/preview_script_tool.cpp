// The page tests' way into the real preview pipeline. Reads a JSON array of editor texts
// (UTF-8) on standard input and writes a JSON array with, for each, the script the program
// runs in the preview page ("script") and the editor text after its percent escapes are
// decoded ("decoded"), both as the engine sees them: converted from program text to UTF-8.
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "editing/preview_pipeline.h"
#include "text/conversions.h"
#include "text/text_tools.h"

int main() {
    const std::string input{std::istreambuf_iterator<char>(std::cin), {}};
    const nlohmann::json texts = nlohmann::json::parse(input);
    nlohmann::json out = nlohmann::json::array();
    for (const auto& text : texts) {
        const std::string editorText = text.get<std::string>();
        out.push_back({
            {"script", nivra::gbkToUtf8(nivra::previewScript(nivra::buildPreview(editorText)))},
            {"decoded", nivra::gbkToUtf8(nivra::percentDecode(editorText, true))},
        });
    }
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return 0;
}

// A service answer of any shape: parse it, then read it the way the client reads lists.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_document.h"

// Nothing is compared here; the run looks for crashes in the parser and in the lookups on whatever
// it accepted.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    nivra::JsonDocument document;
    if (!document.parse(input))
        return 0;
    const int n = document.count();
    // The cap of 64 bounds the time spent on one huge list.
    for (int i = 0; i < n && i < 64; ++i) {
        // Builds paths such as "[0].id" for the first element.
        const std::string index = "[" + std::to_string(i) + "]";
        (void)document.getText(index + ".id");
        (void)document.getText(index + ".name");
        (void)document.getText(index, true);
        (void)document.getElementText(i);
    }
    // Names taken from the input are used as lookup paths, so odd characters in a member name
    // reach the path reader as well.
    std::vector<std::string> names;
    document.memberNames(names);
    for (const auto& name : names)
        (void)document.getText(name);
    (void)document.getText("content");
    (void)document.toJsonText();
    return 0;
}

// The text tools over arbitrary program text: replacement, marker collection and line
// access, with markers taken from the input itself.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "text/text_tools.h"

// The short strings and numbers are read first and the text takes the rest. No result is checked;
// only a crash, a hang or a sanitizer report fails an input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // Search and replacement are used in both directions below, so what one pair inserts is what
    // the other looks for. Either may be empty.
    const std::string search = in.ConsumeRandomLengthString(8);
    const std::string replacement = in.ConsumeRandomLengthString(8);
    const std::string endMarker = in.ConsumeRandomLengthString(4);
    const bool caseSensitive = in.ConsumeBool();
    // The range takes in negative positions and, for short texts, positions past the end.
    const int start = in.ConsumeIntegralInRange(-2, 64);
    const int line = in.ConsumeIntegralInRange(-2, 64);
    const std::string text = in.ConsumeRemainingBytesAsString();

    (void)nivra::replaceMany(text, {{search, replacement}, {replacement, search}},
                             {.start = start, .caseSensitive = caseSensitive});
    (void)nivra::collectBetween(text, search, endMarker,
                                {.ignoreCase = !caseSensitive, .start = start});
    (void)nivra::lineCount(text);
    (void)nivra::lineAt(text, line);
    return 0;
}

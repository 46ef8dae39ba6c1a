// Header and cookie text as an answer delivers it: capitalisation, marker lookups and
// cookie merging.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "http/cookie_text.h"
#include "http/header_text.h"

// The results are thrown away, so an input fails only by crashing, hanging or tripping a
// sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // The short limits leave most of a long input for the text; either marker may also come out
    // empty.
    const std::string marker = in.ConsumeRandomLengthString(6);
    const std::string endMarker = in.ConsumeRandomLengthString(6);
    const std::string oldCookies = in.ConsumeRandomLengthString(256);
    // Takes all that is left, so it has to stay the last read.
    const std::string text = in.ConsumeRemainingBytesAsString();

    (void)nivra::capitaliseHeaderNames(text);
    (void)nivra::textBetween(text, marker, endMarker);
    (void)nivra::mergeCookieText(oldCookies, text);
    (void)nivra::mergeCookieText(text, oldCookies);
    return 0;
}

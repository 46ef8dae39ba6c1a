#pragma once

// Conversions at the boundary between program text (GBK bytes, extended to GB18030) and the
// engine's encodings.

#include <string>
#include <string_view>

namespace nivra {

// UTF-16 of the text with the terminating zero character included: never empty, an empty
// text gives just the zero. The engine receives the address of its first character.
std::u16string toEngineWide(std::string_view text);
// Program text of a zero-terminated UTF-16 string; "" for null.
std::string fromEngineWide(const char16_t* wide);
// UTF-8 of the text (no terminating zero in the string).
std::string toEngineUtf8(std::string_view text);
// Program text of a zero-terminated UTF-8 string; "" for null.
std::string fromEngineUtf8(const char* utf8);

// Address to hand the engine for UTF-16 bytes: null when the buffer is empty.
inline const char16_t* engineWideAddress(const std::u16string& wide) {
    return wide.empty() ? nullptr : wide.c_str();
}

}  // namespace nivra

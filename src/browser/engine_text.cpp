/*
 * Conversions pivot on UTF-16: the UTF-8 pair decodes and then encodes again, while the wide pair
 * needs just one of the two steps.
 */
#include "browser/engine_text.h"

#include "text/conversions.h"

namespace nivra {

namespace {

// Program text ends at its first zero byte.
std::string_view terminated(std::string_view text) {
    // Without a zero byte, find gives npos and substr keeps the whole text.
    return text.substr(0, text.find('\0'));
}

}  // namespace

std::u16string toEngineWide(std::string_view text) {
    std::u16string wide = toWide(terminated(text), kCodePageGbk);
    // The zero counts in size(): "ab" gives three units.
    wide.push_back(u'\0');
    return wide;
}

std::string fromEngineWide(const char16_t* wide) {
    if (wide == nullptr) {
        return {};
    }
    return fromWide(std::u16string_view(wide), kCodePageGbk);
}

std::string toEngineUtf8(std::string_view text) {
    return fromWide(toWide(terminated(text), kCodePageGbk), kCodePageUtf8);
}

std::string fromEngineUtf8(const char* utf8) {
    if (utf8 == nullptr) {
        return {};
    }
    return fromWide(toWide(std::string_view(utf8), kCodePageUtf8), kCodePageGbk);
}

}  // namespace nivra

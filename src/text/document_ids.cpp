#include "text/document_ids.h"

#include <algorithm>

namespace nivra {

namespace {

// Not std::isdigit and friends: they follow the locale, and the rule must not.
bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isDraftKeyChar(char c) {
    return isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == '_';
}

constexpr std::size_t kMaxDraftKeyBytes = 64;

}  // namespace

bool isServiceId(std::string_view id) {
    return !id.empty() && id.size() <= kMaxServiceIdDigits &&
           std::all_of(id.begin(), id.end(), isAsciiDigit);
}

bool isDraftKey(std::string_view key) {
    return !key.empty() && key.size() <= kMaxDraftKeyBytes &&
           std::all_of(key.begin(), key.end(), isDraftKeyChar);
}

}  // namespace nivra

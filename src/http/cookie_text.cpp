#include "http/cookie_text.h"

#include <algorithm>
#include <vector>

#include "http/header_text.h"
#include "text/text_search.h"

namespace nivra {
namespace {

constexpr std::string_view kItemSeparator = "; ";
constexpr std::string_view kDeletedMark = "=deleted";

std::vector<std::string> cookieItems(std::string_view cookies) {
    std::string text = trimText(cookies);
    if (!text.empty() && text.back() == ';') {
        text += ' ';
    }
    return splitText(text, kItemSeparator);
}

}  // namespace

std::string cookieName(std::string_view item) {
    const std::size_t equals = findText(item, "=");
    return trimText(equals == std::string_view::npos ? item : item.substr(0, equals));
}

std::string removeDuplicateItems(std::string_view text, std::string_view separator) {
    std::vector<std::string> kept;
    for (std::string& item : splitText(text, separator)) {
        if (std::find(kept.begin(), kept.end(), item) == kept.end()) {
            kept.push_back(std::move(item));
        }
    }
    std::string result;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) {
            result += separator;
        }
        result += kept[i];
    }
    return result;
}

std::string mergeCookieText(std::string_view oldCookies, std::string_view newCookies) {
    std::vector<std::string> merged = cookieItems(newCookies);
    std::vector<std::string> mergedNames;
    for (const std::string& item : merged) {
        mergedNames.push_back(cookieName(item));
    }
    for (std::string& item : cookieItems(oldCookies)) {
        std::string name = cookieName(item);
        if (std::find(mergedNames.begin(), mergedNames.end(), name) == mergedNames.end()) {
            merged.push_back(std::move(item));
            mergedNames.push_back(std::move(name));
        }
    }
    std::string text;
    for (const std::string& item : merged) {
        if (!std::string_view(item).ends_with(kDeletedMark)) {
            text += item;
            text += kItemSeparator;
        }
    }
    if (!text.empty()) {
        text.resize(text.size() - kItemSeparator.size());
    }
    return removeDuplicateItems(text, kItemSeparator);
}

}  // namespace nivra

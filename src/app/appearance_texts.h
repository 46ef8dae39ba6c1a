#pragma once

// Texts of the settings at work. Program text: GBK bytes, with the text itself beside each.

#include <string_view>

namespace nivra::appearance_texts {

// In the bar once, at start, when settings.json could not be read (moved aside to
// settings.json.damaged): 设置文件已损坏，已改用默认设置
inline constexpr std::string_view kSettingsDamaged =
    "\xC9\xE8\xD6\xC3\xCE\xC4\xBC\xFE\xD2\xD1\xCB\xF0\xBB\xB5\xA3\xAC\xD2\xD1\xB8\xC4\xD3\xC3\xC4"
    "\xAC\xC8\xCF\xC9\xE8\xD6\xC3";

// In the bar once, the first time spelling finds no dictionary:
// 未找到英文词典（请安装 hunspell-en-us），拼写检查已关闭
inline constexpr std::string_view kSpellingUnavailable =
    "\xCE\xB4\xD5\xD2\xB5\xBD\xD3\xA2\xCE\xC4\xB4\xCA\xB5\xE4\xA3\xA8\xC7\xEB\xB0\xB2\xD7\xB0"
    " hunspell-en-us\xA3\xA9\xA3\xAC\xC6\xB4\xD0\xB4\xBC\xEC\xB2\xE9\xD2\xD1\xB9\xD8\xB1\xD5";

}  // namespace nivra::appearance_texts

#pragma once

// Texts of the settings at work. Program text: GBK bytes, with the text itself beside each.

#include <string_view>

namespace nivra::appearance_texts {

// In the bar once, at start, when settings.json could not be read (moved aside to
// settings.json.damaged): 设置文件已损坏，已改用默认设置
inline constexpr std::string_view kSettingsDamaged =
    "\xC9\xE8\xD6\xC3\xCE\xC4\xBC\xFE\xD2\xD1\xCB\xF0\xBB\xB5\xA3\xAC\xD2\xD1\xB8\xC4\xD3\xC3\xC4"
    "\xAC\xC8\xCF\xC9\xE8\xD6\xC3";

}  // namespace nivra::appearance_texts

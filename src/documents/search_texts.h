#pragma once

// Texts of the search box of page 1, in UTF-8 as the box shows them (app/search_view.h).

#include <string_view>

namespace nivra::texts {

inline constexpr std::string_view kSearchSignedOut = "登录后可搜索全部文档";
inline constexpr std::string_view kSearchNothingFound = "没有找到";
// "已索引 1,200 / 3,400 篇": the store still lacks some notes' texts.
inline constexpr std::string_view kSearchIndexed = "已索引 ";
inline constexpr std::string_view kSearchOf = " / ";
inline constexpr std::string_view kSearchNotes = " 篇";
// "找到 12 篇"
inline constexpr std::string_view kSearchFound = "找到 ";

}  // namespace nivra::texts

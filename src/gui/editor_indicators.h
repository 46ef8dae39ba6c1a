#pragma once

// Scintilla's container indicators the program draws with (8 and up are the container's), one
// list so no two features paint over each other's runs.

namespace nivra::editor_indicators {

inline constexpr int kFindMatch = 8;
inline constexpr int kFindCurrent = 9;
inline constexpr int kDimmed = 10;    // focus mode: the text outside the caret's paragraph
inline constexpr int kMisspelt = 11;  // an English word the dictionary does not know

}  // namespace nivra::editor_indicators

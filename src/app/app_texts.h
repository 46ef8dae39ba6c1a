#pragma once

#include <string_view>

// Texts of the shell. Program text: GBK bytes, with the text itself beside each.
namespace nivra::app_texts {

inline constexpr std::string_view kQuitQuestion =
    "\xCA\xC7\xB7\xF1\xCD\xCB\xB3\xF6Nivra\xA3\xBF";  // 是否退出Nivra？
inline constexpr std::string_view kNobodySignedIn = "\xB5\xC8\xB4\xFD\xB5\xC7\xC2\xBD";  // 等待登陆
inline constexpr std::string_view kNotebookHeading = "My\xCE\xC4\xBC\xAF";               // My文集
inline constexpr std::string_view kAllNotebooksEntry =
    "\xBC\xD3\xD4\xD8\xC8\xAB\xB2\xBF\xCE\xC4\xBC\xAF\xCF\xC2\xCE\xC4\xB5\xB5";  // 加载全部文集下文档
inline constexpr std::string_view kNoteListHeading =
    "\xCE\xC4\xB5\xB5\xC1\xD0\xB1\xED";  // 文档列表
inline constexpr std::string_view kMd5Label =
    "\xB1\xBE\xB3\xCC\xD0\xF2Md5:\r\n";  // 本程序Md5: and a line break
// The announcement page carries the escaped form of a tag pair; the text between is shown.
inline constexpr std::string_view kHashStart = "&lt;hashi&gt;";
inline constexpr std::string_view kHashEnd = "&lt;/hashi&gt;";

}  // namespace nivra::app_texts

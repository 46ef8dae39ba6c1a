#pragma once

#include <string_view>

// Texts the document lists and commands show. Program text: GBK bytes, with the text itself beside
// each.
// The headings shared with the shell's start-up are in app/app_texts.h.
namespace nivra::texts {

inline constexpr std::string_view kAllNotesHeading =
    "\xC8\xAB\xB2\xBF\xCE\xC4\xBC\xAF\xCF\xC2\xB5\xC4\xCE\xC4\xB5\xB5";  // 全部文集下的文档
inline constexpr std::string_view kNotesOfSuffix = "\xCF\xC2\xB5\xC4\xCE\xC4\xB5\xB5";  // 下的文档
inline constexpr std::string_view kNotebookMenu = "\xCE\xC4\xBC\xAF\xB2\xD9\xD7\xF7";  // 文集操作
inline constexpr std::string_view kNoteMenu = "\xCE\xC4\xB5\xB5\xB2\xD9\xD7\xF7";  // 文档操作
inline constexpr std::string_view kNewNotebookPrompt =
    "\xB8\xF8\xC4\xE3\xB5\xC4\xCE\xC4\xBC\xAF\xC6\xF0\xB8\xF6\xC3\xFB\xD7\xD6\xB0\xC9\xA3"
    "\xA1";  // 给你的文集起个名字吧！
inline constexpr std::string_view kNewNotebookTitle =
    "\xD0\xC2\xBD\xA8\xCE\xC4\xBC\xAF";  // 新建文集
inline constexpr std::string_view kNewNotePrompt =
    "\xB8\xF8\xC4\xE3\xB5\xC4\xCE\xC4\xB5\xB5\xC6\xF0\xB8\xF6\xC3\xFB\xD7\xD6\xB0\xC9\xA3"
    "\xA1";  // 给你的文档起个名字吧！
inline constexpr std::string_view kNewNoteTitle = "\xD0\xC2\xBD\xA8\xCE\xC4\xB5\xB5";  // 新建文档
inline constexpr std::string_view kNewItemName = "Nivra_new";                          // Nivra_new
inline constexpr std::string_view kConfirmDeleteNotebook =
    "\xCA\xC7\xB7\xF1\xC9\xBE\xB3\xFD\xB4\xCB\xCE\xC4\xBC\xAF\xA3\xBF";  // 是否删除此文集？
inline constexpr std::string_view kConfirmDeleteNote =
    "\xCA\xC7\xB7\xF1\xC9\xBE\xB3\xFD\xB4\xCB\xCE\xC4\xB5\xB5\xA3\xBF";  // 是否删除此文档？
inline constexpr std::string_view kNotebookCreated =
    "\xCE\xC4\xBC\xAF\xD0\xC2\xBD\xA8\xB3\xC9\xB9\xA6\xA3\xA1";  // 文集新建成功！
inline constexpr std::string_view kNotebookCreateFailed =
    "\xCE\xC4\xBC\xAF\xD0\xC2\xBD\xA8\xCA\xA7\xB0\xDC\xA3\xA1";  // 文集新建失败！
inline constexpr std::string_view kNoteCreated =
    "\xCE\xC4\xB5\xB5\xD0\xC2\xBD\xA8\xB3\xC9\xB9\xA6\xA3\xA1";  // 文档新建成功！
inline constexpr std::string_view kNoteCreateFailed =
    "\xCE\xC4\xB5\xB5\xD0\xC2\xBD\xA8\xCA\xA7\xB0\xDC\xA3\xA1";  // 文档新建失败！
inline constexpr std::string_view kDeleted =
    "\xC9\xBE\xB3\xFD\xB3\xC9\xB9\xA6\xA3\xA1";  // 删除成功！
inline constexpr std::string_view kDeleteFailed =
    "\xC9\xBE\xB3\xFD\xCA\xA7\xB0\xDC\xA3\xA1";  // 删除失败！
inline constexpr std::string_view kOpenFailed =
    "\xB4\xF2\xBF\xAA\xCA\xA7\xB0\xDC\xA3\xA1";  // 打开失败！

}  // namespace nivra::texts

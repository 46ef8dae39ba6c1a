/*
 * Holds the fixed wording for the editor page as compile-time byte strings, covering the outcomes
 * of undo, save, upload and download, the questions asked after a failed save, and the draft
 * notices. Each constant views a string literal, so it stays valid for the whole run and needs no
 * allocation. The bytes are GBK, so code that expects UTF-8 must convert them first.
 */
#pragma once

#include <string_view>

// Texts of the editor page. Program text: GBK bytes, with the text itself beside each.
namespace nivra::editing_texts {

// size() counts bytes, not characters: these two characters take four bytes.
inline constexpr std::string_view kUndone = "\xB3\xB7\xCF\xFB";  // 撤消
inline constexpr std::string_view kRedone = "\xD6\xD8\xB8\xB4";  // 重复
inline constexpr std::string_view kSaved =
    "\xB1\xA3\xB4\xE6\xB3\xC9\xB9\xA6\xA3\xA1";  // 保存成功！
inline constexpr std::string_view kSaveFailed =
    "\xB1\xA3\xB4\xE6\xCA\xA7\xB0\xDC\xA3\xA1";  // 保存失败！
inline constexpr std::string_view kAutosaving = "\xD7\xD4\xB6\xAF\xB1\xA3\xB4\xE6";  // 自动保存
// The dots are plain ASCII, one byte each, so the length is 4 * 2 + 3 = 11.
inline constexpr std::string_view kSaving = "\xD5\xFD\xD4\xDA\xB1\xA3\xB4\xE6...";  // 正在保存...
inline constexpr std::string_view kQuitAfterFailedSave =
    "\xB1\xA3\xB4\xE6\xCA\xA7\xB0\xDC\xA3\xAC\xC8\xD4\xC8\xBB\xCD\xCB\xB3\xF6\xA3\xBF";  // 保存失败，仍然退出？
inline constexpr std::string_view kOpenAfterFailedSave =
    "\xB1\xA3\xB4\xE6\xCA\xA7\xB0\xDC\xA3\xAC\xC8\xD4\xC8\xBB\xB4\xF2\xBF\xAA\xA3\xBF";  // 保存失败，仍然打开？
inline constexpr std::string_view kUploadingImage =
    "\xD5\xFD\xD4\xDA\xC9\xCF\xB4\xAB\xCD\xBC\xC6\xAC...";  // 正在上传图片...
inline constexpr std::string_view kImageUploadFailed =
    "\xCD\xBC\xC6\xAC\xC9\xCF\xB4\xAB\xCA\xA7\xB0\xDC\xA3\xA1";  // 图片上传失败！
inline constexpr std::string_view kDownloaded =
    "\xCF\xC2\xD4\xD8\xB3\xC9\xB9\xA6\xA3\xA1";  // 下载成功！
inline constexpr std::string_view kDownloadFailed =
    "\xCF\xC2\xD4\xD8\xCA\xA7\xB0\xDC\xA3\xA1";  // 下载失败！
inline constexpr std::string_view kChooseDownloadFolder =
    "\xD1\xA1\xD4\xF1\xB1\xA3\xB4\xE6\xC2\xB7\xBE\xB6";  // 选择保存路径

inline constexpr std::string_view kRecoverDraft =
    "\xB7\xA2\xCF\xD6\xCE\xB4\xB1\xA3\xB4\xE6\xB5\xC4\xC4\xDA\xC8\xDD\xA3\xAC\xCA\xC7\xB7\xF1"
    "\xBB\xD6\xB8\xB4\xA3\xBF";  // 发现未保存的内容，是否恢复？
// The literal break falls inside the last character (C5 | D4); the compiler joins the halves, so
// nothing may go between them.
inline constexpr std::string_view kCorruptDraftSetAside =
    "\xB2\xDD\xB8\xE5\xD2\xD1\xCB\xF0\xBB\xB5\xA3\xAC\xD2\xD1\xD2\xC6\xB5\xBD\xD2\xBB\xC5"
    "\xD4";  // 草稿已损坏，已移到一旁
inline constexpr std::string_view kDraftsUnwritable =
    "\xB2\xDD\xB8\xE5\xCE\xDE\xB7\xA8\xD0\xB4\xC8\xEB\xA3\xAC\xC7\xEB\xD7\xA2\xD2\xE2\xB1\xA3"
    "\xB4\xE6";  // 草稿无法写入，请注意保存
// A hex escape takes in every hex digit after it. "N" is not one, so \xF6 ends there; a name
// starting with A to F would need a literal break first.
inline constexpr std::string_view kDraftsInUse =
    "\xC1\xED\xD2\xBB\xB8\xF6Nivra\xD5\xFD\xD4\xDA\xCA\xB9\xD3\xC3\xB2\xDD\xB8\xE5";  // 另一个Nivra正在使用草稿

}  // namespace nivra::editing_texts

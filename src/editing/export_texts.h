#pragma once

#include <string_view>

// Texts of exporting the open document. Program text: GBK bytes, with the text itself beside
// each.
namespace nivra::export_texts {

inline constexpr std::string_view kNothingToExport =
    "\xC3\xBB\xD3\xD0\xB4\xF2\xBF\xAA\xB5\xC4\xCE\xC4\xB5\xB5\xA3\xAC\xCE\xDE\xB7\xA8\xB5\xBC\xB3"
    "\xF6";  // 没有打开的文档，无法导出
inline constexpr std::string_view kExportedPdf =
    "\xD2\xD1\xB5\xBC\xB3\xF6\xCE\xAA PDF";  // 已导出为 PDF
inline constexpr std::string_view kExportedHtml =
    "\xD2\xD1\xB5\xBC\xB3\xF6\xCE\xAA HTML";  // 已导出为 HTML
inline constexpr std::string_view kExportFailed =
    "\xB5\xBC\xB3\xF6\xCA\xA7\xB0\xDC\xA3\xA1";  // 导出失败！
inline constexpr std::string_view kPrintFailed =
    "\xCE\xDE\xB7\xA8\xC9\xFA\xB3\xC9 PDF\xA3\xA1";  // 无法生成 PDF！
// The 导出 button's menu.
inline constexpr std::string_view kMenuHtml =
    "\xB5\xBC\xB3\xF6\xCE\xAA HTML\xA1\xAD";  // 导出为 HTML…
inline constexpr std::string_view kMenuPdf = "\xB5\xBC\xB3\xF6\xCE\xAA PDF\xA1\xAD";  // 导出为 PDF…
inline constexpr std::string_view kMenuPrint = "\xB4\xF2\xD3\xA1\xA1\xAD";            // 打印…

}  // namespace nivra::export_texts

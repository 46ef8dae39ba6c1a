#pragma once

#include <string_view>

#include "editing/export_pictures.h"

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

// Pictures an HTML export could not take (one line each: the address, the separator, why).
inline constexpr std::string_view kSkippedPictures =
    "\xD2\xD4\xCF\xC2\xCD\xBC\xC6\xAC\xCE\xB4\xC4\xDC\xB7\xC5\xBD\xF8\xB5\xBC\xB3\xF6\xB5\xC4\xCE"
    "\xC4\xBC\xFE\xA3\xBA";  // 以下图片未能放进导出的文件：
inline constexpr std::string_view kOk = "\xC8\xB7\xB6\xA8";     // 确定
inline constexpr std::string_view kSkipSeparator = "\xA3\xBA";  // ：
inline constexpr std::string_view skipReason(PictureSkip why) {
    switch (why) {
        case PictureSkip::NoFolder:
            return "\xCF\xE0\xB6\xD4\xC2\xB7\xBE\xB6\xD6\xBB\xD4\xDA\xB1\xBE\xB5\xD8\xCE\xC4\xBC"
                   "\xFE\xD6\xD0\xD3\xD0\xD2\xE2\xD2\xE5";  // 相对路径只在本地文件中有意义
        case PictureSkip::Outside:
            return "\xB2\xBB\xD4\xDA\xCE\xC4\xBC\xFE\xCB\xF9\xD4\xDA\xB5\xC4\xCE\xC4\xBC\xFE\xBC"
                   "\xD0\xD6\xD0\xA3\xAC\xCE\xB4\xB6\xC1\xC8\xA1";  // 不在文件所在的文件夹中，未读取
        case PictureSkip::Missing:
            return "\xD5\xD2\xB2\xBB\xB5\xBD\xCE\xC4\xBC\xFE";  // 找不到文件
        case PictureSkip::NotAPicture:
            return "\xB2\xBB\xCA\xC7\xCD\xBC\xC6\xAC";  // 不是图片
        case PictureSkip::Unreadable:
            return "\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1\xA3\xA8\xB9\xFD\xB4\xF3\xBB\xF2\xB2\xBB\xCA"
                   "\xC7\xC6\xD5\xCD\xA8\xCE\xC4\xBC\xFE\xA3\xA9";  // 无法读取（过大或不是普通文件）
        case PictureSkip::DownloadFailed:
            return "\xCF\xC2\xD4\xD8\xCA\xA7\xB0\xDC";  // 下载失败
        case PictureSkip::OtherHost:
            return "\xB2\xBB\xD4\xDA\xCD\xBC\xC6\xAC\xB7\xFE\xCE\xF1\xC6\xF7\xC9\xCF\xA3\xAC\xB1"
                   "\xA3\xC1\xF4\xCE\xAA\xC1\xB4\xBD\xD3";  // 不在图片服务器上，保留为链接
    }
    return {};
}

}  // namespace nivra::export_texts

/*
 * Keeps the wording shown to the user in one header: functions build the texts that carry numbers,
 * constants hold the fixed ones. The constants are inline variables, so sources that include the
 * header share one QString per text.
 */
#pragma once

// Texts of the editor's find bar, the preview's find bar and the outline (UTF-8).

#include <QString>

namespace nivra::find_texts {

// Both numbers appear as passed, so index has to count from 1 already: position(3, 12) gives 第 3
// 个，共 12 个.
inline QString position(std::size_t index, std::size_t total) {
    return QStringLiteral("第 %1 个，共 %2 个").arg(index).arg(total);
}
inline QString total(std::size_t total) {
    return QStringLiteral("共 %1 个").arg(total);
}
inline QString replaced(std::size_t count) {
    return QStringLiteral("已替换 %1 处").arg(count);
}
// offset counts from 0 and the text from 1, so offset 4 is shown as byte 5. The reason is filled
// in last, which leaves a %1 or %2 inside it untouched.
inline QString badPattern(std::size_t offset, const QString& reason) {
    return QStringLiteral("表达式有误（第 %1 个字节）：%2").arg(offset + 1).arg(reason);
}
inline const QString kNone = QStringLiteral("无结果");
inline const QString kTooComplex = QStringLiteral("表达式过于复杂");
inline const QString kCounting = QStringLiteral("正在计数…");
inline const QString kWrappedToStart = QStringLiteral("已回到开头");
inline const QString kWrappedToEnd = QStringLiteral("已回到末尾");
inline const QString kFindPlaceholder = QStringLiteral("查找");
inline const QString kReplacePlaceholder = QStringLiteral("替换为");
inline const QString kMatchCase = QStringLiteral("区分大小写 (Alt+C)");
inline const QString kWholeWord = QStringLiteral("全字匹配 (Alt+W)");
inline const QString kRegex = QStringLiteral("正则表达式 (Alt+R)");
inline const QString kPrevious = QStringLiteral("上一个 (Shift+Enter)");
inline const QString kNext = QStringLiteral("下一个 (Enter)");
inline const QString kReplace = QStringLiteral("替换");
inline const QString kReplaceAll = QStringLiteral("全部替换");
inline const QString kReplaceAllTip = QStringLiteral("全部替换 (Ctrl+Alt+Enter)");
inline const QString kClose = QStringLiteral("关闭 (Esc)");
inline const QString kOutlineFilter = QStringLiteral("筛选标题");
inline const QString kOutlineEmpty = QStringLiteral("没有标题");
inline const QString kOutline = QStringLiteral("大纲");
inline const QString kCloseOutline = QStringLiteral("关闭大纲");

}  // namespace nivra::find_texts

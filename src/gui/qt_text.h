/*
 * Converts between QString and the two byte encodings, with UTF-8 as the step between for GBK.
 */
#pragma once

// Program text (GBK/GB18030 bytes) and UTF-8 to and from QString.

#include <QString>
#include <string>
#include <string_view>

#include "text/conversions.h"

namespace nivra {

inline QString fromUtf8(std::string_view utf8) {
    // The length goes along because a string_view need not end in a zero byte.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline QString fromProgramText(std::string_view text) {
    return fromUtf8(gbkToUtf8(text));
}

inline std::string toProgramText(const QString& text) {
    // The named array keeps the bytes alive while the view reads them.
    const QByteArray utf8 = text.toUtf8();
    return utf8ToGbk(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

inline std::string toUtf8(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

}  // namespace nivra

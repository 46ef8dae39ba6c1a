#pragma once

#include <string_view>

// Status texts of signing in and out. Program text: GBK bytes, with the text itself beside each.
namespace nivra::texts {

inline constexpr std::string_view kSigningIn =
    "\xD5\xFD\xD4\xDA\xB5\xC7\xC2\xBD...";  // 正在登陆...
inline constexpr std::string_view kSignInFailed =
    "\xB5\xC7\xC2\xBD\xCA\xA7\xB0\xDC\xA3\xA1";  // 登陆失败！
inline constexpr std::string_view kSignedIn =
    "\xB5\xC7\xC2\xBC\xB3\xC9\xB9\xA6\xA3\xA1";  // 登录成功！
inline constexpr std::string_view kSignedOut =
    "\xB3\xC9\xB9\xA6\xCD\xCB\xB3\xF6\xA3\xA1";  // 成功退出！

}  // namespace nivra::texts

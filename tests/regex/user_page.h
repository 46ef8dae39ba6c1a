#pragma once

// A generated home page of about 1 MiB in the shape the service sends: many lines of note
// cards with JSON fragments that resemble the user object (same opening members, a slug
// that is no word), and the signed-in user's object near the end. UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace nivra::test {

// The pattern that pulls nickname and avatar out of the home page; "#引号" stands for '"'.
inline constexpr std::string_view kUserPatternUtf8 =
    "{#引号id#引号:\\d+,#引号nickname#引号:#引号(.*?)#引号,#引号slug#引号:#引号\\w+#引号,"
    "#引号avatar#引号:#引号(.*?)#引号,#引号unread_counts#引号:";

inline std::string userObject(std::string_view nickname, std::string_view avatar) {
    return "{\"id\":7391025,\"nickname\":\"" + std::string(nickname) +
           "\",\"slug\":\"8f3a2c1d9e0b\",\"avatar\":\"" + std::string(avatar) +
           "\",\"unread_counts\":{\"chats\":0,\"others\":2}}";
}

inline std::string homePage(std::string_view userJson, std::size_t size = std::size_t{1} << 20) {
    std::string page =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>简书 - 创作你的创作</title>"
        "</head><body>\n";
    std::string tail =
        "<script type=\"application/json\" id=\"__NEXT_DATA__\">{\"props\":{"
        "\"currentUser\":" +
        std::string(userJson) +
        "},\"page\":\"/\"}</script>\n<footer>©简书</footer></body></html>\n";
    for (int n = 0; page.size() + tail.size() < size; ++n) {
        const std::string id = std::to_string(100000 + n);
        page += "<li class=\"note\" data-note-id=\"" + id + "\"><a class=\"title\" href=\"/p/" +
                id + "\">第" + id +
                "篇：关于{写作}的\"笔记\"</a><p class=\"abstract\">今天天气很好，"
                "我们去公园散步。Lorem ipsum dolor sit amet.</p><script>window.card={\"id\":" +
                id + ",\"nickname\":\"作者" + id + "\",\"slug\":\"not-a-word\",\"avatar\":\"/a/" +
                id + ".png\",\"unread_counts\":null};</script></li>\n";
    }
    return page + tail;
}

}  // namespace nivra::test

/*
 * Checks how image addresses are found in a note's markdown and how an address becomes a file name
 * in the images folder. Both tests walk a table of cases. The first compares the found addresses
 * in order, and the second checks names against a set of names already in use.
 */
#include <gtest/gtest.h>

#include "backup/backup_plan.h"
#include "backup/image_links.h"

namespace nivra::backup {
namespace {

constexpr std::string_view kHost = "https://img.example";

struct LinkCase {
    const char* name;
    std::string markdown;
    std::vector<std::string> addresses;
};

// An address is expected exactly as written, query included, and once even if repeated. Plain
// links, http addresses and addresses with a space give nothing.
const LinkCase kLinkCases[] = {
    {"markdown image", "![图](https://img.example/a/1.png)", {"https://img.example/a/1.png"}},
    {"with a title and a query",
     "![](https://img.example/2.jpg?imageMogr2/w/1240 \"标题\")",
     {"https://img.example/2.jpg?imageMogr2/w/1240"}},
    {"angle brackets", "![x](<https://img.example/3 4.png>)", {}},  // a space: not plain
    {"other host left out",
     "![](https://elsewhere.example/1.png) ![](http://img.example/1.png)",
     {}},
    {"host as a prefix of another host", "![](https://img.example.evil/1.png)", {}},
    {"scheme left out", "![](//img.example/5.png)", {"//img.example/5.png"}},
    {"html img tag",
     "<p><IMG alt=\"a\" src=\"https://img.example/6.gif\"></p>",
     {"https://img.example/6.gif"}},
    {"a link, not an image", "[文](https://img.example/7.png)", {}},
    {"repeated once",
     "![](https://img.example/8.png)\n![](https://img.example/8.png)",
     {"https://img.example/8.png"}},
    {"parentheses inside the address",
     "![](https://img.example/a(1).png)",
     {"https://img.example/a(1).png"}},
    {"unclosed", "![alt](https://img.example/9.png", {"https://img.example/9.png"}},
};

TEST(ImageLinks, FindsTheImagesOnTheHostOnly) {
    for (const LinkCase& c : kLinkCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> found;
        for (const ImageLink& link : imageLinks(c.markdown, kHost)) {
            found.push_back(link.address);
            // fetchUrl is complete even where the address is not: //img.example/5.png must still
            // be fetched with https.
            EXPECT_TRUE(link.fetchUrl.starts_with("https://img.example/")) << link.fetchUrl;
        }
        EXPECT_EQ(found, c.addresses);
    }
}

struct FileCase {
    const char* name;
    std::string address;
    std::string expected;
};

// The name comes from the last path segment without its query. Percent codes are not decoded, so
// %2f cannot turn into a separator. In the overlong case the cut to 179 characters also drops the
// .png.
const FileCase kFileCases[] = {
    {"plain", "https://img.example/upload_images/1-ab.png?imageMogr2/w/1240", "1-ab.png"},
    {"climbing path", "https://img.example/../../etc/passwd", "passwd"},
    {"encoded climb stays one name", "https://img.example/%2e%2e%2fx.png", "%2e%2e%2fx.png"},
    {"device name", "https://img.example/a/NUL.png", "_NUL.png"},
    {"nothing after the host", "https://img.example/", "image"},
    {"dots only", "https://img.example/..", "未命名"},
    {"backslashes", "https://img.example/a\\..\\b.png", "a_.._b.png"},
    {"overlong", "https://img.example/" + std::string(400, 'x') + ".png", std::string(179, 'x')},
    {"taken already", "https://img.example/other/taken.png", "taken (2).png"},
};

TEST(ImageFileName, SafeAndUniqueInTheImagesFolder) {
    // Holds keys made by nameKey, not plain names, so Taken.png blocks taken.png despite the
    // letter case and the new file becomes taken (2).png.
    const std::set<std::string> taken = {nameKey("Taken.png")};
    for (const FileCase& c : kFileCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(imageFileName(c.address, taken), c.expected);
    }
}

}  // namespace
}  // namespace nivra::backup

/*
 * Tests what passes between the program and its pages: text going in as script calls, link
 * addresses coming out, and the place the page files are loaded from. scriptCall() works on GBK
 * bytes, so its cases mix characters that need an escape with multi-byte characters whose bytes
 * only look like them. The link and path tests use the fake toolkit, which records opened
 * addresses and supplies the run directory; the path test makes real files in a temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/main_window_events.h"
#include "app/page_bridge.h"
#include "fakes/toolkit/fake_toolkit.h"
#include "support/temp_dir.h"

namespace nivra {
namespace {

TEST(ScriptLiteral, EscapesWhatWouldEndOrBreakTheString) {
    struct Case {
        const char* name;
        std::string_view text;
        std::string_view call;
    };
    // In "quote after backslash" the two characters become four, since each gets its own
    // backslash. Escaping the quote alone would give two backslashes and a bare quote, which ends
    // the string early.
    const Case cases[] = {
        {"status text as it is", "\xB1\xA3\xB4\xE6\xB3\xC9\xB9\xA6\xA3\xA1",  // 保存成功！
         "msg('\xB1\xA3\xB4\xE6\xB3\xC9\xB9\xA6\xA3\xA1')"},
        {"single quote", "it's", "msg('it\\'s')"},
        {"backslash", "a\\b", "msg('a\\\\b')"},
        {"quote after backslash", "\\'", "msg('\\\\\\'')"},
        {"line breaks", "a\r\nb", "msg('a\\r\\nb')"},
        {"empty", "", "msg('')"},
        // 昞 is 95 5C in GBK: its trail byte is no backslash and stays single.
        {"GBK trail byte 0x5C", "\x95\x5C'", "msg('\x95\x5C\\'')"},
        {"GB18030 four-byte character", "\x81\x30\x81\x30\\", "msg('\x81\x30\x81\x30\\\\')"},
        {"lone lead byte at the end", "a\x95", "msg('a\x95')"},
        // A lead byte without a valid trail is decoded alone: what follows is escaped.
        {"lead byte before a quote", "\x95'", "msg('\x95\\'')"},
        {"lead byte before a line feed", "\x95\n", "msg('\x95\\n')"},
        {"byte FF before a backslash", "\xFF\\", "msg('\xFF\\\\')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scriptCall("msg", c.text), c.call);
    }
}

TEST(ScriptLiteral, WritesEveryControlCharacterAndDelAsAnEscape) {
    // A raw zero byte ended the script text in the engine, so setMd never ran again.
    static const std::string_view kEscapes[0x20] = {
        "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
        "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
        "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
        "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f",
    };
    // Covers 00 to 1F and 7F, 33 characters in all; printable ASCII is skipped.
    for (int c = 0; c <= 0x7F; ++c) {
        if (c >= 0x20 && c < 0x7F) {
            continue;
        }
        SCOPED_TRACE(c);
        // Joined as a std::string so that a zero byte stays inside the text; a plain C string
        // would end there.
        const std::string text = std::string("a") + static_cast<char>(c) + "b";
        // 7F is handled apart because the table has entries only for 00 to 1F.
        const std::string escape(c == 0x7F ? std::string_view("\\u007f") : kEscapes[c]);
        EXPECT_EQ(scriptCall("setMd", text), "setMd('a" + escape + "b')");
    }
}

TEST(PreviewLinks, OnlyWebAndMailAddressesOpenAndThePreviewNeverNavigates) {
    struct Case {
        std::string_view address;
        bool opens;
    };
    // The scheme is matched from the first character without regard to case, and its colon is
    // needed: a leading space or a bare "http" is refused.
    const Case cases[] = {
        {"http://example.com/a", true},
        {"https://example.com/a?b=c#d", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"mailto:someone@example.com", true},
        {"MailTo:someone@example.com", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"JavaScript:alert(1)", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"smb://host/share", false},
        {"vscode://open?x", false},
        {"about:blank", false},
        {"", false},
        {"example.com/no-scheme", false},
        {" http://leading.space", false},
        {"http", false},
    };
    MainWindowEvents events;
    FakeToolkit toolkit(events);
    std::vector<std::string> expectedOpened;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address));
        EXPECT_EQ(isOpenableLink(c.address), c.opens);
        // False even for an address that opens: the link goes to the browser while the preview
        // stays on its page.
        EXPECT_FALSE(onPreviewNavigation(toolkit, c.address));
        if (c.opens) {
            expectedOpened.emplace_back(c.address);
        }
    }
    // The whole list is compared, so a refused address that reached the browser would show up, as
    // would one opened twice.
    EXPECT_EQ(toolkit.openedInBrowser(), expectedOpened);
}

// The pages are found beside the program (a build tree) or in the installed pages folder.
TEST(PagePath, BesideTheProgramElseInstalled) {
    namespace fs = std::filesystem;
    const test::TempDir tree;
    // The folders are made first, because an ofstream does not create them and would fail
    // silently.
    const auto touch = [](const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "<!doctype html>";
    };
    MainWindowEvents events;
    FakeToolkit toolkit(events);
    toolkit.setRunDirectory((tree.path() / "usr" / "bin").string());
    // Nowhere yet: the build tree's place is named, so the load error names it.
    EXPECT_EQ(pagePath(toolkit, "nav.html"), (tree.path() / "usr/bin/public/nav.html").string());

    // The run directory is usr/bin, so the installed pages lie at ../share/nivra/public from it.
    touch(tree.path() / "usr/share/nivra/public/nav.html");
    touch(tree.path() / "usr/share/nivra/public/index.html");
    EXPECT_EQ(pagePath(toolkit, "nav.html"),
              (tree.path() / "usr/share/nivra/public/nav.html").string());

    // nav.html now exists in both places and the copy beside the program wins, while index.html is
    // still found only in the installed folder.
    touch(tree.path() / "usr/bin/public/nav.html");
    EXPECT_EQ(pagePath(toolkit, "nav.html"), (tree.path() / "usr/bin/public/nav.html").string());
    // Each page is looked for by its own name.
    EXPECT_EQ(pagePath(toolkit, "index.html"),
              (tree.path() / "usr/share/nivra/public/index.html").string());
}

}  // namespace
}  // namespace nivra

/*
 * Checks the HTML export first as a plain function from title, styles and body to a page, then as
 * the writer uses it, from the menu event to the file on disk. The fake engine only records the
 * export's request for the preview's markup, so the tests play the engine's part and invoke the
 * recorded callback themselves. The order is fixed: queue the dialog answers, raise the event,
 * answer with markup, settle so the worker can finish, then read the file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "editing/export_html.h"
#include "editing/export_texts.h"
#include "fakes/engine/fake_engine.h"
#include "support/handler_harness.h"
#include "text/base64.h"
#include "text/conversions.h"

namespace nivra::test {
namespace {

using fake_engine::fakeEngine;
namespace fs = std::filesystem;

// Each case names pieces the page must contain and pieces it must not. The title is text and gets
// escaped, while the body is already markup and goes in as it stands.
TEST(StandaloneHtml, HoldsTheTitleStylesAndBodyAndNothingThatEscapesThem) {
    struct Case {
        const char* name;
        std::string title, styles, body;
        std::vector<std::string> holds;
        std::vector<std::string> lacks;
    };
    // Character references are not decoded inside a style element, so closing tags there are
    // broken with a backslash instead. The opening script tag may stay, being mere text within the
    // styles; that is why this case forbids only the closing style tag followed by it. For
    // pictures, just the nivra-picture: prefix goes, with either kind of quote, and the
    // percent-encoding is kept.
    const Case kCases[] = {
        {"plain",
         "笔记",
         "p{color:red}",
         "<p>正文</p>",
         {"<title>笔记</title>", "<style>\np{color:red}\n</style>",
          "<main id=\"preview\"><p>正文</p></main>", "<meta charset=\"utf-8\">",
          "script-src 'none'"},
         {}},
        {"a title that reads as markup",
         "<script>alert(1)</script> & \"x\"",
         "",
         "",
         {"<title>&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;x&quot;</title>"},
         {"<script>"}},
        {"a style sheet that would end the style element",
         "t",
         "a{}</style><script>x()</script>",
         "",
         {"a{}<\\/style><script>x()<\\/script>"},
         {"</style><script>"}},
        {"a file's pictures become relative paths",
         "t",
         "",
         "<img src=\"nivra-picture:images/a%20b.png\"><img src='nivra-picture:c.png'>"
         "<img src=\"https://img.example.com/d.png\">",
         {"<img src=\"images/a%20b.png\">", "<img src='c.png'>",
          "<img src=\"https://img.example.com/d.png\">"},
         {"nivra-picture:"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string html = standaloneHtml(c.title, c.styles, c.body);
        EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
        for (const std::string& part : c.holds) {
            EXPECT_NE(html.find(part), std::string::npos) << part << "\n" << html;
        }
        for (const std::string& part : c.lacks) {
            EXPECT_EQ(html.find(part), std::string::npos) << part << "\n" << html;
        }
    }
}

// Binary, so that picture bytes compare exactly. A file that was not written reads as empty, which
// makes the expectations fail rather than the reading.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(HtmlExporting, ThePreviewsMarkupIsWrittenWithTheStyleSheets) {
    standIn().clearFaults();
    standIn().putState(writerNotes());
    EditingHarness h{standIn()};
    // The built pages are found from here, and with them the style sheets the export puts into the
    // file.
    h.toolkit().setRunDirectory(NIVRA_PAGES_PARENT);
    auto html = installHtmlExport(h.context(), h.events());
    h.events().exportHtmlChosen();  // nothing open
    EXPECT_EQ(h.statuses().back(), std::string(export_texts::kNothingToExport));

    h.openNote(kNoteA);
    const fs::path target = h.files() / "笔记 A.html";
    // Queued beforehand, because the question is asked while exportHtmlChosen runs.
    h.toolkit().nextSaveFileAnswer(target.string());
    h.events().exportHtmlChosen();
    EXPECT_EQ(h.toolkit().saveFileSuggestions().back(), "笔记 A.html");
    const auto calls = fakeEngine().callsTo("wkeRunJsForAnswer");
    // Exactly one also shows that the earlier choice, with nothing open, never asked the preview.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments[1].text, "document.getElementById('preview').innerHTML");
    // The recorded arguments are the view, the script and the callback's address, so the export's
    // callback object has to stay alive until it is answered.
    const auto* callback =
        reinterpret_cast<const wkeJsAnswerCallback*>(calls[0].arguments[2].address);
    callback->invoke(callback, reinterpret_cast<wkeWebView>(calls[0].arguments[0].address), nullptr,
                     fakeEngine().makeString(u"<h1>第一行</h1><p>第二行</p>"));
    h.settle();  // the pictures are looked at, and the file written, on a worker
    const std::string written = readAll(target);
    EXPECT_NE(written.find("<title>笔记 A</title>"), std::string::npos);
    // The script reads innerHTML, so the main element around the markup is added by the export.
    EXPECT_NE(written.find("<main id=\"preview\"><h1>第一行</h1><p>第二行</p></main>"),
              std::string::npos);
    // The preview's own style sheet is inside (read from the built pages).
    EXPECT_NE(written.find("content-visibility"), std::string::npos);
    // The styles are inside the file, so no link to a style sheet may be left that would break
    // once the file is moved.
    EXPECT_EQ(written.find("<link"), std::string::npos);
    EXPECT_EQ(h.statuses().back(), std::string(export_texts::kExportedHtml));
}

// The answer the preview gives to the export's request for its markup.
void answerMarkup(const std::u16string& markup) {
    // The latest request is the one answered, so a test can export several times in one harness.
    // The assertion below ends only this helper, not the test that called it.
    const auto calls = fakeEngine().callsTo("wkeRunJsForAnswer");
    ASSERT_FALSE(calls.empty());
    const auto* callback =
        reinterpret_cast<const wkeJsAnswerCallback*>(calls.back().arguments[2].address);
    callback->invoke(callback, reinterpret_cast<wkeWebView>(calls.back().arguments[0].address),
                     nullptr, fakeEngine().makeString(markup.c_str()));
}

TEST(HtmlExporting, TheServicesPicturesAreDownloadedWithoutTheSessionAndTheRestListed) {
    test::StandInServer& server = standIn();
    server.clearFaults();
    nlohmann::json data = writerNotes();
    // The PNG signature's eight bytes followed by plain text: the export has to carry the bytes
    // along without decoding them as a picture.
    const std::string picture = std::string("\x89PNG\r\n\x1A\n", 8) + "the service's picture";
    data["images"] = {{"upload_images/p.png",
                       {{"content_type", "image/png"}, {"base64", base64Encode(picture)}}}};
    server.putState(data);
    ::setenv("NIVRA_IMAGE_HOST", server.uploadUrl().c_str(), 1);
    {
        // The image host's variable holds for the whole process. The harness is made after it is
        // set and ends with this block, its threads joined, before it is unset.
        EditingHarness h{server};
        h.toolkit().setRunDirectory(NIVRA_PAGES_PARENT);
        auto html = installHtmlExport(h.context(), h.events());
        h.openNote(kNoteA);
        const fs::path target = h.files() / "导出" / "笔记 A.html";
        fs::create_directories(target.parent_path());
        struct Case {
            const char* name;
            PictureKeeping keeping;
            std::string pictureAddress;  // where the export shows the service's picture
        };
        // The copied picture goes into a folder named after the file, and its address is relative
        // and percent-encoded: the two characters of 笔记 become three bytes each, E7 AC 94 and E8
        // AE B0, and the space becomes %20.
        const Case kCases[] = {
            {"embedded", PictureKeeping::Embedded,
             "data:image/png;base64," + base64Encode(picture)},
            {"copied", PictureKeeping::Folder, "%E7%AC%94%E8%AE%B0%20A_files/p.png"},
        };
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.name);
            const std::size_t requestsBefore = server.requests().size();
            h.toolkit().nextSaveFileAnswer(target.string());
            h.toolkit().nextExportOptions({c.keeping, PaperSize::A4, 15});
            h.events().exportHtmlChosen();
            const std::string address = server.uploadUrl() + "/upload_images/p.png";
            // Widening the address character by character is right only because it is ASCII.
            answerMarkup(u"<p>图</p><img src=\"" + std::u16string(address.begin(), address.end()) +
                         u"\"><img src=\"https://elsewhere.example/x.png\">");
            h.settle();
            const std::string written = readAll(target);
            EXPECT_NE(written.find("<img src=\"" + c.pictureAddress + "\">"), std::string::npos)
                << written.substr(written.find("<main"));
            // A picture the export could not bring in keeps its own address, in both ways of
            // keeping pictures.
            EXPECT_NE(written.find("<img src=\"https://elsewhere.example/x.png\">"),
                      std::string::npos);
            if (c.keeping == PictureKeeping::Folder) {
                EXPECT_EQ(readAll(target.parent_path() / "笔记 A_files" / "p.png"), picture);
            }
            // The writer is told which picture the file lacks, and why.
            const auto dialogs = h.toolkit().choiceDialogs();
            ASSERT_FALSE(dialogs.empty());
            EXPECT_NE(dialogs.back().message.find("https://elsewhere.example/x.png"),
                      std::string::npos);
            // The image host got the request, without the session's cookie.
            const auto requests = server.requests();
            int storage = 0;
            for (std::size_t i = requestsBefore; i < requests.size(); ++i) {
                if (requests[i].server != "storage") {
                    continue;
                }
                ++storage;
                for (const auto& [name, value] : requests[i].headers) {
                    EXPECT_NE(name, "Cookie");
                }
            }
            // One download per export: the second case fetches the picture again rather than
            // reusing the first one's.
            EXPECT_EQ(storage, 1);
        }
        // This is what the second case's dialog showed when it opened, before Folder was answered.
        EXPECT_EQ(h.toolkit().exportOptionsShown().back().pictures, PictureKeeping::Embedded);
        // The message about the lacking picture follows from work done on a worker, yet has to be
        // shown from the toolkit's own thread.
        EXPECT_TRUE(h.toolkit().dialogsFromWorkers().empty());
    }
    ::unsetenv("NIVRA_IMAGE_HOST");
}

}  // namespace
}  // namespace nivra::test

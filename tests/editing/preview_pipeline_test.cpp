/*
 * Checks how UTF-8 editor text becomes the GBK text, block list and script that drive the preview
 * page. Fixed tables come first and pin exact results for buildPreview, mostly around fences, line
 * feeds and escapes. Generated documents then compare buildPreview with a separate reference
 * pipeline, and the last test takes buildPreview as the measure for a PreviewBuilder that lives
 * through many edits. A fault in buildPreview can therefore show up in several tests, so look at
 * the fixed tables first.
 */
#include "editing/preview_pipeline.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "../../bench/editing/reference_preview.h"
#include "text/conversions.h"

namespace nivra {
namespace {

struct Case {
    const char* name;
    std::string_view editorText;  // UTF-8
    std::string_view setMd;       // UTF-8 of the expected setMd argument
};

// Three fences, a code-line end (six backticks and two line feeds) and a wrapped line.
#define END "``````\n\n"

// Outside a block each line feed is doubled, so "a\nb" gives "a\n\nb". Inside a block each code
// line gets an opening fence and END of its own, and an empty line adds just one more END. END is
// a macro so that it joins the neighbouring string literals.
const Case kCases[] = {
    {"two lines", "a\nb", "a\n\nb"},
    {"empty editor", "", ""},
    {"percent-escaped UTF-8", "%e4%b8%ad", "中"},
    {"block of two lines", "```\nx\ny\n```", "```x```" END "```y```" END},
    {"quotes and backslash", "'\\\"", "'\\\""},
    {"language dropped from the first line", "```js\nvar a\n```", "```var a```" END},
    {"equal lines wrapped once each", "```\nx\nx\n```", "```x```" END "```x```" END},
    {"line recurring inside another line", "```\na\nvar a\n```", "```a```" END "```var a```" END},
    {"empty lines inside a block", "```\nx\n\ny\n```", "```x```" END END "```y```" END},
    {"empty block stays", "```\n\n```\nz", "```\n\n\n\n```\n\nz"},
    {"empty block keeps the pairing", "```\n```\ntext\n```\ncode\n```\nafter",
     "```\n\n```\n\ntext\n\n```code```" END "\n\nafter"},
    {"block with only a language stays", "```js\n```", "```js\n\n```"},
    {"unpaired last fence stays", "```\nx\n```\n```\ny", "```x```" END "\n\n```\n\ny"},
    {"inline fences stay", "use ```x``` here", "use ```x``` here"},
    {"closing fence inside a line", "```\nx\ny```rest", "```x```" END "```y```rest"},
    {"typed backslash-n stays two characters", "printf(\"a\\n\");\n```\nputs(\"b\\n\");\n```",
     "printf(\"a\\n\");\n\n```puts(\"b\\n\");```" END},
    {"percent-escaped fences count", "%60%60%60\nx\n%60%60%60", "```x```" END},
    {"carriage return stays with its line", "```\r\nx\r\n```", "```x\r```" END},
};

TEST(BuildPreview, GivesSetMdTheExpectedText) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The argument is GBK, so it is turned back into UTF-8 to match the table.
        EXPECT_EQ(gbkToUtf8(buildPreview(c.editorText).setMdArgument), c.setMd);
    }
}

TEST(BuildPreview, PreviewTextWritesLineBreaksAsMarkers) {
    // Each line feed counts four bytes, a Chinese character two, a typed backslash-n two.
    const PreviewResult plain = buildPreview("中\n\\n");
    // The single line feed is doubled and each half written as backslash and n, giving four bytes.
    // The typed pair looks the same here, and only setMdArgument keeps them apart.
    EXPECT_EQ(plain.previewText(), utf8ToGbk("中\\n\\n\\n"));
    EXPECT_EQ(plain.previewLength, 2u + 4u + 2u);

    const PreviewResult block = buildPreview("```\nx\n```");
    EXPECT_EQ(block.previewText(),
              "```x```"
              "``````\\n\\n");
    EXPECT_EQ(block.previewLength, block.previewText().size());
}

TEST(BuildPreview, DescribesEachRewrittenBlockForThePage) {
    struct BlockCase {
        const char* name;
        std::string_view editorText;  // UTF-8, all in GBK
        std::vector<RewrittenBlock> blocks;
        std::string_view script;
    };
    const BlockCase cases[] = {
        {"no block, the call of old", "a\n```x```", {}, "setMd('a\\n\\n```x```')"},
        {"language",
         "```js\nvar a\n```",
         {{0, 1, "", "js", ""}},
         "setMd('```var a`````````\\n\\n', [[0,1,'','js','']])"},
        {"fence in a list item",
         "intro\n\n- ```py\n  x\n\n  ```\nafter",
         {{2, 2, "- ", "py", "  "}},
         "setMd('intro\\n\\n\\n\\n- ```  x`````````\\n\\n``````\\n\\n```  ```\\n\\nafter', "
         "[[2,2,'- ','py','  ']])"},
        {"quote, closing fence after code",
         "> ```c {.x}\n> int a;```'",
         {{0, 0, "> ", "c {.x}", "> int a;"}},
         "setMd('> ```> int a;```\\'', [[0,0,'> ','c {.x}','> int a;']])"},
        {"two blocks on one line",
         "```\na\n``` z ```\nb\n```",
         {{0, 1, "", "", ""}, {1, 1, " z ", "", ""}},
         "setMd('```a`````````\\n\\n z ```b`````````\\n\\n', [[0,1,'','',''],[1,1,' z ','','']])"},
        {"inline pair before a block stays in the prefix",
         "x ```y``` ```\nz\n```",
         {{0, 1, "x ```y``` ", "", ""}},
         "setMd('x ```y``` ```z`````````\\n\\n', [[0,1,'x ```y``` ','','']])"},
        {"longer fence",
         "````\nq\n````",
         {{0, 1, "", "`", ""}},
         "setMd('```q`````````\\n\\n`', [[0,1,'','`','']])"},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PreviewResult result = buildPreview(c.editorText);
        EXPECT_EQ(result.blocks, c.blocks);
        EXPECT_EQ(gbkToUtf8(previewScript(result)), c.script);
    }
}

TEST(BuildPreview, BacktickInsideADoubleByteCharacterIsNoFence) {
    // GBK B0 60 is one character whose second byte is the backtick.
    const std::string character = gbkToUtf8("\xB0\x60");
    // If the conversion did not give these bytes back, no backtick would be hidden in the
    // character and the test would prove nothing.
    ASSERT_EQ(utf8ToGbk(character), "\xB0\x60");
    // In GBK the character's second byte and the two typed backticks make three 0x60 bytes in a
    // row, which a plain byte search would take for a fence and pair with the next one.
    const std::string text = character + "``\nx\n```\ny\n```";
    // Only the last two fences pair up.
    EXPECT_EQ(gbkToUtf8(buildPreview(text).setMdArgument), character + "``\n\nx\n\n```y```" END);
}

// A document of prose and fenced blocks laid out as an editor user writes them: fences at
// the start of their own line, no language, every block holding a code line. Every code line
// and every stretch of prose carries a token of its own, so no line's text recurs elsewhere.
class DocumentGenerator {
public:
    explicit DocumentGenerator(unsigned seed) : m_random(seed) {}

    std::string document() {
        std::string text;
        const int segments = pick(0, 8);
        for (int i = 0; i < segments; ++i) {
            if (pick(0, 2) == 0) {
                text += prose();
            } else {
                text += block();
            }
        }
        if (pick(0, 5) == 0) {
            text += "```\n" + prose();  // a last fence without a partner
        }
        // prose() and block() both end in a line feed, so the byte removed is never part of a
        // character. The empty check matters because pop_back needs a non-empty string.
        if (!text.empty() && pick(0, 1) == 0) {
            text.pop_back();  // the last line without its line feed
        }
        return text;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    std::string words() {
        // No entry holds a backtick or percent sign, so fences come only from block() and
        // document(). The emoji has no GBK code, which brings unconvertible text into the
        // comparison.
        static const char* const kWords[] = {"a",     "var",  "x = 1;", "中文",
                                             "笔记",  "'q'",  "\"d\"",  "  ",
                                             "Tab\t", "end.", "n",      "emoji \xF0\x9F\x98\x80"};
        std::string line;
        const int count = pick(0, 4);
        for (int i = 0; i < count; ++i) {
            line += kWords[pick(0, std::size(kWords) - 1)];
            line += ' ';
        }
        return line;
    }

    std::string prose() {
        std::string text = "#" + std::to_string(m_nextId++) + "# " + words() + "\n";
        const int more = pick(0, 3);
        for (int i = 0; i < more; ++i) {
            text += pick(0, 3) == 0 ? std::string() : words();
            text += "\n";
        }
        return text;
    }

    std::string block() {
        std::string text = "```\n";
        const int lines = pick(1, 5);
        for (int i = 0; i < lines; ++i) {
            // Empty lines come only between code lines, so a block never starts or ends with one.
            if (i > 0 && pick(0, 3) == 0) {
                text += "\n";
            }
            text += pick(0, 3) == 0 ? "  " : "";
            text += "@" + std::to_string(m_nextId++) + "@ " + words() + "\n";
        }
        return text + "```\n";
    }

    std::mt19937 m_random;
    // Shared by prose() and block(), so no number is used twice in a document.
    int m_nextId = 1;
};

TEST(BuildPreview, AgreesWithTheStepByStepPipelineOnSoundDocuments) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        // A new generator for each seed lets a failing document be rebuilt without running the
        // seeds before it.
        const std::string document = DocumentGenerator(seed).document();
        SCOPED_TRACE(document);
        const PreviewResult fast = buildPreview(document);
        const reference::ReferencePreview slow = reference::buildReferencePreview(document);
        ASSERT_EQ(fast.setMdArgument, slow.setMdArgument);
        ASSERT_EQ(fast.previewText(), slow.previewText);
        ASSERT_EQ(fast.previewLength, slow.previewText.size());
    }
}

TEST(PreviewBuilder, GivesWhatBuildPreviewGivesAcrossEdits) {
    // Edits that move fences, line feeds and percent escapes (also an escape whose bytes are
    // not valid UTF-8 until a later edit completes them) across paragraph boundaries.
    static const char* const kInsertions[] = {"\n",     "```", "\n\n", "x",    "中",
                                              "%E4%B8", "%AD", "%0A",  "\r\n", "```js\n"};
    // Small pieces put piece boundaries everywhere in these short texts.
    static const std::size_t kPieceSizes[] = {1, 3, 16, 64, PreviewBuilder::kDefaultPieceSize};
    std::mt19937 random(7);
    for (unsigned seed = 1; seed <= 40; ++seed) {
        // The tail holds a complete escaped character and then the first two bytes of the same
        // character unescaped, so the text starts out with invalid UTF-8 that an inserted "%AD"
        // can complete.
        std::string text = DocumentGenerator(seed).document() + "%E4%B8%AD \xE4\xB8\n";
        const std::size_t pieceSize = kPieceSizes[seed % std::size(kPieceSizes)];
        SCOPED_TRACE(pieceSize);
        // One builder serves all 60 edits, so anything it wrongly keeps from an earlier text shows
        // up as a difference from buildPreview.
        PreviewBuilder builder(pieceSize);
        for (int edit = 0; edit < 60; ++edit) {
            const std::size_t at =
                std::uniform_int_distribution<std::size_t>(0, text.size())(random);
            // The erase test comes first: edit 6 leaves the text alone, but edit 20 erases, as 20
            // % 3 is 2, unless the position is the very end. Erasing counts bytes, so it can cut a
            // character or an escape in half, and it stops at the end of the text.
            if (edit % 3 == 2 && at < text.size()) {
                text.erase(at, std::uniform_int_distribution<std::size_t>(1, 40)(random));
            } else if (edit % 7 != 6) {  // every seventh run sees the text unchanged
                text.insert(at, kInsertions[random() % std::size(kInsertions)]);
            }
            SCOPED_TRACE(text);
            const PreviewResult expected = buildPreview(text);
            const PreviewResult& built = builder.build(text);
            ASSERT_EQ(built.setMdArgument, expected.setMdArgument);
            ASSERT_EQ(built.previewLength, expected.previewLength);
            ASSERT_EQ(built.blocks, expected.blocks);
        }
    }
}

}  // namespace
}  // namespace nivra

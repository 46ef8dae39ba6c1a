// Odd bytes in a writer's file: which encoding a file opens in when its bytes are not clean
// UTF-8, and that a save writes every line the writer left alone exactly as it was on disk
// (its line end, and bytes its encoding cannot decode), whatever the edits around it.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "local_files/file_text.h"
#include "local_files/local_file.h"
#include "support/temp_dir.h"

namespace nivra {
namespace {

using test::readFileBytes;
using test::TempDir;

constexpr std::string_view kShownStray = "\xEF\xBF\xBD";  // U+FFFD

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    if (const auto at = text.find(from); at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// ---- which encoding -----------------------------------------------------------------------

TEST(FileText, AFileThatIsAlmostUtf8OpensAsUtf8WithItsStrayBytesShown) {
    const struct {
        const char* name;
        std::string bytes;
        FileEncoding encoding;
        std::string shown;
    } cases[] = {
        // Every two-byte UTF-8 character is also a GB18030 pair: "Les caf閟, d茅j脿 vu".
        {"a Latin-1 byte among UTF-8", "Les caf\xE9s, d\xC3\xA9j\xC3\xA0 vu", FileEncoding::Utf8,
         "Les caf" + std::string(kShownStray) + "s, déjà vu"},
        {"a Latin-1 byte among ASCII", "Les caf\xE9s\n", FileEncoding::Utf8,
         "Les caf" + std::string(kShownStray) + "s\n"},
        {"a degree sign",
         "25\xB0"
         "C\n",
         FileEncoding::Utf8, "25" + std::string(kShownStray) + "C\n"},
        {"a cut sequence among Chinese", "中文\xE4\xB8\n第二行\n", FileEncoding::Utf8,
         "中文" + std::string(kShownStray) + std::string(kShownStray) + "\n第二行\n"},
        {"a lone lead byte at the end", "abc\xD6", FileEncoding::Utf8,
         "abc" + std::string(kShownStray)},
        {"0xFF inside",
         "ab\xFF"
         "cd",
         FileEncoding::Utf8, "ab" + std::string(kShownStray) + "cd"},
        {"with a mark",
         "\xEF\xBB\xBF"
         "caf\xE9s",
         FileEncoding::Utf8WithMark, "caf" + std::string(kShownStray) + "s"},
        // Text in GB18030 stays GB18030: 这是中文 and 中😀.
        {"GB18030 sentence", "# \xD5\xE2\xCA\xC7\xD6\xD0\xCE\xC4 ok\n", FileEncoding::Gb18030,
         "# 这是中文 ok\n"},
        {"GB18030 with a four-byte code", "\xD6\xD0\x94\x39\xFC\x36", FileEncoding::Gb18030, "中😀"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodeResult decoded = decodeFileText(c.bytes);
        ASSERT_TRUE(decoded.text.has_value());
        EXPECT_EQ(decoded.text->format.encoding, c.encoding);
        EXPECT_EQ(decoded.text->utf8, c.shown);
    }
}

// Odd bytes of every kind, thrown together: whatever opens is written back unchanged when the
// writer changed nothing, and what it shows is what a save of the shown text gives back.
TEST(FileText, AnyFileThatOpensIsWrittenBackByteForByteWhenUnchanged) {
    // clang-format off
    const std::vector<std::string> pieces = {
        "a", "text ", "\n", "\r\n", "\r", "\t",
        "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",  // é, 中, 😀 in UTF-8
        "\xE9", "\xFF", "\x80", "\xE4\xB8",                  // stray bytes, a cut sequence
        "\xD6\xD0", "\xCE\xC4", "\x94\x39\xFC\x36",        // 中, 文, 😀 in GB18030
        "\x84\x31\xA5\x30", "\xFE\x39\xFE\x39",           // unassigned four-byte codes
        "\x81\x40",                                       // a GBK pair, ASCII second byte
    };
    // clang-format on
    std::size_t opened = 0;
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        std::mt19937 random(seed);
        std::string bytes = random() % 8 == 0 ? "\xEF\xBB\xBF" : "";
        const std::size_t count = random() % 24;
        for (std::size_t i = 0; i < count; ++i) {
            bytes += pieces[random() % pieces.size()];
        }
        SCOPED_TRACE(testing::PrintToString(bytes));
        const DecodeResult decoded = decodeFileText(bytes);
        if (!decoded.text) {
            continue;
        }
        ++opened;
        EXPECT_EQ(encodeFileText(decoded.text->utf8, *decoded.text), bytes);
        const std::string saved = encodeFileText(decoded.text->utf8 + "\nnew", *decoded.text);
        EXPECT_EQ(decodeFileTextAs(saved, decoded.text->format.encoding).utf8,
                  decoded.text->utf8 + "\nnew");
    }
    // Many of the mixes are neither (almost) UTF-8 nor GB18030 and are refused; enough open for
    // the check above to mean something.
    EXPECT_GT(opened, 600u);
}

// ---- what a save writes -------------------------------------------------------------------

struct KeptCase {
    const char* name;
    std::string bytes;                             // on disk
    std::function<std::string(std::string)> edit;  // the writer's edit of the text shown
    std::string saved;                             // on disk after the save
};

const std::vector<KeptCase>& keptCases() {
    static const std::vector<KeptCase> cases = {
        {"a typed é in a file with a Latin-1 byte", "Les caf\xE9s, d\xC3\xA9j\xC3\xA0 vu\n",
         [](std::string t) { return t + "é\n"; },
         "Les caf\xE9s, d\xC3\xA9j\xC3\xA0 vu\n\xC3\xA9\n"},
        {"the stray's line edited is written as shown", "caf\xE9s\nok\n",
         [](std::string t) { return replaced(t, "caf" + std::string(kShownStray) + "s", "cafés"); },
         "caf\xC3\xA9s\nok\n"},
        {"an unassigned GB18030 code in a line nobody touched",
         "\xD6\xD0\xCE\xC4\r\n\x84\x31\xA5\x30\r\n", [](std::string t) { return t + "新\n"; },
         "\xD6\xD0\xCE\xC4\r\n\x84\x31\xA5\x30\r\n\xD0\xC2\r\n"},
        {"an unassigned GB18030 code, the line above edited", "\xD6\xD0\r\n\x84\x31\xA5\x30\r\n",
         [](std::string t) { return replaced(t, "中", "中文"); },
         "\xD6\xD0\xCE\xC4\r\n\x84\x31\xA5\x30\r\n"},
        {"3 CR LF and 2 LF: each line keeps its own, a new one the majority",
         "a\r\nb\r\nc\r\nd\ne\n", [](std::string t) { return "A" + t.substr(1) + "f\n"; },
         "A\r\nb\r\nc\r\nd\ne\nf\r\n"},
        {"blank lines with different ends below an inserted line", "x\r\n\n\r\n\ny\n",
         [](std::string t) { return "new\n" + t; }, "new\nx\r\n\n\r\n\ny\n"},
        {"a line deleted between blank lines", "a\r\n\r\nb\n\nc\r\n",
         [](std::string t) { return replaced(t, "b\n", ""); }, "a\r\n\r\n\nc\r\n"},
        {"blank lines around a deleted line, the lines on both sides edited",
         "a\r\n\n\r\n-\n\r\nb\r\n", [](std::string) { return std::string("a2\n\n\n\nb2\n"); },
         "a2\r\n\n\r\n\r\nb2\r\n"},
        {"the last line without an end gets one when a line follows", "a\r\nb\r\nc",
         [](std::string t) { return t + "\nd"; }, "a\r\nb\r\nc\r\nd"},
    };
    return cases;
}

TEST(LocalFile, LinesNobodyTouchedAreWrittenBackByteForByte) {
    for (const KeptCase& c : keptCases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir.writeFile("f.md", c.bytes);
        LocalFile file(path.string());
        ASSERT_EQ(file.problem(), FileProblem::None);
        // Unchanged, the file is written back as it was.
        ASSERT_EQ(file.save(file.initialText(), false), FileProblem::None);
        EXPECT_EQ(readFileBytes(path), c.bytes);
        const std::string edited = c.edit(file.initialText());
        ASSERT_EQ(file.save(edited, false), FileProblem::None);
        EXPECT_EQ(readFileBytes(path), c.saved);
        // A later save starts from what this one wrote.
        ASSERT_EQ(file.save(edited, false), FileProblem::None);
        EXPECT_EQ(readFileBytes(path), c.saved);
    }
}

// ---- random edits against a model ---------------------------------------------------------

// A line of the model: its text in the editor and, for lines of the file as read, which line
// it was and whether the writer changed it.
struct ModelLine {
    std::string shown;
    int fromBase = -1;
};

TEST(FileText, RandomEditsKeepEveryLineTheWriterLeftAlone) {
    // Few distinct texts, so that lines repeat (blank lines above all), plus unique lines with a
    // stray byte that only the kept bytes can give back.
    const std::vector<std::string> common = {"", "", "", "- item", "text", "# title", "中文"};
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        const auto pick = [&](std::size_t n) {
            return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
        };
        std::ostringstream story;
        story << "seed " << seed << ":";
        // The file.
        std::string bytes;
        std::vector<std::string> rawLines;  // each line's bytes with its end
        const std::size_t count = 1 + pick(30);
        for (std::size_t i = 0; i < count; ++i) {
            std::string line = pick(6) == 0 ? "stray " + std::to_string(i) + " \xE9 end"
                                            : common[pick(common.size())];
            line += pick(3) == 0 ? "\n" : "\r\n";
            rawLines.push_back(line);
            bytes += line;
        }
        const DecodedText base = decodeFileTextAs(bytes, FileEncoding::Utf8);
        std::vector<ModelLine> model;
        for (std::size_t i = 0; i < count; ++i) {
            model.push_back(
                {std::string(base.utf8.substr(base.lines[i].start, base.lines[i].length)),
                 static_cast<int>(i)});
        }
        model.push_back({"", -1});  // the empty piece after the last line feed
        // The writer's edits.
        const std::size_t edits = pick(6);
        for (std::size_t e = 0; e < edits; ++e) {
            const std::size_t at = pick(model.size());
            switch (pick(3)) {
                case 0:
                    story << " insert@" << at;
                    model.insert(model.begin() + static_cast<long>(at),
                                 {pick(2) == 0 ? common[pick(common.size())] : "new", -1});
                    break;
                case 1:
                    if (model.size() > 1) {
                        story << " delete@" << at;
                        model.erase(model.begin() + static_cast<long>(at));
                    }
                    break;
                default:
                    story << " change@" << at;
                    model[at] = {model[at].shown + " changed", -1};
                    break;
            }
        }
        SCOPED_TRACE(story.str());
        std::string edited;
        for (std::size_t i = 0; i < model.size(); ++i) {
            edited += model[i].shown + (i + 1 < model.size() ? "\n" : "");
        }
        const std::string saved = encodeFileText(edited, base);

        // What the writer sees is what is saved.
        EXPECT_EQ(decodeFileTextAs(saved, FileEncoding::Utf8).utf8, edited);
        // A line left alone whose text is in no other line, in the file or the editor, is
        // written with its own bytes and end.
        const auto occurrences = [](const auto& lines, const std::string& text, auto textOf) {
            std::size_t n = 0;
            for (const auto& line : lines) {
                n += textOf(line) == text ? 1 : 0;
            }
            return n;
        };
        std::vector<std::string> savedLines;
        for (std::size_t from = 0; from < saved.size();) {
            const auto feed = saved.find('\n', from);
            const std::size_t end = feed == std::string::npos ? saved.size() : feed + 1;
            savedLines.push_back(saved.substr(from, end - from));
            from = end;
        }
        for (std::size_t i = 0; i + 1 < model.size(); ++i) {
            const ModelLine& line = model[i];
            if (line.fromBase < 0 ||
                occurrences(model, line.shown, [](const ModelLine& m) { return m.shown; }) != 1 ||
                occurrences(base.lines, line.shown, [&](const FileLine& f) {
                    return std::string(base.utf8.substr(f.start, f.length));
                }) != 1) {
                continue;
            }
            ASSERT_LT(i, savedLines.size());
            EXPECT_EQ(savedLines[i], rawLines[static_cast<std::size_t>(line.fromBase)])
                << "line " << i;
        }
    }
}

}  // namespace
}  // namespace nivra

#include <gtest/gtest.h>

#include <string>

#include "editing/picture_placeholders.h"

namespace nivra::test {
namespace {

// Each case puts one placeholder into "前文|后文" at the bar, edits the text around it as the
// writer might while the picture is on its way, then looks for it.
TEST(PicturePlaceholders, AreFoundWhereverEditsMovedThemAndNotOnceDeleted) {
    PicturePlaceholders book;
    const std::string p = PicturePlaceholders::textOf(1);
    struct Case {
        const char* name;
        std::string edited;  // the text once the edits are done
        std::optional<std::size_t> at;
    };
    const Case kCases[] = {
        {"untouched", "前文" + p + "后文", 6},
        {"typed before it", "一些新字 前文" + p + "后文", 19},
        {"typed after it", "前文" + p + "后文还有很多", 6},
        {"typed on both sides", "甲前文乙" + p + "丙后文", 12},
        {"everything before it deleted", p + "后文", 0},
        {"everything around it deleted", p, 0},
        {"lines added above", "# 标题\n\n\n前文\n" + p, 18},
        {"deleted", "前文后文", std::nullopt},
        {"one character of it deleted", "前文" + p.substr(0, p.size() - 1) + "后文", std::nullopt},
        {"typed inside it", "前文" + p.substr(0, 2) + "x" + p.substr(2) + "后文", std::nullopt},
        {"emptied", "", std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        PicturePlaceholders fresh;
        const PicturePlaceholders::Placeholder placeholder = fresh.add(6);
        ASSERT_EQ(placeholder.text, p);
        const std::optional<TextRange> found = fresh.locate(placeholder.id, c.edited);
        if (!c.at) {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, (TextRange{*c.at, p.size()}));
        EXPECT_EQ(c.edited.substr(found->start, found->length), p);
    }
    EXPECT_FALSE(book.locate(1, p)) << "a placeholder never added is never found";
}

// Two pastes in quick succession: each finds its own, in either order of finishing, also when
// the first one's replacement changed the text's length in front of the second.
TEST(PicturePlaceholders, TwoAtOnceEachFindOnlyTheirOwn) {
    for (const bool secondFirst : {false, true}) {
        SCOPED_TRACE(secondFirst ? "second ends first" : "first ends first");
        PicturePlaceholders book;
        const auto first = book.add(0);
        const auto second = book.add(first.text.size());
        std::string text = "a" + first.text + "b" + second.text + "c";
        const std::string firstLink = "![1.png](https://x/1.png)";
        const std::string secondLink = "![2](u)";
        auto finish = [&](const PicturePlaceholders::Placeholder& which, const std::string& link) {
            const std::optional<TextRange> at = book.locate(which.id, text);
            ASSERT_TRUE(at);
            text.replace(at->start, at->length, link);
            book.replaced(which.id, *at, link.size());
        };
        if (secondFirst) {
            finish(second, secondLink);
            finish(first, firstLink);
        } else {
            finish(first, firstLink);
            finish(second, secondLink);
        }
        EXPECT_EQ(text, "a" + firstLink + "b" + secondLink + "c");
        EXPECT_EQ(book.pending(), 0u);
        EXPECT_FALSE(book.locate(first.id, text)) << "a finished placeholder is forgotten";
    }
}

// The numbers keep neighbours apart: placeholder 1 is no part of placeholder 11's text.
TEST(PicturePlaceholders, ANumberIsNoPartOfALongerOne) {
    PicturePlaceholders book;
    std::uint64_t first = 0;
    for (int i = 0; i < 11; ++i) {
        const auto placeholder = book.add(0);
        if (i == 0) {
            first = placeholder.id;
        }
    }
    const std::string onlyEleventh = PicturePlaceholders::textOf(first + 10);
    EXPECT_FALSE(book.locate(first, onlyEleventh));
    EXPECT_TRUE(book.locate(first + 10, onlyEleventh));
}

// The writer copied the placeholder elsewhere: the link replaces the one nearest to where the
// placeholder was last seen, moved along by the other placeholders' replacements.
TEST(PicturePlaceholders, ACopyOfItLosesToTheOneNearestWhereItWas) {
    PicturePlaceholders book;
    const auto before = book.add(0);
    const auto copied = book.add(before.text.size() + 100);
    book.seenAt(copied.id, before.text.size() + 100);
    std::string text = before.text + std::string(100, 'x') + copied.text + "tail" + copied.text;
    const std::optional<TextRange> first = book.locate(before.id, text);
    ASSERT_TRUE(first);
    text.replace(first->start, first->length, "L");
    book.replaced(before.id, *first, 1);
    const std::optional<TextRange> found = book.locate(copied.id, text);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->start, 101u);
}

}  // namespace
}  // namespace nivra::test

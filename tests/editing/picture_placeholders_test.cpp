#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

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

// Random edits against a model that follows every byte: the writer types (odd bytes, NUL,
// broken UTF-8, CJK) and deletes anywhere while pictures are pasted and finish in any order.
// Whenever the model says a placeholder is intact the book finds it exactly there; once any of
// its bytes went, the book finds nothing. Typed text never holds a placeholder's own characters,
// so only the program's placeholders can read as one.
TEST(PicturePlaceholders, FollowRandomEditsAsAModelOfEveryByteDoes) {
    const std::vector<std::string> typed = {
        "a", "\n",       std::string(1, '\0'), "\xff", "\xe4\xb8", "字", "写作", " ",
        "#", "\x80\x80", "\xf0\x9f\x98\x80"};
    for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto below = [&random](std::size_t n) {
            return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
        };
        PicturePlaceholders book;
        std::string text;
        // Per byte of the text: the placeholder it belongs to (0: the writer's).
        std::vector<std::uint64_t> owner;
        std::vector<std::uint64_t> open;
        std::vector<std::uint64_t> damaged;
        auto intactAt = [&](std::uint64_t id) -> std::optional<std::size_t> {
            const std::string own = PicturePlaceholders::textOf(id);
            for (std::size_t at = 0; at + own.size() <= text.size(); ++at) {
                if (owner[at] == id) {
                    const bool whole =
                        text.compare(at, own.size(), own) == 0 &&
                        std::all_of(owner.begin() + static_cast<long>(at),
                                    owner.begin() + static_cast<long>(at + own.size()),
                                    [id](std::uint64_t o) { return o == id; });
                    return whole ? std::optional<std::size_t>(at) : std::nullopt;
                }
            }
            return std::nullopt;
        };
        for (int step = 0; step < 300; ++step) {
            const std::size_t choice = below(10);
            if (choice < 4) {  // typing somewhere
                const std::string& piece = typed[below(typed.size())];
                const std::size_t at = below(text.size() + 1);
                text.insert(at, piece);
                owner.insert(owner.begin() + static_cast<long>(at), piece.size(), 0);
            } else if (choice < 7 && !text.empty()) {  // deleting a stretch
                const std::size_t at = below(text.size());
                const std::size_t length = 1 + below(std::min<std::size_t>(6, text.size() - at));
                text.erase(at, length);
                owner.erase(owner.begin() + static_cast<long>(at),
                            owner.begin() + static_cast<long>(at + length));
            } else if (choice < 8) {  // a paste at a random caret
                const std::size_t at = below(text.size() + 1);
                const auto placeholder = book.add(at);
                text.insert(at, placeholder.text);
                owner.insert(owner.begin() + static_cast<long>(at), placeholder.text.size(),
                             placeholder.id);
                open.push_back(placeholder.id);
            } else if (!open.empty()) {  // a picture's upload ends
                const std::size_t which = below(open.size());
                const std::uint64_t id = open[which];
                open.erase(open.begin() + static_cast<long>(which));
                const std::optional<std::size_t> expected = intactAt(id);
                const std::optional<TextRange> found = book.locate(id, text);
                ASSERT_EQ(found.has_value(), expected.has_value()) << "placeholder " << id;
                if (!found) {
                    book.remove(id);
                    damaged.push_back(id);
                    continue;
                }
                ASSERT_EQ(found->start, *expected);
                const std::string link = "![p](u" + std::to_string(id) + ")";
                text.replace(found->start, found->length, link);
                owner.erase(owner.begin() + static_cast<long>(found->start),
                            owner.begin() + static_cast<long>(found->start + found->length));
                owner.insert(owner.begin() + static_cast<long>(found->start), link.size(), 0);
                book.replaced(id, *found, link.size());
            }
        }
        EXPECT_EQ(book.pending(), open.size());
    }
}

}  // namespace
}  // namespace nivra::test

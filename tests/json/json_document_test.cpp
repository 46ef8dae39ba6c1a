/*
 * Checks JsonDocument from parsing to writing out, with plain input, malformed input and paths
 * that lead nowhere. Test texts in UTF-8 pass through gbk() where they hold characters beyond
 * ASCII, then through parse, and are read back by path as text, numbers, type codes or member
 * names. Writes go to the same paths, and toJsonText shows what the whole document became. Every
 * test builds its own documents, so no state passes between tests. Within a test, order matters:
 * later checks read what earlier writes left, and copies of a document share one value until one
 * of them parses again.
 */
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/json_document.h"
#include "text/conversions.h"

namespace nivra {
namespace {

using ::testing::ElementsAre;

// Test texts are written in UTF-8; the document takes and gives program text.
std::string gbk(std::string_view utf8) {
    return utf8ToGbk(utf8);
}

TEST(JsonDocumentParse, TrueOnlyForJsonHoldingAValueOtherThanNull) {
    struct Case {
        const char* name;
        std::string text;
        bool parsed;
        // Elements of the root when it is an array. An object counts 0 even with members, and so
        // does a text that failed to parse.
        int count;
    };
    // The zero-byte case passes its length, 5, because the string would otherwise end at the zero
    // and hand over a valid "[1]". The 500 levels count 1, the single element of the outermost
    // array. The 100000 closed levels are well formed and still refused, so nesting depth has a
    // limit somewhere above 500.
    const Case cases[] = {
        {"empty array", "[]", true, 0},
        {"array", "[1,{},\"x\"]", true, 3},
        {"object", "{\"a\":1}", true, 0},
        {"zero", "0", true, 0},
        {"false", "false", true, 0},
        {"empty string", "\"\"", true, 0},
        {"null", "null", false, 0},
        {"nothing", "", false, 0},
        {"error page", "<html><body><h1>502 Bad Gateway</h1></body></html>", false, 0},
        {"trailing comma", "[1,2,]", false, 0},
        {"single quotes", "{'a':1}", false, 0},
        {"script call", "(function(){return [1]})()", false, 0},
        {"script assignment", "da=[1,2]", false, 0},
        {"zero byte after a number", std::string("[1]\0[", 5), false, 0},
        {"500 levels", std::string(500, '[') + std::string(500, ']'), true, 1},
        {"100000 opening brackets", std::string(100000, '['), false, 0},
        {"100000 levels closed", std::string(100000, '[') + std::string(100000, ']'), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JsonDocument document;
        EXPECT_EQ(document.parse(c.text), c.parsed);
        EXPECT_EQ(document.count(""), c.count);
        // After a refused text, reads answer with an empty string rather than failing, even when
        // JSON form is asked for.
        if (!c.parsed) {
            EXPECT_EQ(document.getText("a"), "");
            EXPECT_EQ(document.getText("[0]", true), "");
        }
    }
}

TEST(JsonDocumentRead, GetTextGivesStringsDigitsAndEmptyForNothing) {
    JsonDocument document;
    ASSERT_TRUE(document.parse(gbk(R"({"id":123,"big":9007199254740993,"wide":3000000000,)"
                                   R"("neg":-42,"exp":2E3,"real":1.5,"title":"中文 \"引\" \u00e9",)"
                                   R"("none":null,"list":[1,"two",null],"obj":{"k":"v"},)"
                                   R"("emoji":"😀"})")));
    struct Case {
        const char* path;
        // With true the value comes back as JSON text: strings keep their quotes and escapes, and
        // null reads as "null". With false null reads as "", the same as a missing member.
        bool asJson;
        std::string expected;
    };
    // 9007199254740993 is 2^53 + 1, which a double would round to ...992, so its digits must
    // survive without passing through one. 3000000000 is beyond a signed 32-bit integer. Stepping
    // into a missing member, as in "missing.deeper", gives an empty text and no error.
    const Case cases[] = {
        {"id", false, "123"},
        {"big", false, "9007199254740993"},
        {"wide", false, "3000000000"},
        {"neg", false, "-42"},
        {"exp", false, "2000"},
        {"real", false, "1.5"},
        {"title", false, gbk("中文 \"引\" é")},
        {"emoji", false, gbk("😀")},
        {"none", false, ""},
        {"missing", false, ""},
        {"missing.deeper", false, ""},
        {"list[1]", false, "two"},
        {"obj.k", false, "v"},
        {"list", true, "[1,\"two\",null]"},
        {"obj", true, "{\"k\":\"v\"}"},
        {"title", true, gbk("\"中文 \\\"引\\\" é\"")},
        {"none", true, "null"},
        {"missing", true, ""},
        {"list[3]", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(document.getText(c.path, c.asJson), c.expected);
    }
}

// The UTF-8 reads give exactly what getText gives, without the conversion to program text; text
// that is not UTF-8 is not JSON to them.
TEST(JsonDocumentRead, Utf8ReadsAreGetTextWithoutTheConversion) {
    const std::string text = R"({"id":7,"content":"中文 😀 \\ \u00e9\n","none":null})";
    JsonDocument utf8;
    ASSERT_TRUE(utf8.parseUtf8Text(text));
    JsonDocument program;
    ASSERT_TRUE(program.parse(gbk(text)));
    for (const char* path : {"id", "content", "none", "missing"}) {
        SCOPED_TRACE(path);
        // The program text is converted back so that both sides are compared in UTF-8.
        EXPECT_EQ(utf8.getUtf8Text(path), gbkToUtf8(program.getText(path)));
    }
    // Pins the text itself, since the comparison in the loop would also hold if both reads were
    // wrong in the same way. The escapes have become one backslash, an é and a real line feed.
    EXPECT_EQ(utf8.getUtf8Text("content"), "中文 😀 \\ é\n");
    // The literal is split after \xFF because the b that follows is a hex digit and would be taken
    // into the escape.
    EXPECT_FALSE(
        utf8.parseUtf8Text("{\"content\":\"a\xFF"
                           "b\"}"));
    EXPECT_FALSE(utf8.parseUtf8Text("{\"content\":\"\xC0\xAF\"}")) << "an overlong form";
    EXPECT_FALSE(utf8.parseUtf8Text("null"));
}

TEST(JsonDocumentRead, NumbersAreWrittenAsAScriptWritesThem) {
    JsonDocument document;
    // Small numbers change to an exponent below 0.000001, so 1e-7 keeps one. Large ones change at
    // 1e21, which gains a plus sign. The 21-digit integer is rounded to the digits that identify
    // its double and filled up with zeros. Minus zero loses its sign, and 100.0 its fraction.
    ASSERT_TRUE(document.parse(
        "[1.5,1e-7,1e21,2E3,0.000001,123456789012345678901,-0.0,100.0,0.1,-1.25e-10]"));
    EXPECT_EQ(document.getText("", true),
              "[1.5,1e-7,1e+21,2000,0.000001,123456789012345680000,0,100,0.1,-1.25e-10]");
    EXPECT_EQ(document.getText("[1]"), "1e-7");
    EXPECT_EQ(document.getText("[5]"), "123456789012345680000");
    // Beyond the range of a double.
    EXPECT_FALSE(document.parse("[1e400]"));
}

// The way the service client reads a list answer and the list loaders read each entry.
TEST(JsonDocumentRead, ListAnswerReadEntryByEntry) {
    // The entries differ on purpose: an id above 32 bits (8589934592 is 2^33), an id that is a
    // string, a null title and a missing counter.
    const std::string answer =
        gbk(R"([{"id":50012,"title":"第一篇","autosave_control":3,"tags":["a"]},)"
            R"({"id":8589934592,"title":"say \"hi\"\n","autosave_control":0},)"
            R"({"id":"s7","title":null}])");
    JsonDocument list;
    ASSERT_TRUE(list.parse(answer));
    ASSERT_EQ(list.count(""), 3);
    std::vector<std::string> entries;
    for (int i = 0; i < list.count(""); ++i) {
        // Each entry is taken out as JSON text, so that it can be parsed again as a document of
        // its own below.
        entries.push_back(list.getText("[" + std::to_string(i) + "]", true));
    }
    EXPECT_EQ(list.getText("[3]", true), "");
    // Entries keep their member order, their escapes and the difference between a number and a
    // string.
    EXPECT_THAT(
        entries,
        ElementsAre(gbk(R"({"id":50012,"title":"第一篇","autosave_control":3,"tags":["a"]})"),
                    R"({"id":8589934592,"title":"say \"hi\"\n","autosave_control":0})",
                    R"({"id":"s7","title":null})"));

    struct Fields {
        std::string id, title, counter;
    };
    std::vector<Fields> read;
    for (const auto& entry : entries) {
        JsonDocument note;
        ASSERT_TRUE(note.parse(entry));
        // Number and string ids both arrive as plain text. A null title and an absent counter both
        // arrive empty, so a caller cannot tell the two apart here.
        read.push_back(
            {note.getText("id"), note.getText("title"), note.getText("autosave_control")});
    }
    EXPECT_EQ(read[0].id, "50012");
    EXPECT_EQ(read[0].title, gbk("第一篇"));
    EXPECT_EQ(read[0].counter, "3");
    EXPECT_EQ(read[1].id, "8589934592");
    EXPECT_EQ(read[1].title, "say \"hi\"\n");
    EXPECT_EQ(read[1].counter, "0");
    EXPECT_EQ(read[2].id, "s7");
    EXPECT_EQ(read[2].title, "");
    EXPECT_EQ(read[2].counter, "");
}

TEST(JsonDocumentRead, TypeOfJoinsEveryPathWithADot) {
    JsonDocument document;
    ASSERT_TRUE(document.parse(
        R"({"arr":[1],"obj":{},"s":"xy","n":2,"t":true,"f":false,"z":null,"nested":[{"a":"b"}]})"));
    struct Case {
        const char* path;
        int type;
    };
    // A last step that finds nothing has the null type, as "missing" and "arr[5]" do, while one
    // step further, as in "missing.x", is no longer readable. The length of an array or a string
    // reads as a number although the JSON text has no such member.
    const Case cases[] = {
        {"", kJsonTypeObject},
        {"arr", kJsonTypeArray},
        {"obj", kJsonTypeObject},
        {"s", kJsonTypeString},
        {"n", kJsonTypeNumber},
        {"t", kJsonTypeBoolean},
        {"f", kJsonTypeBoolean},
        {"z", kJsonTypeNull},
        {"missing", kJsonTypeNull},
        {"arr[0]", kJsonTypeNumber},
        {"arr[5]", kJsonTypeNull},
        {"nested[0].a", kJsonTypeString},
        {"arr.length", kJsonTypeNumber},
        {"s.length", kJsonTypeNumber},
        // Not evaluable: a member of something missing or null, "da.[0]", a syntax error.
        {"missing.x", kJsonTypeOther},
        {"z.x", kJsonTypeOther},
        {"[0]", kJsonTypeOther},
        {"arr[", kJsonTypeOther},
        {"a b", kJsonTypeOther},
        {"obj.class", kJsonTypeOther},
        // Methods every value inherits read as functions.
        {"toString", kJsonTypeOther},
        {"arr.push", kJsonTypeOther},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(document.typeOf(c.path), c.type);
    }
}

TEST(JsonDocumentPaths, EachOperationJoinsThePathByItsOwnRule) {
    JsonDocument array;
    ASSERT_TRUE(array.parse(R"(["a",{"b":"c"},7])"));
    // Bracket rule: "[0]" addresses the element.
    EXPECT_EQ(array.getText("[0]"), "a");
    EXPECT_EQ(array.getText("[1].b"), "c");
    EXPECT_EQ(array.getText("[2]"), "7");
    std::vector<std::string> names;
    // memberNames follows the bracket rule too: "[1]" reaches {"b":"c"}, which has one member.
    EXPECT_EQ(array.memberNames(names, "[1]"), 1);
    // Dot rule: "da.[0]" is no expression.
    EXPECT_EQ(array.typeOf("[1]"), kJsonTypeOther);
    EXPECT_FALSE(array.hasMember("[0]"));
    // Zero is also the answer for a path that cannot be read, so it does not prove that the
    // document holds a 0.
    EXPECT_EQ(array.getNumber("[2]"), 0);
    EXPECT_EQ(array.getJsonText("[1]"), "");
    // The index is applied to the root because the path is empty. In the next check the path "[1]"
    // falls under the dot rule and nothing is found.
    EXPECT_EQ(array.getElementText(1, "", true), R"({"b":"c"})");
    EXPECT_EQ(array.getElementText(0, "[1]"), "");
    // Evaluated rule: "[0]" read on its own gives "0", so no dot is put in front.
    array.setText("[0]", "x");
    // Deleting an array member leaves a hole: the elements behind it keep their indexes, the hole
    // is written as null, and memberNames passes over it. Compare removeByPath, which closes the
    // gap.
    array.deleteMember("[1]");
    EXPECT_EQ(array.toJsonText(), R"(["x",null,7])");
    EXPECT_EQ(array.memberNames(names), 2);
    EXPECT_THAT(names, ElementsAre("0", "2"));

    JsonDocument object;
    ASSERT_TRUE(object.parse(R"({"a":"1","keep":true})"));
    object.setText("a", "2");
    // Nothing is created on the way to a member, so without a "b" this write has no effect.
    object.setText("b.c", "no parent");
    // Read on their own, these names give a text (the document itself, an engine global),
    // so they are joined without a dot and name nothing.
    object.setText("da", "x");
    object.setText("JSON", "x");
    // Read on its own, "[3]" gives the text "3", so it is joined without a dot and, on an object,
    // sets a member named "3".
    object.setText("[3]", "three");
    object.deleteMember("keep");
    object.deleteMember("");
    // Members are written in the order they were added, even when a name looks like an index.
    EXPECT_EQ(object.toJsonText(), R"({"a":"2","3":"three"})");
    EXPECT_EQ(object.getText("[3]"), "three");
    EXPECT_EQ(object.getElementText(3), "three");
}

TEST(JsonDocumentWrite, SetTextHoldsBackslashesUntilToJsonText) {
    JsonDocument document;
    // The raw string holds a backslash and an n, two characters, not a line feed. The second text
    // holds a real CR and LF.
    document.setText("s", R"(line\nnext \u4e2d)");
    document.setText("q", "it's \"quoted\"\r\n");
    // The held value is no plain backslash...
    EXPECT_EQ(document.getText("s").find('\\'), std::string::npos);
    // ...and comes back as one when the document is written out, as the escapes it carried.
    const std::string written = document.toJsonText();
    EXPECT_EQ(written, R"({"s":"line\nnext \u4e2d","q":"it's \"quoted\"\r\n"})");
    JsonDocument reread;
    ASSERT_TRUE(reread.parse(written));
    EXPECT_EQ(reread.getText("s"), gbk("line\nnext 中"));
    EXPECT_EQ(reread.getText("q"), "it's \"quoted\"\r\n");

    // The text is a named variable because setText with true can write to it: an empty one is
    // filled with "{}" and an empty object is stored.
    std::string value = "[1,{\"k\":null}]";
    document.setText("json", value, true);
    EXPECT_EQ(document.getText("json", true), R"([1,{"k":null}])");
    std::string empty;
    document.setText("fresh", empty, true);
    EXPECT_EQ(empty, "{}");
    EXPECT_EQ(document.typeOf("fresh"), kJsonTypeObject);
    std::string broken = "{oops";
    document.setText("json", broken, true);
    // A text that is not JSON leaves the earlier value in place.
    EXPECT_EQ(document.getText("json", true), R"([1,{"k":null}])");
}

TEST(JsonDocumentWrite, MemberOperationsChangeTheDocument) {
    JsonDocument document;
    ASSERT_TRUE(document.parse(R"({"list":["a","b","c"],"n":1})"));
    document.setNumber("n", 2.5);
    document.setNumber("m", 3e9);
    // NaN has no form in JSON. Neither this call nor the one with an empty path leaves a trace in
    // the document written out below.
    document.setNumber("nan", std::numeric_limits<double>::quiet_NaN());
    document.setNumber("", 1);
    EXPECT_EQ(document.getNumber("n"), 2.5);
    EXPECT_EQ(document.getText("m"), "3000000000");
    EXPECT_EQ(document.getNumber("list.length"), 3);
    EXPECT_EQ(document.getNumber("list"), 0);

    document.setObject("o", gbk(R"({"x":[1],"名":"值"})"));
    document.setObject("bad", "{");
    EXPECT_EQ(document.getJsonText("o"), gbk(R"({"x":[1],"名":"值"})"));
    // Paths are program text as well, so a member name beyond ASCII must be converted before it is
    // used in one.
    EXPECT_EQ(document.getText(gbk("o.名")), gbk("值"));
    EXPECT_TRUE(document.hasMember("o.x"));
    EXPECT_FALSE(document.hasMember("o.y"));
    EXPECT_FALSE(document.hasMember("bad"));
    EXPECT_FALSE(document.hasMember(""));

    document.push("d", "list");
    document.push(R"({"k":1})", "list", true);
    document.push("x", "n");  // not an array: becomes one
    document.push("{broken", "list", true);
    // Three elements from the parse, "d" as text and {"k":1} as JSON make 5. The broken text adds
    // nothing.
    EXPECT_EQ(document.count("list"), 5);
    EXPECT_EQ(document.getText("list[4].k"), "1");
    EXPECT_EQ(document.getElementObject(4, "list").getText("k"), "1");
    EXPECT_EQ(document.getObject("o").getText("x", true), "[1]");
    // A missing member still gives a document, one whose root is null.
    EXPECT_EQ(document.getObject("missing").typeOf(), kJsonTypeNull);

    // Removes "b" and moves the later elements down, so "c" is now at index 1.
    document.removeByPath("list[1]");
    EXPECT_EQ(document.toJsonText(),
              gbk(R"({"list":["a","c","d",{"k":1}],"n":["x"],"m":3000000000,)"
                  R"("o":{"x":[1],"名":"值"}})"));
    // The old entry shows that memberNames empties the list before filling it, also when it finds
    // no members.
    std::vector<std::string> names = {"stale"};
    EXPECT_EQ(document.memberNames(names), 4);
    EXPECT_THAT(names, ElementsAre("list", "n", "m", "o"));
    EXPECT_EQ(document.memberNames(names, "list[0]"), 0);
    EXPECT_TRUE(names.empty());
}

TEST(JsonDocumentWrite, RootOperationsReplaceOrReshapeTheWholeDocument) {
    JsonDocument document;
    EXPECT_EQ(document.toJsonText(), "{}");
    document.reset(kJsonTypeArray);
    // Setting index 2 of an empty array makes it three long, with slots 0 and 1 empty.
    document.setElement(2, "z");
    EXPECT_EQ(document.toJsonText(), R"([null,null,"z"])");
    EXPECT_EQ(document.count(), 3);
    std::vector<std::string> names;
    EXPECT_EQ(document.memberNames(names), 1);  // empty slots are no members
    document.setElement(0, R"({"a":1})", true);
    // A negative index counts from the end, so -1 removes "z" and leaves two elements. Index 7 is
    // past the end and removes nothing.
    document.removeElement(-1);
    document.removeElement(7);
    EXPECT_EQ(document.toJsonText(), R"([{"a":1},null])");
    document.setElement(5000000, "too far");
    EXPECT_EQ(document.count(), 2);

    // The root text holds one backslash and is written with two. Unlike a text given to setText,
    // it is escaped as ordinary JSON.
    document.setRoot("plain \\ text");
    EXPECT_EQ(document.toJsonText(), R"("plain \\ text")");
    EXPECT_EQ(document.typeOf(), kJsonTypeString);
    document.setRoot("[1]", true);
    EXPECT_EQ(document.toJsonText(), "[1]");
    // A type code that reset does not take leaves the root as it was.
    document.reset(7);
    EXPECT_EQ(document.toJsonText(), "[1]");
    document.clear();
    EXPECT_EQ(document.toJsonText(), "{}");
    document.reset(kJsonTypeNull);
    EXPECT_EQ(document.typeOf(), kJsonTypeObject);
}

TEST(JsonDocumentCopy, CopiesShareTheValueUntilOneParsesAgain) {
    JsonDocument first;
    ASSERT_TRUE(first.parse(R"({"x":1})"));
    JsonDocument second = first;
    // Copying does not make a second engine, which is why the member set through one copy appears
    // in the other.
    EXPECT_EQ(second.engine(), first.engine());
    second.setText("y", "2");
    EXPECT_EQ(first.getText("y"), "2");

    ASSERT_TRUE(second.parse(R"({"z":3})"));
    // Parsing gives this copy an engine of its own, so the first keeps its value, including the
    // member added while they were shared.
    EXPECT_NE(second.engine(), first.engine());
    EXPECT_EQ(first.toJsonText(), R"({"x":1,"y":"2"})");
    EXPECT_EQ(second.getText("x"), "");
}

}  // namespace
}  // namespace nivra

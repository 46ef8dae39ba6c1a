// The reading operations: the user's name and avatar from the home page, the lists, a note's
// content, and how each tells what it could not read.

#include "service_client/service_client_fixture.h"
#include "text/base64.h"
#include "text/conversions.h"

namespace nivra::test {
namespace {

struct UserCase {
    const char* name;
    std::string homePage;  // "" for the stand-in's own page of the signed-in user
    std::string nickname;  // expected, UTF-8
    std::string avatar;
    std::string id = {};  // expected; "" when no user is read at all
};

// Both ways of reading the home page are held to the same expectations. The member order is part
// of the rule: moving slug ahead of nickname, or putting intro before avatar, must give no user at
// all rather than a partly filled one. Only the case of the member names is free.
TEST_F(ServiceClientTest, FetchUserInfoCutsNameAndAvatarOutOfTheHomePage) {
    // The stand-in writes the nickname as JSON: the quote as \" and the backslash as \\.
    server().putState(defaultData().nickname("写作者 \"小明\" \\ 2").json());
    const std::string avatar = server().baseUrl() + "/avatars/a1b2c3d4.png";
    const std::vector<UserCase> cases = {
        {"signed in: the page's escapes decoded", "", R"(写作者 "小明" \ 2)", avatar, "1"},
        {"unicode escapes, a surrogate pair and a slash",
         R"({"id":7,"nickname":"\u5c0f\u660e \ud83d\ude00 a\/b\tc","slug":"ab","avatar":"http://a/b.png","unread_counts":{}})",
         "小明 😀 a/b\tc", "http://a/b.png", "7"},
        {"a broken escape is shown as it stands",
         R"({"id":7,"nickname":"x\u12","slug":"ab","avatar":"http://a/b.png","unread_counts":{}})",
         R"(x\u12)", "http://a/b.png", "7"},
        {"member names in upper case",
         R"(<p>{"ID":7,"NICKNAME":"大写","SLUG":"ab_1","AVATAR":"http://a/b.png","UNREAD_COUNTS":{}}</p>)",
         "大写", "http://a/b.png", "7"},
        {"members in another order",
         R"({"id":7,"slug":"ab","nickname":"名","avatar":"http://a/b.png","unread_counts":{}})", "",
         ""},
        {"another member between",
         R"({"id":7,"nickname":"名","slug":"ab","intro":"x","avatar":"http://a/b.png","unread_counts":{}})",
         "", ""},
        {"no user on the page", "<html><body>登录</body></html>", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the page of the case before could still answer this one.
        server().clearFaults();
        if (!c.homePage.empty()) {
            server().addFault({{"path", "/"}, {"body", c.homePage}, {"content_type", "text/html"}});
        }
        // The starting text shows whether a failed read empties both outputs: a call that left
        // them alone would leave "old" and fail the cases that expect "".
        std::string avatarAddress = "old", nickname = "old";
        m_client->fetchUserInfo(avatarAddress, nickname);
        EXPECT_EQ(gbkToUtf8(nickname), c.nickname);
        EXPECT_EQ(avatarAddress, c.avatar);
        // Requests the page a second time. The fault above carries no "times" limit, because both
        // calls have to meet the same page.
        const std::optional<SignedInUser> user = m_client->fetchSignedInUser();
        EXPECT_EQ(user.has_value(), !c.id.empty());
        if (user) {
            EXPECT_EQ(user->id, c.id);
            EXPECT_EQ(gbkToUtf8(user->nickname), c.nickname);
            EXPECT_EQ(user->avatarAddress, c.avatar);
        }
    }
}

// This client never gets setCookie, unlike m_client. The outputs start as "old" to prove that they
// are emptied and not merely left untouched.
TEST_F(ServiceClientTest, FetchUserInfoGivesNothingWhenNobodyIsSignedIn) {
    ServiceClient anonymous(addresses());
    std::string avatarAddress = "old", nickname = "old";
    anonymous.fetchUserInfo(avatarAddress, nickname);
    EXPECT_EQ(avatarAddress, "");
    EXPECT_EQ(nickname, "");
}

// Size 0 checks that an empty list of notes counts as read, which sets it apart from a failure.
// Notebook 500 is there in each round to own the notes, so the notebook list has size + 1 entries
// and the generated ones start at index 1.
TEST_F(ServiceClientTest, ListsGiveOneEntryPerElementInOrder) {
    for (const int size : {0, 3, 40}) {
        SCOPED_TRACE(size);
        ServiceData data;
        data.notebook(500, "目录");
        for (int i = 0; i < size; ++i) {
            data.notebook(600 + i, "文集 " + std::to_string(i));
            // The counter is three times the index, so a client that gave the position instead
            // would fail: note 2 must show 6. The quotes in the title force escapes into the JSON
            // the client parses.
            data.note(9000 + i, 500, "标题 \"" + std::to_string(i) + "\"", "", i * 3);
        }
        server().putState(data.json());

        const ListAnswer<ListedNotebook> notebooks = m_client->listNotebooks();
        EXPECT_TRUE(notebooks.read);
        EXPECT_EQ(notebooks.status, 200);
        // Has to be an ASSERT, since the lines below index into the entries and would run past the
        // end of a shorter list.
        ASSERT_EQ(notebooks.entries.size(), static_cast<std::size_t>(size) + 1);
        EXPECT_EQ(notebooks.entries[0].id, "500");
        const ListAnswer<ListedNote> notes = m_client->listNotes("500");
        EXPECT_TRUE(notes.read);
        ASSERT_EQ(notes.entries.size(), static_cast<std::size_t>(size));

        for (int i = 0; i < size; ++i) {
            const ListedNotebook& notebook = notebooks.entries[static_cast<std::size_t>(i) + 1];
            EXPECT_EQ(notebook.id, std::to_string(600 + i));
            EXPECT_EQ(gbkToUtf8(notebook.name), "文集 " + std::to_string(i));
            const ListedNote& note = notes.entries[static_cast<std::size_t>(i)];
            EXPECT_EQ(note.id, std::to_string(9000 + i));
            EXPECT_EQ(gbkToUtf8(note.title), "标题 \"" + std::to_string(i) + "\"");
            EXPECT_EQ(note.counter, i * 3);
            EXPECT_EQ(note.notebookId, "500");
        }
    }
}

// read and expected are separate because they can disagree: a status of 500 with an array in the
// body gives read false and still one entry.
struct ListAnswerCase {
    const char* name;
    nlohmann::json fault;
    bool read;
    std::vector<ListedNotebook> expected;  // texts in UTF-8
};

// An element is never dropped, whatever its type, so positions in the answer match positions in
// the array: [1,"二",null,[3]] gives four entries with empty texts. Numbers become their digits, so
// name 5 reads as "5", and the id 12345678901234567890, too large for a signed 64-bit integer,
// must keep all its digits.
TEST_F(ServiceClientTest, ListsTakeWhateverElementsTheArrayHolds) {
    const std::vector<ListAnswerCase> cases = {
        {"elements that are not objects",
         {{"body", R"([1,"二",null,[3]])"}},
         true,
         {{"", ""}, {"", ""}, {"", ""}, {"", ""}}},
        {"members of other types and missing ones",
         {{"body", R"([{"id":"7","name":5},{"name":"无编号"},{"id":12345678901234567890}])"}},
         true,
         {{"7", "5"}, {"", "无编号"}, {"12345678901234567890", ""}}},
        {"an error status with an array",
         {{"status", 500}, {"body", R"([{"id":1}])"}},
         false,
         {{"1", ""}}},
        {"an object instead of an array", {{"body", R"({"id":1,"name":"x"})"}}, false, {}},
        {"an HTML error page", {{"body", "<html>出错了</html>"}}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server().clearFaults();
        // The cases are const, so the path is added to a copy.
        auto rule = c.fault;
        rule["path"] = "/author/notebooks";
        server().addFault(rule);
        const ListAnswer<ListedNotebook> list = m_client->listNotebooks();
        EXPECT_EQ(list.read, c.read);
        // Only the name is converted before comparing; the expected ids are plain ASCII, which
        // reads the same in GBK and UTF-8.
        std::vector<ListedNotebook> utf8;
        for (const auto& entry : list.entries) {
            utf8.push_back({entry.id, gbkToUtf8(entry.name)});
        }
        EXPECT_EQ(utf8, c.expected);
    }
}

// member is raw JSON text, quotes included, so a case can tell the number 12 from the string "12".
struct CounterCase {
    const char* member;  // the autosave_control member as JSON; "" for none
    std::optional<long long> expected;
};

// The counter a save claims from: the whole number the member's text begins with.
TEST_F(ServiceClientTest, ANotesCounterIsTheWholeNumberItsTextBeginsWith) {
    // Reading stops at the first character that cannot continue the number: 7.5 and "7abc" both
    // give 7, while " 7" gives nothing because it begins with a space. 9223372036854775807 is the
    // largest long long; 99999999999999999999 does not fit and must come out as unknown, not
    // clamped or wrapped.
    const CounterCase cases[] = {
        {"7", 7},
        {"0", 0},
        {"-3", -3},
        {"9223372036854775807", 9223372036854775807LL},
        {"\"12\"", 12},
        {"\"7abc\"", 7},
        {"7.5", 7},
        {"", std::nullopt},
        {"null", std::nullopt},
        {"true", std::nullopt},
        {"\"abc\"", std::nullopt},
        {"\" 7\"", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"{\"n\":1}", std::nullopt},
    };
    for (const CounterCase& c : cases) {
        SCOPED_TRACE(c.member);
        // The leading comma belongs to the member, so an empty case leaves out both and the body
        // stays valid JSON. For "7" the body becomes
        // [{"id":1001,"title":"t","autosave_control":7}].
        const std::string member =
            std::string(c.member).empty() ? "" : std::string(",\"autosave_control\":") + c.member;
        server().clearFaults();
        server().addFault({{"path", "/author/notebooks/101/notes"},
                           {"body", R"([{"id":1001,"title":"t")" + member + "}]"}});
        const ListAnswer<ListedNote> notes = m_client->listNotes("101");
        ASSERT_EQ(notes.entries.size(), 1u);
        EXPECT_EQ(notes.entries[0].counter, c.expected);
        // findNote reads the same entry; an unknown counter counts as 0.
        const auto found = m_client->findNote("101", "1001");
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->autosaveControl, c.expected.value_or(0));
    }
}

// Uses the default data, where note 1001 stands in notebook 101 with counter 7. The id has to
// match whole: "100" is only the start of "1001" and finds nothing, and neither does an empty id.
TEST_F(ServiceClientTest, FindNoteLooksTheNoteUpInItsNotebooksList) {
    const auto found = m_client->findNote("101", "1001");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->autosaveControl, 7);
    EXPECT_EQ(gbkToUtf8(found->title), "第一天");
    EXPECT_FALSE(m_client->findNote("101", "1003").has_value()) << "a note of another notebook";
    EXPECT_FALSE(m_client->findNote("101", "100").has_value());
    EXPECT_FALSE(m_client->findNote("101", "").has_value());
}

// expected keeps two outcomes apart: nullopt is a failed read, "" a note that was read and is
// empty. A caller that mixed them up could take a failure for an empty note.
struct ContentCase {
    const char* name;
    nlohmann::json fault;                 // {} for the stand-in's own answer
    std::optional<std::string> expected;  // UTF-8
    bool refusedAsUtf8 = false;           // read in program text only
};

// Both forms read the same answers by the same rules, each with the answer's status; only an
// answer that is not UTF-8 differs.
TEST_F(ServiceClientTest, GetNoteContentTellsAFailureFromAnEmptyNote) {
    // The invalid byte FF becomes U+FFFD, the bytes EF BF BD, in program text, but makes the UTF-8
    // form refuse the answer. The literals are split after \xFF and \xBD because a following b
    // would be taken as one more hex digit.
    const std::vector<ContentCase> cases = {
        {"stored note", {}, "# 你好\n\n正文 😀\n"},
        {"empty note", {{"body", R"({"content":""})"}}, ""},
        {"error status with content",
         {{"status", 500}, {"body", R"({"content":"x"})"}},
         std::nullopt},
        {"not found", {{"status", 404}}, std::nullopt},
        {"not JSON", {{"body", "<html>维护中</html>"}}, std::nullopt},
        // The service sends an empty note's content as null, or leaves it out.
        {"no content member", {{"body", R"({"title":"x"})"}}, ""},
        {"content is null", {{"body", R"({"content":null})"}}, ""},
        {"content of another type", {{"body", R"({"content":7})"}}, std::nullopt},
        {"an array, not an object", {{"body", R"([{"content":"x"}])"}}, std::nullopt},
        {"null, not an object", {{"body", "null"}}, std::nullopt},
        {"escapes, and a character beyond the BMP as a surrogate pair",
         {{"body", R"({"content":"\u4f60\ud83d\ude00\\\n\t\"<"})"}},
         "你😀\\\n\t\"<"},
        {"a byte that is not UTF-8",
         {{"body_base64", base64Encode("{\"content\":\"a\xFF"
                                       "b\"}")}},
         "a\xEF\xBF\xBD"
         "b",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server().clearFaults();
        if (!c.fault.empty()) {
            auto rule = c.fault;
            rule["path"] = "/author/notes/1001/content";
            server().addFault(rule);
        }
        const auto content = m_client->getNoteContent("1001");
        // Comparing has_value first lets the branch below dereference both sides: if content is
        // set, expected is set too.
        ASSERT_EQ(content.has_value(), c.expected.has_value());
        if (content) {
            EXPECT_EQ(gbkToUtf8(*content), *c.expected);
        }
        // Reads the same answer once more, now without the conversion to program text, so the
        // content is compared directly.
        const ServiceClient::ContentAnswer utf8 =
            m_client->readNoteContent("1001", ServiceText::Utf8);
        EXPECT_EQ(utf8.content, c.refusedAsUtf8 ? std::nullopt : c.expected);
        // The status is reported even when the content is refused, as with 404 or with a 200 that
        // is not JSON. The fault of the stored note is JSON null, on which value() would throw,
        // hence the test for an object first.
        EXPECT_EQ(utf8.status, c.fault.is_object() ? c.fault.value("status", 200) : 200);
    }
}

}  // namespace
}  // namespace nivra::test

// The writing operations: the autosave counter of a save, texts that must arrive unchanged, and
// the statuses that tell success from failure.

#include "service_client/service_client_fixture.h"
#include "text/conversions.h"

namespace nivra::test {
namespace {

struct CounterCase {
    const char* name;
    const char* notebookId;  // the notebook the caller names
    const char* noteId;
    int sentCounter;
    int status;
};

// A save makes two requests: one that looks up the note's counter and then the save itself, which
// sends that counter plus one. A note that the named notebook does not list counts as 0, so 1 is
// sent. That suits 1003, which holds 0, but 1001 holds more and the service answers 409.
TEST_F(ServiceClientTest, SaveSendsTheListedCounterPlusOne) {
    // 1001 holds counter 7 in notebook 101; 1003 holds 0 in notebook 102.
    server().putState(defaultData().note(1003, 102, "别处", "", 0).json());
    // The order of the rows matters, because restart() does not put the data back. The second row
    // saves 1002 with counter 1, so the last row, which sends 1 for the same note again, gets 409.
    const CounterCase cases[] = {
        {"listed with 7", "101", "1001", 8, 200},
        {"listed with 0", "101", "1002", 1, 200},
        {"not in the named notebook, stored 0", "101", "1003", 1, 200},
        {"not in the named notebook, stored above 0", "102", "1001", 1, 409},
        {"notebook that does not exist", "999", "1002", 1, 409},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        const std::string content = "saved by case " + std::string(c.name);
        EXPECT_EQ(m_client->saveNote(c.notebookId, c.noteId, content, "t"), c.status);
        const auto received = server().requests();
        ASSERT_EQ(received.size(), 2u);
        EXPECT_EQ(received[1].target, "/author/notes/" + std::string(c.noteId));
        const auto body = nlohmann::json::parse(received[1].body);
        EXPECT_EQ(body.at("autosave_control"), c.sentCounter);
        // Needed besides the comparison above, since the JSON library also finds 8.0 equal to 8.
        EXPECT_TRUE(body.at("autosave_control").is_number_integer());
        // The content names its case, so this holds in both directions: a 200 must have stored
        // this very text and a 409 must not.
        EXPECT_EQ(noteState(std::stoi(c.noteId)).at("content") == content, c.status == 200);
    }
}

// A save begun in one session and sent after a sign-out or another sign-in (even of the same
// writer: whose cookies they are is known only once the service names the account) is dropped
// as the request takes the cookies.
TEST_F(ServiceClientTest, ASaveBoundToItsSessionIsNeverSentWithTheNextOnesCookies) {
    const std::uint64_t session = m_client->sessionNumber();
    EXPECT_EQ(m_client->saveNoteAt("1001", "in the session", "t", 8, session), 200);
    // The cookie text is the same as before, yet setting it starts a new session, so the number
    // taken above no longer fits.
    m_client->setCookie(m_session);
    server().clearRequests();
    // The status 0 means that no request was made. Counter 9 is the right one after the save with
    // 8, so only the session number can stop this save; the last line of the test sends the same 9
    // without a session number and gets 200.
    EXPECT_EQ(m_client->saveNoteAt("1001", "after the session", "t", 9, session), 0);
    EXPECT_TRUE(server().requests().empty());
    EXPECT_EQ(noteState(1001).at("content"), "in the session");
    EXPECT_EQ(m_client->saveNoteAt("1001", "unbound", "t", 9), 200);
}

TEST_F(ServiceClientTest, HardTextsArriveUnchanged) {
    // The character ending in 0x5C matters because that byte alone is a backslash in ASCII:
    // escaping the GBK text byte by byte would tear the character apart.
    const std::vector<std::pair<const char*, std::string>> texts = {
        {"quotes and backslashes", R"(say "hi" \ C:\dir\ \" \\n)"},
        {"tabs and line feeds", "a\tb\nc\n\n\td"},
        {"lone carriage returns", "line\rnext\r"},
        {"other control characters", std::string("nul\x01 bell\x07 esc\x1B us\x1F") + '\b' + '\f'},
        {"Chinese and emoji", "中文标题 😀🎉 end"},
        {"double-byte character ending in 0x5C", "嘰表"},
        {"placeholder texts", "a_c 标题 内容 文档id {token}"},
        {"empty", ""},
    };
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name);
        ASSERT_EQ(m_client->createNotebook(utf8ToGbk(text)), 200);
        const auto notebooks = server().state().at("notebooks");
        EXPECT_EQ(notebooks.back().at("name"), text);
        const std::string notebookId = std::to_string(notebooks.back().at("id").get<int>());

        ASSERT_EQ(m_client->createNote(utf8ToGbk(text), notebookId), 200);
        const auto notes = server().state().at("notes");
        EXPECT_EQ(notes.back().at("title"), text);
        const int noteId = notes.back().at("id").get<int>();

        // The suffix makes the title differ from the one given at creation, so a save that dropped
        // the title would be noticed.
        const std::string title = text + " (saved)";
        // Only the content goes through editorContent, as saveNote expects it already escaped by
        // the editor; titles and names are passed as plain GBK text.
        ASSERT_EQ(m_client->saveNote(notebookId, std::to_string(noteId), editorContent(text),
                                     utf8ToGbk(title)),
                  200);
        const auto saved = noteState(noteId);
        EXPECT_EQ(saved.at("content"), text);
        EXPECT_EQ(saved.at("title"), title);
    }
}

TEST_F(ServiceClientTest, CreateAndDeleteReturnTheStatus) {
    EXPECT_EQ(m_client->createNote("new", "101"), 200);
    EXPECT_EQ(server().state().at("notes").back().at("title"), "new");  // at_bottom: appended
    EXPECT_EQ(m_client->deleteNote("1002"), 200);
    EXPECT_TRUE(noteState(1002).at("deleted").get<bool>());
    EXPECT_EQ(m_client->deleteNote("1002"), 404);
    EXPECT_EQ(m_client->deleteNotebook("102"), 200);
    EXPECT_EQ(m_client->deleteNotebook("102"), 404);
    EXPECT_EQ(m_client->createNote("orphan", "102"), 404);

    // This client never gets a cookie. Its calls name a notebook and a note that still exist, so
    // the 401 comes from the lacking session and not from a missing target.
    ServiceClient anonymous(addresses());
    EXPECT_EQ(anonymous.createNotebook("x"), 401);
    EXPECT_EQ(anonymous.deleteNotebook("101"), 401);
    EXPECT_EQ(anonymous.createNote("x", "101"), 401);
    EXPECT_EQ(anonymous.deleteNote("1001"), 401);
    EXPECT_EQ(anonymous.saveNote("101", "1001", "x", "x"), 401);
    EXPECT_FALSE(noteState(1001).at("deleted").get<bool>());
}

}  // namespace
}  // namespace nivra::test

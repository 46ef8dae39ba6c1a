// A save the service does not accept, seen from the editor: the failure (or the end of the
// session) is shown and the text stays in the editor, whatever went wrong.

#include <gtest/gtest.h>

#include "support/handler_harness.h"
#include "editing/editing_texts.h"
#include "support/local_http.h"

namespace nivra::test {
namespace {

TEST(SaveFaults, AFailedSaveShowsFailureAndKeepsTheText) {
    struct Case {
        const char* name;
        nlohmann::json rule;  // on the save's PUT; none: the session ends on the server
        bool autosave;
    };
    const Case kCases[] = {
        {"session expired, save button", nullptr, false},
        {"session expired, autosave", nullptr, true},
        {"stale counter", {{"status", 409}}, false},
        {"truncated answer", {{"truncate", true}}, false},
    };
    StandInServer server;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        server.clearFaults();
        server.putState(writerNotes());
        EditingHarness h(server);
        h.openNote(kNoteA);
        h.settle();
        if (c.rule.is_null()) {
            // Signed out elsewhere: the program still holds the cookie it signed in with.
            localHttp(server.port(), "GET", "/sign_out", {},
                      {{"Cookie", h.context().service.cookieText()}});
        } else {
            auto rule = c.rule;
            rule["path"] = "/author/notes/" + kNoteA.id;
            rule["method"] = "PUT";
            server.addFault(rule);
        }
        // Only the long text moves the preview by more than 50 bytes and starts an autosave.
        const std::string text =
            c.autosave ? "离线时写下的文字\n" + std::string(80, 'x') : "离线时写下的文字";
        h.edit(text);
        if (!c.autosave) {
            h.toolkit().clickButton(Control::SaveButton);
        }
        h.settle();

        const auto statuses = h.statuses();
        ASSERT_FALSE(statuses.empty());
        // An ended session says so (the sign-in page follows); any other refusal is a failure.
        EXPECT_EQ(statuses.back(),
                  c.rule.is_null() ? editing_texts::kSessionEnded : editing_texts::kSaveFailed);
        EXPECT_EQ(h.toolkit().editorGetText(), text);
        EXPECT_TRUE(h.unsaved());
        if (c.rule.is_null()) {
            EXPECT_EQ(storedContent(server, std::stoi(kNoteA.id)), kNoteA.content);
        }
    }
}

}  // namespace
}  // namespace nivra::test

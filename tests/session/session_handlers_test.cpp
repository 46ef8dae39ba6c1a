#include "session/session_handlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/shell.h"
#include "documents/document_commands.h"
#include "documents/document_lists.h"
#include "support/handler_harness.h"
#include "session/signed_out_marker.h"
#include "support/temp_dir.h"

namespace nivra {
namespace {

using test::gbk;

class SessionTest : public testing::Test {
protected:
    void SetUp() override { start(); }
    // A fresh program state, signed out, over the writer's data.
    void start() {
        m_harness.reset();
        m_loaderStarts.clear();
        m_previewUpdates = 0;
        test::StandInServer& standIn = test::standIn();
        standIn.clearFaults();
        standIn.putState(test::writerData({"甲"}, {1}));
        m_harness = std::make_unique<test::HandlerHarness>(standIn);
        MainWindowEvents& events = m_harness->events();
        installAppHandlers(m_harness->context(), events);
        auto lists = installDocumentHandlers(m_harness->context(), events);
        events.editorUpdated = [this] { ++m_previewUpdates; };
        m_lists = lists;
        m_session = installSessionHandlers(
            m_harness->context(), events,
            [this, lists] {
                m_loaderStarts.push_back(m_harness->navScripts());
                lists->startNotebookLoader();
            },
            base(), m_signOut);
        standIn.clearRequests();
    }
    void TearDown() override {
        m_harness.reset();
        test::standIn().clearFaults();
    }

    FakeToolkit& toolkit() { return m_harness->toolkit(); }
    AppState& state() { return m_harness->state(); }
    std::string base() const { return test::standIn().baseUrl(); }
    std::string realCookie() { return test::standIn().sessionCookie(test::kWriter); }
    void navigate(const std::string& path) {
        toolkit().navigateSignIn(base() + path);
        m_harness->settle();
    }
    void clickTab(int page) {
        toolkit().clickTab(page);
        m_harness->settle();
    }
    // Nav-bar scripts of a confirmed sign-in of the writer.
    std::vector<std::string> signedInScripts() const {
        return {gbk("msg('正在登陆...')"), "setImg('" + base() + "/avatars/w1r1t3r.png')",
                gbk(std::string("setName('") + test::kWriterNickname + "')"),
                gbk("msg('登录成功！')")};
    }
    // Requests for the home page, which names the signed-in user.
    int homeRequests() {
        int count = 0;
        for (const auto& request : test::standIn().requests()) {
            count += request.method == "GET" && request.target == "/" ? 1 : 0;
        }
        return count;
    }

    std::unique_ptr<test::HandlerHarness> m_harness;
    std::shared_ptr<DocumentLists> m_lists;
    SignOutHooks m_signOut;  // given to the session handlers by start()
    std::shared_ptr<SessionHandlers> m_session;
    std::vector<std::vector<std::string>> m_loaderStarts;  // nav scripts when each started
    int m_previewUpdates = 0;
};

TEST_F(SessionTest, TakeoverAfterTheGatedSwitchSignsInInOrder) {
    const std::string cookie = realCookie();
    toolkit().setSignInCookie(cookie);
    clickTab(kDocumentsPage);

    EXPECT_EQ(toolkit().currentPage(), kDocumentsPage);
    EXPECT_EQ(m_harness->navScripts(), signedInScripts());
    // The loader starts once the service has named the user, before the name is shown.
    ASSERT_EQ(m_loaderStarts.size(), 1u);
    EXPECT_EQ(m_loaderStarts[0], std::vector<std::string>{gbk("msg('正在登陆...')")});
    EXPECT_EQ(toolkit().gridGetText(Grid::Notebooks, 2, 0), gbk("甲"));

    const AppFields fields = state().snapshot();
    EXPECT_TRUE(fields.sessionCookie == cookie);
    EXPECT_TRUE(m_harness->service().cookieText().find("session_token=") != std::string::npos);
    EXPECT_TRUE(fields.signedIn);
    EXPECT_FALSE(toolkit().disabled(Control::Tabs));
    EXPECT_EQ(toolkit().signInAddressWrites(), std::vector<std::string>{base() + "/"});
    EXPECT_EQ(toolkit().busyDepth(), 0);

    // The wait of 1000 ms on the UI thread came before the home page was asked for.
    bool waited = false;
    for (const auto& delay : toolkit().delays()) {
        waited = waited || (delay.milliseconds == 1000 && delay.onUiThread);
    }
    EXPECT_TRUE(waited);
    const auto requests = test::standIn().requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].target, "/");
}

TEST_F(SessionTest, AnEndedSessionShowsTheSignInPageAndTheNextSignInNamesTheAccount) {
    std::vector<std::string> accounts;
    m_session->setAfterSignIn([&](const SignedInUser& account) {
        accounts.push_back(account.id + " " + account.nickname);
    });
    toolkit().setSignInCookie(realCookie());
    clickTab(kDocumentsPage);
    ASSERT_TRUE(state().signedIn());
    toolkit().clickTab(kEditorPage);

    m_session->sessionEnded();
    m_harness->settle();
    EXPECT_EQ(toolkit().currentPage(), kSignInPage);
    EXPECT_EQ(toolkit().signInAddressWrites().back(), base() + "/sign_in");
    EXPECT_FALSE(state().signedIn());
    EXPECT_TRUE(state().sessionCookie().empty());

    // Signing in again: the same takeover, and the account is named once more, by the same id
    // although the writer renamed themselves meanwhile.
    nlohmann::json renamed = test::writerData({"甲"}, {1});
    renamed["users"][0]["nickname"] = "改过名的写作者";
    test::standIn().putState(renamed);
    toolkit().setSignInCookie(realCookie());
    clickTab(kDocumentsPage);
    EXPECT_TRUE(state().signedIn());
    EXPECT_EQ(toolkit().currentPage(), kDocumentsPage);
    EXPECT_EQ(accounts, (std::vector<std::string>{"1 " + gbk(test::kWriterNickname),
                                                  "1 " + gbk("改过名的写作者")}));
}

// After the service ended the session, whoever signs in next is known only once the service
// names them: the same writer carries on, another one is a sign-out for the first one's lists
// and note, told before the new lists load.
TEST_F(SessionTest, AnotherAccountAfterAnEndedSessionIsASignOutForThePreviousOne) {
    struct Case {
        const char* name;
        const char* userName;  // who signs in after the session ended
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"the same writer", test::kWriter, {"loader"}},
        {"another writer", "second", {"forget, keep the text", "loader"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> events;
        m_signOut.forgetAccount = [&](bool saved) {
            events.push_back(saved ? "forget" : "forget, keep the text");
        };
        start();
        nlohmann::json data = test::writerData({"甲"}, {1});
        data["users"].push_back({{"id", 2},
                                 {"username", "second"},
                                 {"password", "second-pass"},
                                 {"nickname", "第二位"},
                                 {"slug", "s2c0nd"}});
        test::standIn().putState(data);
        std::vector<std::string> accounts;
        m_session->setAfterSignIn([&](const SignedInUser& account) {
            accounts.push_back(account.id);
            events.push_back("loader");  // runs right after the loader started
        });
        toolkit().setSignInCookie(realCookie());
        clickTab(kDocumentsPage);
        ASSERT_TRUE(state().signedIn());
        events.clear();

        m_session->sessionEnded();
        m_harness->settle();
        toolkit().setSignInCookie(test::standIn().sessionCookie(c.userName));
        clickTab(kDocumentsPage);
        ASSERT_TRUE(state().signedIn());
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(accounts.back(), std::string(c.userName) == test::kWriter ? "1" : "2");
    }
}

// The engine forgets a session's cookies some time after the sign-out; the marker on disk
// makes the next start forget them whatever the engine wrote by then.
TEST_F(SessionTest, ASignOutIsRememberedOnDiskUntilTheNextConfirmedSignIn) {
    test::TempDir profile;
    const auto marker = profile.path() / SignedOutMarker::kFileName;
    m_session->setSignedOutMarker(SignedOutMarker(profile.path()));
    state().setStartupHomePending(true);
    toolkit().setSignInCookie(realCookie());
    navigate("/");
    ASSERT_TRUE(state().signedIn());
    EXPECT_FALSE(std::filesystem::exists(marker));

    clickTab(kSignInPage);
    navigate("/sign_out");
    navigate("/");
    EXPECT_TRUE(std::filesystem::exists(marker));
    const auto log = toolkit().log();
    EXPECT_NE(std::find(log.begin(), log.end(), "forgetSignIn"), log.end());

    // A cookie of the sign-in page that names nobody is no sign-in: the marker stays.
    toolkit().setSignInCookie("visitor_id=v123");
    clickTab(kDocumentsPage);
    ASSERT_FALSE(state().signedIn());
    EXPECT_TRUE(std::filesystem::exists(marker));

    toolkit().setSignInCookie(realCookie());
    clickTab(kEditorPage);
    ASSERT_TRUE(state().signedIn());
    EXPECT_FALSE(std::filesystem::exists(marker));

    // A session the service ended is no sign-out: nothing is written.
    m_session->sessionEnded();
    m_harness->settle();
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// The next start after a sign-out, as the program makes it before the sign-in view opens its
// profile: the cookies the engine had not yet deleted (a crash right after the sign-out), the
// site's stored data and the cache all go; the marker stays until a sign-in.
TEST(SignedOutMarker, TheStartAfterASignOutEmptiesTheProfileAndKeepsTheMarker) {
    test::TempDir outside;
    const auto kept = outside.writeFile("not-the-profile's", "stays");
    for (const bool signedOut : {true, false}) {
        SCOPED_TRACE(signedOut ? "signed out last" : "signed in last");
        test::TempDir profile;
        const auto& folder = profile.path();
        profile.writeFile("Cookies", "the remembered session");
        profile.writeFile("Cookies-journal", "half a batch");
        std::filesystem::create_directories(folder / "Local Storage" / "leveldb");
        std::ofstream(folder / "Local Storage" / "leveldb" / "000003.log") << "site data";
        std::filesystem::create_directory_symlink(outside.path(), folder / "link");
        SignedOutMarker marker(folder);
        if (signedOut) {
            ASSERT_TRUE(marker.write());
        }
        const SignedOutMarker::Clearing cleared = marker.clearProfileIfSignedOut();
        EXPECT_EQ(cleared.signedOut, signedOut);
        EXPECT_TRUE(cleared.complete);
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            left.push_back(entry.path().filename().string());
        }
        std::sort(left.begin(), left.end());
        if (signedOut) {
            EXPECT_EQ(left, std::vector<std::string>{SignedOutMarker::kFileName});
        } else {
            EXPECT_EQ(left, (std::vector<std::string>{"Cookies", "Cookies-journal", "Local Storage",
                                                      "link"}));
        }
        EXPECT_EQ(test::readFileBytes(kept), "stays");  // a link is removed, not followed
        EXPECT_TRUE(marker.remove());
        EXPECT_FALSE(marker.present());
        EXPECT_TRUE(marker.remove());  // nothing to remove is no failure
    }
    // No profile kept between runs: nothing to remember, nothing to clear.
    SignedOutMarker none{std::filesystem::path()};
    EXPECT_TRUE(none.write());
    EXPECT_FALSE(none.present());
    EXPECT_FALSE(none.clearProfileIfSignedOut().signedOut);
}

TEST_F(SessionTest, CookieThatNamesNobodyIsNoSignInAndTheNextPageChangeRetries) {
    struct Case {
        const char* name;
        std::string cookie;
        int homeRequests;
    };
    const Case cases[] = {
        {"no cookie", "", 0},
        {"cookie of the sign-in page before anyone signed in", "visitor_id=v123", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        toolkit().setSignInCookie(c.cookie);
        clickTab(kDocumentsPage);
        EXPECT_EQ(m_harness->navScripts(),
                  (std::vector<std::string>{gbk("msg('正在登陆...')"), gbk("msg('登陆失败！')")}));
        EXPECT_TRUE(m_loaderStarts.empty());
        EXPECT_TRUE(state().sessionCookie().empty());
        EXPECT_FALSE(state().signedIn());
        EXPECT_FALSE(toolkit().disabled(Control::Tabs));
        EXPECT_EQ(toolkit().currentPage(), kDocumentsPage);
        EXPECT_EQ(homeRequests(), c.homeRequests);

        m_harness->clearNavScripts();
        toolkit().setSignInCookie(realCookie());
        clickTab(kEditorPage);
        EXPECT_EQ(m_harness->navScripts(), signedInScripts());
        EXPECT_EQ(m_loaderStarts.size(), 1u);
        EXPECT_TRUE(state().signedIn());
    }
}

TEST_F(SessionTest, PageChangesOfASignedInSessionOnlyRefreshThePreview) {
    const std::string cookie = realCookie();
    toolkit().setSignInCookie(cookie);
    clickTab(kDocumentsPage);
    m_harness->clearNavScripts();
    toolkit().setSignInCookie("visitor_id=other");
    const int updates = m_previewUpdates;

    clickTab(kEditorPage);
    EXPECT_GE(m_previewUpdates, updates + 1);
    const int onEditorPage = m_previewUpdates;
    clickTab(kDocumentsPage);
    clickTab(kSignInPage);
    EXPECT_EQ(m_previewUpdates, onEditorPage);

    EXPECT_TRUE(m_harness->navScripts().empty());
    EXPECT_TRUE(state().sessionCookie() == cookie);
    EXPECT_EQ(m_loaderStarts.size(), 1u);
}

TEST_F(SessionTest, RememberedSessionSignOutAndSignInAgain) {
    state().setStartupHomePending(true);
    toolkit().setSignInCookie(realCookie());
    navigate("/");  // the start address redirected home: rule 1
    EXPECT_TRUE(state().signedIn());
    EXPECT_FALSE(state().startupHomePending());
    EXPECT_EQ(m_harness->navScripts(), signedInScripts());

    // Sign-out on the sign-in page.
    clickTab(kSignInPage);
    m_harness->clearNavScripts();
    navigate("/sign_out");
    EXPECT_TRUE(state().signOutPending());
    navigate("/");
    EXPECT_FALSE(state().signedIn());
    EXPECT_TRUE(state().sessionCookie().empty());
    EXPECT_FALSE(state().signOutPending());
    EXPECT_EQ(m_harness->navScripts(),
              (std::vector<std::string>{gbk("msg('成功退出！')"), "setImg('')",
                                        gbk("setName('等待登陆')")}));
    EXPECT_EQ(toolkit().signInAddressWrites().back(), base() + "/");

    // Sign-in again through the service's form: rules 2 and 4.
    m_harness->clearNavScripts();
    const std::string second = realCookie();
    toolkit().setSignInCookie(second);
    navigate("/sessions");
    EXPECT_TRUE(state().signInPending());
    navigate("/");
    EXPECT_FALSE(state().signInPending());
    EXPECT_EQ(toolkit().currentPage(), kDocumentsPage);
    EXPECT_EQ(m_harness->navScripts(), signedInScripts());
    EXPECT_TRUE(state().sessionCookie() == second);
    EXPECT_EQ(m_loaderStarts.size(), 2u);
}

// Sign-out saves the open note while the session still holds (at the sign-out address), then,
// once the service shows home, forgets the session everywhere and clears the account's lists.
TEST_F(SessionTest, SignOutSavesFirstThenForgetsTheAccountEverywhere) {
    std::vector<std::string> events;
    for (const bool saved : {true, false}) {
        SCOPED_TRACE(saved ? "saved" : "save failed");
        events.clear();
        m_signOut.saveOpenNote = [&, saved] {
            events.push_back("save with " +
                             std::string(m_harness->context().service.cookieText().empty()
                                             ? "no session"
                                             : "the session"));
            return saved;
        };
        m_signOut.forgetAccount = [&](bool wasSaved) {
            events.push_back(wasSaved ? "forget" : "forget, keep the text");
            m_lists->forgetAccount();
        };
        start();
        state().setStartupHomePending(true);
        toolkit().setSignInCookie(realCookie());
        navigate("/");
        ASSERT_TRUE(state().signedIn());
        ASSERT_NE(toolkit().gridGetText(Grid::Notebooks, 2, 0), "");
        state().setCurrentNotebookId("101");
        state().setNotebookSelectedRow(3);

        clickTab(kSignInPage);
        navigate("/sign_out");
        EXPECT_EQ(events, std::vector<std::string>{"save with the session"});
        navigate("/");
        EXPECT_EQ(events, (std::vector<std::string>{"save with the session",
                                                    saved ? "forget" : "forget, keep the text"}));
        EXPECT_TRUE(m_harness->context().service.cookieText().empty());
        EXPECT_TRUE(toolkit().signInCookie().empty());
        const auto log = toolkit().log();
        EXPECT_NE(std::find(log.begin(), log.end(), "forgetSignIn"), log.end());
        // Only the headings stay.
        EXPECT_NE(toolkit().gridGetText(Grid::Notebooks, 1, 0), "");
        EXPECT_EQ(toolkit().gridGetText(Grid::Notebooks, 2, 0), "");
        EXPECT_EQ(toolkit().gridGetText(Grid::Notebooks, 2, 1), "");
        EXPECT_NE(toolkit().gridGetText(Grid::Notes, 0, 0), "");
        EXPECT_EQ(toolkit().gridGetText(Grid::Notes, 1, 0), "");
        EXPECT_EQ(state().currentNotebookId(), "");
        EXPECT_EQ(state().notebookSelectedRow(), 0);
    }
    // A sign-out address seen while nobody is signed in saves nothing.
    events.clear();
    navigate("/sign_out");
    navigate("/");
    EXPECT_EQ(events, std::vector<std::string>{"forget"});
}

TEST_F(SessionTest, QqCallbackIsLoadedAgainOnceAndHomeSignsIn) {
    toolkit().setSignInCookie(realCookie());
    const std::string callback = base() + "/users/auth/qq_connect/callback?code=abc";
    navigate("/users/auth/qq_connect/callback?code=abc");
    navigate("/users/auth/qq_connect/callback?code=second");
    EXPECT_EQ(toolkit().signInAddressWrites(), std::vector<std::string>{callback});
    EXPECT_TRUE(state().signInPending());
    navigate("/");
    EXPECT_TRUE(state().signedIn());
    EXPECT_EQ(m_harness->navScripts(), signedInScripts());
    EXPECT_EQ(toolkit().signInAddressWrites(),
              (std::vector<std::string>{callback, base() + "/", base() + "/"}));
}

TEST_F(SessionTest, SignOutDuringTheTakeoverWaitAbandonsIt) {
    toolkit().setSignInCookie(realCookie());
    state().setSignOutPending(true);
    toolkit().setDelayHook([this](int milliseconds) {
        if (milliseconds == 1000) {
            toolkit().navigateSignIn(base() + "/");  // rule 6
        }
    });
    clickTab(kDocumentsPage);
    EXPECT_FALSE(state().signedIn());
    EXPECT_TRUE(state().sessionCookie().empty());
    EXPECT_FALSE(toolkit().disabled(Control::Tabs));
    EXPECT_TRUE(m_loaderStarts.empty());
    EXPECT_EQ(homeRequests(), 0);
    EXPECT_EQ(m_harness->navScripts(),
              (std::vector<std::string>{gbk("msg('正在登陆...')"), gbk("msg('成功退出！')"),
                                        "setImg('')", gbk("setName('等待登陆')")}));
}

}  // namespace
}  // namespace nivra

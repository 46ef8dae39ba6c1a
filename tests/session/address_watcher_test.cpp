/*
 * Checks watchAddress, which turns the flags so far and the address just shown into new flags and
 * a list of actions. It keeps nothing between calls, so the caller must carry the returned flags
 * into the next call. The table tries single addresses from chosen flags, another test repeats the
 * watched paths on a foreign host, and the last one chains the calls through a whole series of
 * addresses. Addresses are matched exactly, apart from the code that follows the QQ callback
 * prefix.
 */
#include "session/address_watcher.h"

#include <gtest/gtest.h>

#include <string>

namespace nivra {
namespace {

using A = WatcherAction;
// Has no slash at the end, because the paths appended to it bring their own.
constexpr std::string_view kBase = "http://127.0.0.1:8080";

struct Case {
    const char* name;
    WatcherFlags before;
    std::string path;  // appended to the base address
    WatcherFlags after;
    std::vector<A> actions;
};

// Flags are {startupHomePending, signInPending, signOutPending}.
const Case kCases[] = {
    {"rule 1: first home address",
     {true, false, false},
     "/",
     {false, false, false},
     {A::SelectDocumentsPage}},
    {"rule 1 clears signInPending so rule 4 stays quiet",
     {true, true, false},
     "/",
     {false, false, false},
     {A::SelectDocumentsPage}},
    {"rule 2: form submitted", {false, false, false}, "/sessions", {false, true, false}, {}},
    {"rule 2 again while pending", {false, true, false}, "/sessions", {false, true, false}, {}},
    {"rule 3: QQ callback",
     {false, false, false},
     "/users/auth/qq_connect/callback?code=AB12",
     {false, true, false},
     {A::ReloadAddress}},
    {"rule 3: bare QQ prefix",
     {false, false, false},
     "/users/auth/qq_connect/callback?code=",
     {false, true, false},
     {A::ReloadAddress}},
    {"second QQ callback before home",
     {false, true, false},
     "/users/auth/qq_connect/callback?code=AB12",
     {false, true, false},
     {}},
    {"rule 4: home after sign-in",
     {false, true, false},
     "/",
     {false, false, false},
     {A::NavigateHome, A::SelectDocumentsPage}},
    {"rule 5: sign-out seen", {false, false, false}, "/sign_out", {false, false, true}, {}},
    {"rule 6: home after sign-out",
     {false, false, true},
     "/",
     {false, false, false},
     {A::EndSession, A::NavigateHome, A::ShowSignedOut}},
    {"rules 4 and 6 on one home address",
     {false, true, true},
     "/",
     {false, false, false},
     {A::NavigateHome, A::SelectDocumentsPage, A::EndSession, A::NavigateHome, A::ShowSignedOut}},
    {"rules 1 and 6 on one home address",
     {true, false, true},
     "/",
     {false, false, false},
     {A::SelectDocumentsPage, A::EndSession, A::NavigateHome, A::ShowSignedOut}},
    {"home with no flag set", {false, false, false}, "/", {false, false, false}, {}},
    {"other address", {true, true, true}, "/p/123", {true, true, true}, {}},
    {"case differs", {true, false, false}, "/SESSIONS", {true, false, false}, {}},
    {"home with a query", {true, false, false}, "/?x=1", {true, false, false}, {}},
    {"sign_out with a query", {false, false, false}, "/sign_out?x", {false, false, false}, {}},
};

// One address can set off several rules, so the actions are compared as an ordered list: with
// signInPending and signOutPending both set, "/" gives the two actions of rule 4 and then the
// three of rule 6. A QQ callback asks for a reload only while signInPending is unset; otherwise
// the reloaded address would ask for the next reload without end.
TEST(AddressWatcher, AppliesTheRulesInOrder) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto out = watchAddress(c.before, std::string(kBase) + c.path, kBase);
        EXPECT_EQ(out.flags.startupHomePending, c.after.startupHomePending);
        EXPECT_EQ(out.flags.signInPending, c.after.signInPending);
        EXPECT_EQ(out.flags.signOutPending, c.after.signOutPending);
        EXPECT_EQ(out.actions, c.actions);
    }
}

// Only the port differs from kBase, which is enough to make it another host. startupHomePending is
// set on purpose: on kBase the path "/" would then clear it and select the documents page.
TEST(AddressWatcher, IgnoresTheSamePathsOnAnotherHost) {
    for (const char* path :
         {"/", "/sessions", "/sign_out", "/users/auth/qq_connect/callback?code=1"}) {
        SCOPED_TRACE(path);
        const auto out =
            watchAddress({true, false, false}, std::string("http://127.0.0.1:9999") + path, kBase);
        EXPECT_TRUE(out.actions.empty());
        EXPECT_EQ(out.flags, (WatcherFlags{true, false, false}));
    }
}

// A whole sign-in, sign-out and sign-in again through the service's form, as the control
// reports it; each home address it is sent to comes back through the watcher.
TEST(AddressWatcher, SignInSignOutAndSignInAgain) {
    // The first "/sessions" sets signInPending, but the "/" after it falls under rule 1, which
    // clears both flags and gives SelectDocumentsPage alone. In the second round
    // startupHomePending is already false, so rule 4 applies and NavigateHome comes first. The
    // repeated "/" entries find no flag set and add nothing, which is what keeps NavigateHome from
    // looping.
    WatcherFlags flags{true, false, false};
    std::vector<A> all;
    for (const char* path : {"/sign_in", "/sessions", "/", "/", "/sign_out", "/", "/", "/sign_in",
                             "/sessions", "/", "/"}) {
        auto out = watchAddress(flags, std::string(kBase) + path, kBase);
        flags = out.flags;
        all.insert(all.end(), out.actions.begin(), out.actions.end());
    }
    EXPECT_EQ(flags, (WatcherFlags{false, false, false}));
    EXPECT_EQ(all, (std::vector<A>{A::SelectDocumentsPage,  // first sign-in
                                   A::EndSession, A::NavigateHome, A::ShowSignedOut,  // sign-out
                                   A::NavigateHome, A::SelectDocumentsPage}));        // sign-in
}

}  // namespace
}  // namespace nivra

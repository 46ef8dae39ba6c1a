#pragma once

// Sign-in and sign-out tracking: the watcher of the sign-in view's addresses and the session
// takeover of the page-changed handler.
//
// The user signs in on the service's own pages in the sign-in view. The watcher recognises a
// sign-in or sign-out by the addresses the view navigates to; the takeover then adopts the
// view's cookie text as the session of the service client. A takeover counts only once the
// service names the signed-in user: the sign-in pages carry cookies of their own before
// anyone signs in, and such a cookie must not pass for a session.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "service_client/service_client.h"
#include "session/signed_out_marker.h"

namespace nivra {

struct AppContext;
struct MainWindowEvents;

// What the other modules do at a sign-out; either may be empty.
struct SignOutHooks {
    // When the sign-out address is seen, before the service ends the session: saves the open
    // note; true when nothing is left unsaved.
    std::function<bool()> saveOpenNote;
    // Once signed out: clears the previous account's lists, note and counters from the window
    // (`saved`: what saveOpenNote gave; the editor keeps an unsaved text). Also when, after
    // the session ended, another account signs in (before its lists load), with `saved` false:
    // the open note's last save was the one the ended session refused.
    std::function<void(bool saved)> forgetAccount;
};

class SessionHandlers : public std::enable_shared_from_this<SessionHandlers> {
public:
    // `baseAddress` is the service's scheme and host without a trailing slash;
    // `startNotebookLoader` starts loading the notebook grid (on a worker thread).
    // `previewUpdate` refreshes the preview when the editor page is selected. The context must
    // outlive the object and every thread it starts.
    static std::shared_ptr<SessionHandlers> create(AppContext& context, std::string baseAddress,
                                                   std::function<void()> startNotebookLoader,
                                                   std::function<void()> previewUpdate,
                                                   SignOutHooks signOut = {});

    // Before-navigation event of the sign-in view (UI thread).
    void beforeNavigation(const std::string& address);
    // Page-changed event of the tab control (UI thread).
    void pageChanged();
    // The service no longer accepts the session (UI thread): nobody counts as signed in any
    // more and the sign-in page is shown, so the writer can sign in again.
    void sessionEnded();
    // Runs on the UI thread after each confirmed sign-in, with the account as the service
    // named it, after the notebook loader started.
    void setAfterSignIn(std::function<void(const SignedInUser& account)> hook) {
        m_afterSignIn = std::move(hook);
    }
    // Kept from now on: written at each sign-out, removed at each confirmed sign-in.
    void setSignedOutMarker(SignedOutMarker marker) { m_signedOutMarker = std::move(marker); }

private:
    SessionHandlers(AppContext& context, std::string baseAddress,
                    std::function<void()> startNotebookLoader, std::function<void()> previewUpdate,
                    SignOutHooks signOut);
    void endSession();

    void takeOver();
    void finishTakeover(std::uint64_t attempt, const std::optional<SignedInUser>& user);
    void failTakeover();
    std::string homeAddress() const { return m_baseAddress + "/"; }

    AppContext& m_context;
    const std::string m_baseAddress;
    std::function<void()> m_startNotebookLoader;
    std::function<void()> m_previewUpdate;
    SignOutHooks m_signOut;
    bool m_savedBeforeSignOut = true;
    std::function<void(const SignedInUser&)> m_afterSignIn;
    std::optional<SignedOutMarker> m_signedOutMarker;
    // The account of the last confirmed sign-in, until a sign-out ("" for none): a session
    // that ended keeps it, so that the next sign-in tells the same writer from another.
    std::string m_accountId;
    // Counts takeovers and sign-outs (UI thread only), so the answer of an older takeover is
    // dropped.
    std::uint64_t m_attempt = 0;
    bool m_sessionEnded = false;  // since sessionEnded, until the next confirmed sign-in
};

// Fills the before-navigation event and the page-changed event (after any page-changed handler
// already set). The preview refresh runs whatever handler events.editorUpdated holds at that
// time. `baseAddress` defaults to the service address of the build (serviceBase()).
std::shared_ptr<SessionHandlers> installSessionHandlers(AppContext& context,
                                                        MainWindowEvents& events,
                                                        std::function<void()> startNotebookLoader,
                                                        std::string baseAddress = {},
                                                        SignOutHooks signOut = {});

}  // namespace nivra

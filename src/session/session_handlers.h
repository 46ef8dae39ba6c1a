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
#include <string>

namespace nivra {

struct AppContext;
struct MainWindowEvents;

// What the other modules do at a sign-out; either may be empty.
struct SignOutHooks {
    // When the sign-out address is seen, before the service ends the session: saves the open
    // note; true when nothing is left unsaved.
    std::function<bool()> saveOpenNote;
    // Once signed out: clears the previous account's lists, note and counters from the window
    // (`saved`: what saveOpenNote gave; the editor keeps an unsaved text).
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

private:
    SessionHandlers(AppContext& context, std::string baseAddress,
                    std::function<void()> startNotebookLoader, std::function<void()> previewUpdate,
                    SignOutHooks signOut);
    void endSession();

    void takeOver();
    void finishTakeover(std::uint64_t attempt, const std::string& avatar,
                        const std::string& nickname);
    void failTakeover();
    std::string homeAddress() const { return m_baseAddress + "/"; }

    AppContext& m_context;
    const std::string m_baseAddress;
    std::function<void()> m_startNotebookLoader;
    std::function<void()> m_previewUpdate;
    SignOutHooks m_signOut;
    bool m_savedBeforeSignOut = true;
    // Counts takeovers and sign-outs (UI thread only), so the answer of an older takeover is
    // dropped.
    std::uint64_t m_attempt = 0;
};

// Fills the before-navigation event and the page-changed event (after any page-changed handler
// already set). The preview refresh runs whatever handler events.editorUpdated holds at that
// time. `baseAddress` defaults to the service address of the build (serviceBase()).
void installSessionHandlers(AppContext& context, MainWindowEvents& events,
                            std::function<void()> startNotebookLoader,
                            std::string baseAddress = {}, SignOutHooks signOut = {});

}  // namespace nivra

#include "session/session_handlers.h"

#include <utility>

#include "app/app_context.h"
#include "app/app_state.h"
#include "app/app_texts.h"
#include "app/main_window_events.h"
#include "app/page_bridge.h"
#include "app/toolkit.h"
#include "service_client/addresses.h"
#include "service_client/service_client.h"
#include "session/address_watcher.h"
#include "session/session_texts.h"

namespace nivra {

std::shared_ptr<SessionHandlers> SessionHandlers::create(AppContext& context,
                                                         std::string baseAddress,
                                                         std::function<void()> startNotebookLoader,
                                                         std::function<void()> previewUpdate,
                                                         SignOutHooks signOut) {
    return std::shared_ptr<SessionHandlers>(
        new SessionHandlers(context, std::move(baseAddress), std::move(startNotebookLoader),
                            std::move(previewUpdate), std::move(signOut)));
}

SessionHandlers::SessionHandlers(AppContext& context, std::string baseAddress,
                                 std::function<void()> startNotebookLoader,
                                 std::function<void()> previewUpdate, SignOutHooks signOut)
    : m_context(context),
      m_baseAddress(std::move(baseAddress)),
      m_startNotebookLoader(std::move(startNotebookLoader)),
      m_previewUpdate(std::move(previewUpdate)),
      m_signOut(std::move(signOut)) {}

void SessionHandlers::beforeNavigation(const std::string& address) {
    AppState& state = m_context.state;
    Toolkit& toolkit = m_context.toolkit;
    bool signOutStarted = false;
    bool wasSignedIn = false;
    const WatcherOutcome outcome = state.update([&](AppFields& fields) {
        WatcherOutcome out =
            watchAddress({fields.startupHomePending, fields.signInPending, fields.signOutPending},
                         address, m_baseAddress);
        signOutStarted = !fields.signOutPending && out.flags.signOutPending;
        wasSignedIn = !fields.sessionCookie.empty();
        fields.startupHomePending = out.flags.startupHomePending;
        fields.signInPending = out.flags.signInPending;
        fields.signOutPending = out.flags.signOutPending;
        return out;
    });
    // The navigation to the sign-out address waits for this: the open note is saved while the
    // session still holds.
    if (signOutStarted) {
        m_savedBeforeSignOut = !wasSignedIn || !m_signOut.saveOpenNote || m_signOut.saveOpenNote();
    }
    for (const WatcherAction action : outcome.actions) {
        switch (action) {
            case WatcherAction::SelectDocumentsPage:
                toolkit.setCurrentPage(kDocumentsPage);
                break;
            case WatcherAction::ReloadAddress:
                toolkit.setSignInAddress(address);
                break;
            case WatcherAction::NavigateHome:
                toolkit.setSignInAddress(homeAddress());
                break;
            case WatcherAction::EndSession:
                endSession();
                break;
            case WatcherAction::ShowSignedOut:
                showStatus(m_context, texts::kSignedOut);
                showAvatar(m_context, "");
                showName(m_context, app_texts::kNobodySignedIn);
                break;
        }
    }
}

// Nothing of the account stays: not its cookies (the client's, the sign-in view's, on disk),
// nor its lists, note and counters in the window. Requests still under way for it change
// nothing when they end.
void SessionHandlers::endSession() {
    ++m_attempt;
    m_context.state.update([](AppFields& fields) {
        fields.signedIn = false;
        fields.sessionCookie.clear();
    });
    m_context.service.setCookie("");
    m_accountId.clear();
    // On disk before the engine is told: it forgets the cookies some time later.
    if (m_signedOutMarker) {
        m_signedOutMarker->write();
    }
    m_context.toolkit.forgetSignIn();
    if (m_signOut.forgetAccount) {
        m_signOut.forgetAccount(m_savedBeforeSignOut);
    }
    m_savedBeforeSignOut = true;
}

void SessionHandlers::pageChanged() {
    // The sign-in page shown because the session ended still carries the ended session's
    // cookies: the takeover waits until the writer leaves it, signed in again.
    const bool awaitingSignIn = m_sessionEnded && m_context.toolkit.currentPage() == kSignInPage;
    if (m_context.state.sessionCookie().empty() && !awaitingSignIn) {
        takeOver();
    }
    if (m_context.toolkit.currentPage() == kEditorPage && m_previewUpdate) {
        m_previewUpdate();
    }
}

void SessionHandlers::takeOver() {
    Toolkit& toolkit = m_context.toolkit;
    showStatus(m_context, texts::kSigningIn);
    const std::string cookie = toolkit.signInCookie();
    if (cookie.empty()) {
        failTakeover();
        return;
    }
    // Set at once, so that page changes during the wait below do not start a second takeover.
    m_context.state.setSessionCookie(cookie);
    m_context.service.setCookie(cookie);
    const std::uint64_t attempt = ++m_attempt;
    // A nested event loop: the window stays responsive during the wait. Re-entry is safe: the
    // cookie is taken above (no second takeover starts), and a sign-out meanwhile moves
    // m_attempt on, which the check below sees.
    toolkit.delayProcessingEvents(1000);
    if (attempt != m_attempt) {
        toolkit.setDisabled(Control::Tabs, false);  // signed out during the wait
        return;
    }
    // The service names the user from a worker; the window stays responsive meanwhile.
    toolkit.beginBusy();
    toolkit.startThread([self = shared_from_this(), attempt] {
        std::optional<SignedInUser> user = self->m_context.service.fetchSignedInUser();
        self->m_context.toolkit.postToUiThread([self, attempt, user = std::move(user)] {
            self->m_context.toolkit.endBusy();
            self->finishTakeover(attempt, user);
        });
    });
}

void SessionHandlers::finishTakeover(std::uint64_t attempt,
                                     const std::optional<SignedInUser>& user) {
    if (attempt != m_attempt) {
        m_context.toolkit.setDisabled(Control::Tabs, false);  // a sign-out came first
        return;
    }
    if (!user) {
        failTakeover();
        return;
    }
    if (m_signedOutMarker) {
        m_signedOutMarker->remove();
    }
    // Another account after an ended session: the previous one's lists and note go as at a
    // sign-out, before the new account's lists load.
    if (!m_accountId.empty() && user->id != m_accountId && m_signOut.forgetAccount) {
        m_signOut.forgetAccount(/*saved=*/false);
    }
    m_accountId = user->id;
    m_startNotebookLoader();
    showAvatar(m_context, user->avatarAddress);
    showName(m_context, user->nickname);
    showStatus(m_context, texts::kSignedIn);
    m_context.toolkit.setSignInAddress(homeAddress());
    m_context.state.setSignedIn(true);
    m_context.toolkit.setDisabled(Control::Tabs, false);
    m_sessionEnded = false;
    if (m_afterSignIn) {
        m_afterSignIn(*user);
    }
}

void SessionHandlers::sessionEnded() {
    m_sessionEnded = true;
    ++m_attempt;  // an answer of a takeover under way is for the ended session
    m_context.state.update([](AppFields& fields) {
        fields.signedIn = false;
        fields.sessionCookie.clear();
        fields.signInPending = false;
    });
    m_context.toolkit.setDisabled(Control::Tabs, false);
    m_context.toolkit.setSignInAddress(m_baseAddress + "/sign_in");
    m_context.toolkit.setCurrentPage(kSignInPage);
}

// Leaves nobody signed in; the next page change tries again.
void SessionHandlers::failTakeover() {
    m_context.state.update([](AppFields& fields) {
        fields.sessionCookie.clear();
        fields.signedIn = false;
    });
    m_context.toolkit.setDisabled(Control::Tabs, false);
    showStatus(m_context, texts::kSignInFailed);
}

std::shared_ptr<SessionHandlers> installSessionHandlers(AppContext& context,
                                                        MainWindowEvents& events,
                                                        std::function<void()> startNotebookLoader,
                                                        std::string baseAddress,
                                                        SignOutHooks signOut) {
    if (baseAddress.empty()) {
        baseAddress = serviceBase();
    }
    auto session = SessionHandlers::create(
        context, std::move(baseAddress), std::move(startNotebookLoader),
        [&events] { deliver(events.editorUpdated); }, std::move(signOut));
    events.signInBeforeNavigation = [session](int, const std::string& address) {
        session->beforeNavigation(address);
    };
    events.pageChanged = [session, previous = events.pageChanged] {
        deliver(previous);
        session->pageChanged();
    };
    return session;
}

}  // namespace nivra

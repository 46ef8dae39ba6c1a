/*
 * Keeps one profile alive by counting claims, and filters its cookies by the origin of the
 * requesting page. The views and the filter meet in one locked map keyed by view, so a view holds
 * at most one refusal. After the last release has deleted the profile, the next claim builds a new
 * one with filter and picture scheme installed again.
 */
#include "qt_engine/shared_profile.h"

#include <QPointer>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <map>
#include <memory>
#include <mutex>

#include "qt_engine/picture_scheme.h"

namespace nivra::qt_engine {
namespace {

// Origins with cookies off, by the view that turned them off; the filter reads them on the
// engine's network thread.
struct RefusedOrigins {
    std::mutex lock;
    std::map<const void*, QString> byView;

    bool refuses(const QString& origin) {
        std::lock_guard<std::mutex> guard(lock);
        // Two views on one origin have an entry each, so the origin stays refused until both are
        // gone.
        for (const auto& [view, refused] : byView) {
            if (refused == origin) {
                return true;
            }
        }
        return false;
    }
};

struct Shared {
    QPointer<QWebEngineProfile> profile;
    int claims = 0;
    // The cookie filter holds a reference of its own, so the map lives as long as either side
    // needs it.
    std::shared_ptr<RefusedOrigins> refused = std::make_shared<RefusedOrigins>();
};

Shared& shared() {
    static Shared state;
    return state;
}

}  // namespace

QString originOf(const QUrl& url) {
    return url
        .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                  QUrl::RemoveUserInfo)
        .toString(QUrl::FullyEncoded);
}

QWebEngineProfile* claimSharedProfile() {
    Shared& state = shared();
    if (!state.profile) {
        // No storage name: off the record, nothing kept on disk.
        state.profile = new QWebEngineProfile();
        state.profile->cookieStore()->setCookieFilter(
            [refused = state.refused](const QWebEngineCookieStore::FilterRequest& request) {
                return !refused->refuses(originOf(request.firstPartyUrl));
            });
        installPictureScheme(state.profile);
    }
    ++state.claims;
    return state.profile;
}

void releaseSharedProfile() {
    Shared& state = shared();
    if (state.claims > 0 && --state.claims == 0) {
        // Deleting clears the QPointer, which is how the next claim knows to build a profile.
        delete state.profile.data();
    }
}

void refuseCookiesFor(const void* view, const QString& origin) {
    RefusedOrigins& refused = *shared().refused;
    std::lock_guard<std::mutex> guard(refused.lock);
    if (origin.isEmpty()) {
        refused.byView.erase(view);
    } else {
        refused.byView[view] = origin;
    }
}

}  // namespace nivra::qt_engine

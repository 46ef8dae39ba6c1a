#include "gui/sign_in_view.h"

#include <QDateTime>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <algorithm>

namespace nivra {

namespace {

bool sameCookie(const QNetworkCookie& a, const QNetworkCookie& b) {
    return a.name() == b.name() && a.domain() == b.domain() && a.path() == b.path();
}

bool domainMatches(const QString& cookieDomain, const QString& host) {
    if (cookieDomain.isEmpty()) {
        return false;
    }
    if (cookieDomain.startsWith(QLatin1Char('.'))) {
        const QString bare = cookieDomain.mid(1);
        return host.compare(bare, Qt::CaseInsensitive) == 0 ||
               host.endsWith(cookieDomain, Qt::CaseInsensitive);
    }
    return host.compare(cookieDomain, Qt::CaseInsensitive) == 0;  // host-only cookie
}

bool pathMatches(const QString& cookiePath, const QString& requestPath) {
    const QString path = requestPath.isEmpty() ? QStringLiteral("/") : requestPath;
    const QString prefix = cookiePath.isEmpty() ? QStringLiteral("/") : cookiePath;
    if (path == prefix) {
        return true;
    }
    if (!path.startsWith(prefix)) {
        return false;
    }
    return prefix.endsWith(QLatin1Char('/')) || path.at(prefix.size()) == QLatin1Char('/');
}

}  // namespace

void CookieJar::add(const QNetworkCookie& cookie) {
    remove(cookie);
    m_cookies.append(cookie);
}

void CookieJar::remove(const QNetworkCookie& cookie) {
    m_cookies.removeIf([&](const QNetworkCookie& kept) { return sameCookie(kept, cookie); });
}

QString CookieJar::cookieTextFor(const QUrl& url) const {
    const QString host = url.host();
    const bool secure = url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QNetworkCookie> matching;
    for (const QNetworkCookie& cookie : m_cookies) {
        if (!domainMatches(cookie.domain(), host) || !pathMatches(cookie.path(), url.path())) {
            continue;
        }
        if (cookie.isSecure() && !secure) {
            continue;
        }
        if (!cookie.isSessionCookie() && cookie.expirationDate().toUTC() <= now) {
            continue;
        }
        matching.append(cookie);
    }
    std::stable_sort(matching.begin(), matching.end(),
                     [](const QNetworkCookie& a, const QNetworkCookie& b) {
                         return a.path().size() > b.path().size();
                     });
    QStringList items;
    for (const QNetworkCookie& cookie : matching) {
        items.append(QString::fromLatin1(cookie.name()) + QLatin1Char('=') +
                     QString::fromLatin1(cookie.value()));
    }
    return items.join(QStringLiteral("; "));
}

SignInPage::SignInPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {}

bool SignInPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (isMainFrame && beforeNavigation) {
        int kind = 5;
        switch (type) {
            case NavigationTypeLinkClicked:
                kind = 0;
                break;
            case NavigationTypeFormSubmitted:
                kind = 1;
                break;
            case NavigationTypeBackForward:
                kind = 2;
                break;
            case NavigationTypeReload:
                kind = 3;
                break;
            default:
                break;
        }
        beforeNavigation(kind, url);
    }
    return true;  // the program never refuses a navigation of the sign-in view
}

SignInView::SignInView(const QString& userAgent, QWidget* parent)
    : QWebEngineView(parent), m_profile(new QWebEngineProfile(this)) {
    // A profile without a storage name is off the record: cookies live in memory only.
    m_profile->setHttpUserAgent(userAgent);
    QWebEngineCookieStore* store = m_profile->cookieStore();
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, this,
                     [this](const QNetworkCookie& cookie) { m_cookies.add(cookie); });
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, this,
                     [this](const QNetworkCookie& cookie) { m_cookies.remove(cookie); });
    m_page = new SignInPage(m_profile, this);
    setPage(m_page);
}

SignInView::~SignInView() {
    // The page must go before its profile (the view lets go of a page that is deleted).
    delete m_page;
    m_page = nullptr;
}

QString SignInView::cookieText() const {
    return m_cookies.cookieTextFor(url());
}

}  // namespace nivra

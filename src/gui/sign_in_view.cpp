#include "gui/sign_in_view.h"

#include "gui/sign_in_profile.h"

#include <QDateTime>
#include <QShowEvent>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <algorithm>

#include "diag/startup_trace.h"

namespace nivra {

QString SignInCookieJar::cookieTextFor(const QUrl& url) const {
    QStringList items;
    for (const QNetworkCookie& cookie : cookiesForUrl(url)) {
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

namespace {

QWebEngineProfile* makeProfile(const QString& folder, QObject* parent) {
    if (folder.isEmpty()) {
        return new QWebEngineProfile(parent);  // no storage name: off the record
    }
    auto* profile = new QWebEngineProfile(QStringLiteral("sign-in"), parent);
    profile->setPersistentStoragePath(folder);
    profile->setCachePath(folder + QStringLiteral("/cache"));
    // Cookies the service gives an expiry (its "remember me") are kept; session cookies end
    // with the run, as in a browser.
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    return profile;
}

}  // namespace

SignInView::SignInView(const QString& userAgent, const QString& profileFolder, QWidget* parent)
    : QWebEngineView(parent) {
    // The store never reports the cookies it reads from disk (its loadAllCookies delivers
    // nothing), so the remembered ones are read before the engine opens the profile.
    for (const QNetworkCookie& cookie : rememberedCookies(profileFolder, &m_rememberProblem)) {
        m_cookies.insertCookie(cookie);
    }
    m_profile = makeProfile(profileFolder, this);
    m_profile->setHttpUserAgent(userAgent);
    QWebEngineCookieStore* store = m_profile->cookieStore();
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, this,
                     [this](const QNetworkCookie& cookie) { m_cookies.insertCookie(cookie); });
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, this,
                     [this](const QNetworkCookie& cookie) { m_cookies.deleteCookie(cookie); });
    m_page = new SignInPage(m_profile, this);
    setPage(m_page);
    // The first web view made: the web engine starts here.
    diag::startupMark("sign-in-view-made");
    if (diag::startupTraceEnabled()) {
        QObject::connect(m_page, &QWebEnginePage::loadFinished, this,
                         [](bool) { diag::startupMark("page-loaded:sign-in-view"); });
    }
}

bool SignInView::remembers() const {
    return !m_profile->isOffTheRecord();
}

void SignInView::forgetSession() {
    m_profile->cookieStore()->deleteAllCookies();
    m_profile->clearHttpCache();
    m_profile->clearAllVisitedLinks();
    // Qt has no call for a site's stored data; a page that runs clears what its own origin
    // keeps. The folders on disk go at the next start (see SignedOutMarker).
    if (m_page->lifecycleState() == QWebEnginePage::LifecycleState::Active) {
        m_page->runJavaScript(
            QStringLiteral("try { localStorage.clear(); sessionStorage.clear(); } catch (e) {}"));
    }
    m_cookies.clear();
}

SignInView::~SignInView() {
    // The page must go before its profile (the view lets go of a page that is deleted).
    delete m_page;
    m_page = nullptr;
}

void SignInView::goTo(const QUrl& address) {
    if (isVisible()) {
        loadNow(address);
        return;
    }
    m_waitingAddress = address;
    // Discarding ends the page's document and lets its renderer process go; the page keeps its
    // address and history, and the profile its cookies.
    if (m_page->lifecycleState() != QWebEnginePage::LifecycleState::Discarded) {
        m_page->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
    }
}

QUrl SignInView::address() const {
    return m_waitingAddress.isValid() ? m_waitingAddress : url();
}

void SignInView::showEvent(QShowEvent* event) {
    QWebEngineView::showEvent(event);
    // Shown, the discarded page is active again and would restore its old address, perhaps from
    // the cache: the service's page is asked for afresh.
    if (m_waitingAddress.isValid()) {
        loadNow(m_waitingAddress);
    }
}

void SignInView::loadNow(QUrl address) {
    m_waitingAddress.clear();
    m_page->load(address);
}

QString SignInView::cookieText() const {
    return m_cookies.cookieTextFor(address());
}

}  // namespace nivra

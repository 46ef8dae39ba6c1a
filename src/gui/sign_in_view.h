#pragma once

// wke: the sign-in web view. A profile kept on disk (see sign_in_profile.h), so that a session
// the service remembers survives the end of the program; an address property, a
// before-navigation event for every main-frame navigation, and the cookie text of the page
// shown: the profile's cookie store (HttpOnly cookies included) mirrored into a
// QNetworkCookieJar, which matches them to the page's address.

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>
#include <string>

class QWebEngineProfile;

namespace nivra {

// Qt's cookie jar, emptied at once on sign-out (the store reports its removals later).
class SignInCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    void clear() { setAllCookies({}); }
    // "name=value; name=value" of the cookies a request to `url` would carry, as the jar
    // chooses them (domain, path, secure, expiry; longer paths first).
    QString cookieTextFor(const QUrl& url) const;
};

class SignInPage : public QWebEnginePage {
public:
    SignInPage(QWebEngineProfile* profile, QObject* parent);

    // Navigation kind (0 link, 1 form, 2 back/forward, 3 reload, 5 other) and target address.
    std::function<void(int kind, const QUrl& url)> beforeNavigation;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
};

class SignInView : public QWebEngineView {
public:
    // `profileFolder` "": an off-the-record profile, nothing kept between runs.
    SignInView(const QString& userAgent, const QString& profileFolder, QWidget* parent);
    ~SignInView() override;

    SignInPage* signInPage() const { return m_page; }
    // The program's own change of address. While the view is not shown (another page of the
    // window is), it does not load the service's page, which would run unseen (its scripts,
    // timers and pictures) for as long as the writer stays away: it discards the page it holds
    // and loads the address when it is shown again. The profile, with the cookies, stays.
    void goTo(const QUrl& address);
    // The address of the page shown, or of the page the view will show once it is shown.
    QUrl address() const;
    // The cookie text a request to address() carries.
    QString cookieText() const;
    bool remembers() const;
    // Why the session remembered from an earlier run could not be read; "" when it could be or
    // there was none. The view then starts signed out.
    const QString& rememberProblem() const { return m_rememberProblem; }
    // Sign-out: every cookie goes, from memory and from the profile on disk, with the cache and
    // what the service's page keeps in its storage (the engine does it in its own time).
    void forgetSession();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Loads the address now, ending a wait (by value: it may be the waiting address itself).
    void loadNow(QUrl address);

    SignInCookieJar m_cookies;
    QUrl m_waitingAddress;  // valid while the page is discarded
    QString m_rememberProblem;
    QWebEngineProfile* m_profile = nullptr;
    SignInPage* m_page = nullptr;
};

}  // namespace nivra

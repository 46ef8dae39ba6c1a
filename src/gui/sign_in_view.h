#pragma once

// wke: the sign-in web view. An off-the-record profile (nothing is kept between runs: the user
// signs in at each start), an address property, a before-navigation event for every main-frame
// navigation, and the cookie text of the page shown, collected from the profile's cookie store
// (HttpOnly cookies included) and matched to the page's address as a cookie jar matches them.

#include <QList>
#include <QNetworkCookie>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>
#include <string>

class QWebEngineProfile;

namespace nivra {

// The cookies a profile holds, kept up to date from its cookie store.
class CookieJar {
public:
    void add(const QNetworkCookie& cookie);
    void remove(const QNetworkCookie& cookie);
    // "name=value; name=value" of the cookies a request to `url` would carry: domain and path
    // match, secure ones only over https, expired ones left out; longer paths first.
    QString cookieTextFor(const QUrl& url) const;

private:
    QList<QNetworkCookie> m_cookies;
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
    SignInView(const QString& userAgent, QWidget* parent);
    ~SignInView() override;

    SignInPage* signInPage() const { return m_page; }
    QString cookieText() const;

private:
    QWebEngineProfile* m_profile;
    SignInPage* m_page;
    CookieJar m_cookies;
};

}  // namespace nivra

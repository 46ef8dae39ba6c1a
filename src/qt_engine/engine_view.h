#pragma once

// One view of the web engine on Qt WebEngine: a QWebEnginePage with its QWebEngineView, in the
// profile all views share, which keeps nothing on disk (shared_profile.h). The engine functions
// (engine_functions.cpp) are thin wrappers around these objects.
//
// Threads: UI thread only (the thread of the QApplication).

#include <QImage>
#include <QNetworkCookieJar>
#include <QPointer>
#include <QWebEnginePage>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "browser/engine_types.h"

class QWebEngineProfile;
class QWebEngineView;
class QWebEngineNewWindowRequest;
class QWebEngineDownloadRequest;

namespace nivra::qt_engine {

class EngineView;
class PageRequests;

// The cookies of a view's profile, as its cookie store reports them (HttpOnly ones included),
// matched to an address the way a cookie jar matches them.
class CookieList : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::allCookies;
    using QNetworkCookieJar::setAllCookies;
};

class EnginePage : public QWebEnginePage {
public:
    EnginePage(QWebEngineProfile* profile, EngineView* owner);
    void detach() { m_owner = nullptr; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& message,
                          const QString& defaultValue, QString* result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int lineNumber, const QString& sourceId) override;

private:
    EngineView* m_owner;
};

// Engine strings: the text of one wkeString.
struct EngineString {
    std::u16string text;
};

class EngineView : public QObject {
public:
    EngineView();
    ~EngineView() override;

    wkeWebView handle() { return reinterpret_cast<wkeWebView>(this); }
    // The live view of a handle; null for null, destroyed or foreign handles.
    static EngineView* from(wkeWebView handle);
    // Ends the view and deletes its Qt objects; when called from inside one of the view's own
    // callbacks or waits, they go once the event loop has left it.
    void destroy();

    // --- Host and size ---
    void setHost(WindowHandle host);
    WindowHandle host() const { return m_host; }
    void resize(int width, int height);
    int width() const { return m_width; }
    int height() const { return m_height; }
    QSize contentSize() const;
    void setTransparent(bool transparent);
    // The view's current pixels, valid until the next call.
    DeviceContext viewDC();
    // Paints the view at its size into `bits` (32-bit BGRA rows, `pitch` bytes apart, 0 for
    // width * 4).
    void paint(void* bits, int pitch);
    QWidget* inputTarget() const;
    QWebEngineView* widget() const { return m_widget.data(); }
    EnginePage* page() const { return m_page; }
    QWebEngineProfile* profile() const { return m_profile; }

    // --- Loading and script ---
    void load(const QUrl& url);
    void loadHtml(const QString& html, const QUrl& baseUrl);
    void post(const QUrl& url, const QByteArray& body);
    void stop();
    // Runs the script in the page; one run while a load is under way waits for its end.
    void runScript(const QString& script);
    // Runs the script as runScript does and hands its value to `answer` once it ran.
    void runScriptForAnswer(const QString& script, std::function<void(const QVariant&)> answer);
    bool isLoading() const { return m_loading; }
    bool loadSucceeded() const { return m_finishedOnce && !m_loading && m_lastLoadOk; }
    bool loadFailed() const { return m_finishedOnce && !m_loading && !m_lastLoadOk; }
    bool loadCompleted() const { return m_finishedOnce && !m_loading; }
    bool documentReady() const { return m_documentReady; }
    wkeWebFrameHandle mainFrame() { return reinterpret_cast<wkeWebFrameHandle>(&m_mainFrame); }
    QString source();

    // --- Cookies ---
    std::string cookieText();
    void setCookie(const QUrl& url, const QByteArray& cookieText);
    // Cookies on or off for this view's page. The cookie store is shared and tells no pages
    // apart, only the page a request is made for: other views' pages of the same origin go
    // without cookies too meanwhile (shared_profile.h).
    void setCookiesEnabled(bool enabled);
    bool cookiesEnabled() const { return m_cookiesEnabled; }
    void visitCookies(void* params, const wkeCookieVisitor* visitor);
    void performCookieCommand(wkeCookieCommand command);

    // --- Pictures of a file ---
    // The view shows a file of `folder` ("" for none): the engine's picture folder, and the web
    // host the page may still reach (wkeSetLocalPictures).
    void setLocalPictures(const std::string& folder, const std::string& webHost);

    // --- User agent ---
    // Sent with the requests of this view's page; the others keep theirs. Pages' scripts still
    // read the engine's own agent.
    void setUserAgent(const QString& userAgent);
    QString userAgent() const;

    // --- Events ---
    // Called by the page: false keeps the view on its page.
    bool navigationRequested(const QUrl& url, QWebEnginePage::NavigationType type,
                             bool isMainFrame);
    void alert(const QString& message);
    bool confirm(const QString& message);
    bool prompt(const QString& message, const QString& defaultValue, QString* result);
    void console(QWebEnginePage::JavaScriptConsoleMessageLevel level, const QString& message,
                 int line, const QString& source);
    int favicon(const wkeNetGetFaviconCallback* callback, void* param);

    // Registrations by engine function name: callback and param; never-set reads null.
    struct Registration {
        const void* callback = nullptr;
        void* param = nullptr;
    };
    void setRegistration(const char* function, const void* callback, void* param);
    Registration registration(const char* function) const;

    // Key store and the values kept for functions without a Qt counterpart.
    std::map<std::string, void*> keys;
    std::map<std::string, std::string> keptTexts;
    std::map<std::string, bool> keptFlags;
    std::map<std::string, float> keptNumbers;
    std::vector<std::u16string> dragFiles;
    wkeProxy proxy{};
    bool awake = true;

    // Texts handed out; each stays valid until the next call that gives the same text.
    std::map<std::string, std::string> returnedTexts;
    std::map<std::string, std::u16string> returnedWideTexts;

private:
    void onLoadStarted();
    void onLoadFinished(bool ok);
    void onNewWindowRequested(QWebEngineNewWindowRequest& request);
    void onDownloadRequested(QWebEngineDownloadRequest* download);
    void onIconChanged();
    void startedLoadOfOurOwn();
    PageRequests* pageRequests();
    // Waits until the page is drawn at the widget's size (bounded).
    void settle();

    // Calls the callback registered through `function`; false when there is none. `answer`
    // takes the callback's result (null: not wanted; callbacks without one take nullptr).
    template <class Callback, class AnswerPointer, class... Args>
    bool fire(const char* function, AnswerPointer answer, Args... args);

    // Marks the view as running a callback or a wait, during which it must not be deleted.
    struct BusyScope {
        explicit BusyScope(EngineView& view) : m_view(view) { ++m_view.m_busy; }
        ~BusyScope() { --m_view.m_busy; }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;
        EngineView& m_view;
    };

    QPointer<QWebEngineProfile> m_profile;
    QPointer<EnginePage> m_page;
    QPointer<QWebEngineView> m_widget;
    // Made on first need, owned by the page.
    QPointer<PageRequests> m_pageRequests;
    QString m_userAgent;
    CookieList m_cookies;
    bool m_cookiesEnabled = true;
    std::map<std::string, Registration> m_registrations;
    WindowHandle m_host = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_loading = false;
    bool m_finishedOnce = false;
    bool m_lastLoadOk = false;
    bool m_documentReady = false;
    bool m_stopRequested = false;
    int m_refusedNavigations = 0;
    int m_busy = 0;
    bool m_ignoringLoad = false;
    struct HeldScript {
        QString script;
        std::function<void(const QVariant&)> answer;  // empty: the value is not wanted
    };
    std::vector<HeldScript> m_heldScripts;
    char m_mainFrame = 0;
    QImage m_viewImage;
    PixelBitmap m_viewBitmap;
    DeviceContextData m_viewDc;
};

// Turns Chromium's sandbox off when the process runs as root, where it cannot start with it.
void disableSandboxWhenRoot();

}  // namespace nivra::qt_engine

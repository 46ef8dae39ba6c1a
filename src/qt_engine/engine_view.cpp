#include "qt_engine/engine_view.h"

#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <type_traits>

#include "diag/startup_trace.h"
#include "local_files/local_picture.h"
#include "qt_engine/picture_scheme.h"
#include "qt_engine/shared_profile.h"
#include "qt_window/widget_handles.h"

namespace nivra::qt_engine {
namespace {

std::set<EngineView*>& liveViews() {
    static std::set<EngineView*> views;
    return views;
}

std::u16string toU16(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<std::size_t>(text.size()));
}

QString fromU16(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

wkeString handleOf(EngineString& string) {
    return reinterpret_cast<wkeString>(&string);
}

QString addressOf(const QUrl& url) {
    return url.toString(QUrl::FullyEncoded);
}

wkeNavigationType navigationTypeOf(QWebEnginePage::NavigationType type) {
    switch (type) {
        case QWebEnginePage::NavigationTypeLinkClicked:
            return WKE_NAVIGATION_TYPE_LINKCLICK;
        case QWebEnginePage::NavigationTypeFormSubmitted:
            return WKE_NAVIGATION_TYPE_FORMSUBMITTE;
        case QWebEnginePage::NavigationTypeBackForward:
            return WKE_NAVIGATION_TYPE_BACKFORWARD;
        case QWebEnginePage::NavigationTypeReload:
            return WKE_NAVIGATION_TYPE_RELOAD;
        default:
            return WKE_NAVIGATION_TYPE_OTHER;
    }
}

template <class Callback>
struct CallbackResult;
template <class Result, class... Args>
struct CallbackResult<wkeCallback<Result, Args...>> {
    using type = Result;
};

// The page's idea of its viewport, asked for with a script; (-1, -1) when it gives none in time.
// The engine answers scripts only through the event loop, so this waits in a nested one, bounded
// by the timeout. The callers mark their view busy (BusyScope) first: a handler that ends the
// view while the loop runs defers its deletion to the outer loop, so nothing here is freed
// under the wait.
QSize viewportOf(QWebEnginePage* page, int timeoutMs) {
    auto answer = std::make_shared<QSize>(-1, -1);
    auto answered = std::make_shared<bool>(false);
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    page->runJavaScript(QStringLiteral("[window.innerWidth, window.innerHeight]"),
                        [answer, answered, waiting](const QVariant& value) {
                            const QVariantList list = value.toList();
                            if (list.size() == 2) {
                                *answer = QSize(list[0].toInt(), list[1].toInt());
                            }
                            *answered = true;
                            if (waiting) {
                                waiting->quit();
                            }
                        });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!*answered) {
        loop.exec();
    }
    return *answer;
}

// Whether the script's value is true; false also when no answer comes in time. A nested event
// loop, safe for the same reasons as viewportOf's.
bool scriptIsTrue(QWebEnginePage* page, const char* script, int timeoutMs) {
    auto result = std::make_shared<bool>(false);
    auto answered = std::make_shared<bool>(false);
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    page->runJavaScript(QString::fromUtf8(script),
                        [result, answered, waiting](const QVariant& value) {
                            *result = value.toBool();
                            *answered = true;
                            if (waiting) {
                                waiting->quit();
                            }
                        });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!*answered) {
        loop.exec();
    }
    return *result;
}

}  // namespace

// What the profile, shared by every view, cannot keep per view, applied to each request of the
// view's page before it is sent (on the UI thread): the view's own user agent, and with cookies
// off, the refusal of cookies for the page the request is made for.
class PageRequests : public QWebEngineUrlRequestInterceptor {
public:
    PageRequests(const EngineView* view, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), m_view(view) {}
    QByteArray userAgent;
    bool cookiesOff = false;
    // While the page shows a file: the one web host its requests may reach. A file from
    // anywhere must not make the program ask hosts of the writer's network for pictures.
    bool showsFile = false;
    QByteArray webHost;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (showsFile && info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame) {
            const QUrl& url = info.requestUrl();
            const QByteArray address = url.toEncoded();
            const bool web = url.scheme() != QLatin1String("file") &&
                             url.scheme() != QLatin1String(kLocalPictureScheme) &&
                             url.scheme() != QLatin1String("data");
            if (web && !liesOnHost(std::string_view(address.constData(),
                                                    static_cast<std::size_t>(address.size())),
                                   std::string_view(webHost.constData(),
                                                    static_cast<std::size_t>(webHost.size())))) {
                info.block(true);
                return;
            }
        }
        if (!userAgent.isEmpty()) {
            info.setHttpHeader(QByteArrayLiteral("User-Agent"), userAgent);
        }
        if (cookiesOff) {
            refuseCookiesFor(m_view, originOf(info.firstPartyUrl()));
        }
    }

private:
    const EngineView* m_view;
};

namespace {

// A nested event loop (used by settle only, whose view is marked busy): the page draws only
// while the event loop runs, so settle cannot wait for its frames any other way.
void waitMs(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

void disableSandboxWhenRoot() {
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
}

// --- EnginePage ---------------------------------------------------------------------------------

EnginePage::EnginePage(QWebEngineProfile* profile, EngineView* owner)
    : QWebEnginePage(profile, nullptr), m_owner(owner) {}

bool EnginePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    return m_owner == nullptr || m_owner->navigationRequested(url, type, isMainFrame);
}

void EnginePage::javaScriptAlert(const QUrl& /*securityOrigin*/, const QString& message) {
    if (m_owner != nullptr) {
        m_owner->alert(message);
    }
}

bool EnginePage::javaScriptConfirm(const QUrl& /*securityOrigin*/, const QString& message) {
    return m_owner != nullptr && m_owner->confirm(message);
}

bool EnginePage::javaScriptPrompt(const QUrl& /*securityOrigin*/, const QString& message,
                                  const QString& defaultValue, QString* result) {
    return m_owner != nullptr && m_owner->prompt(message, defaultValue, result);
}

void EnginePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                          const QString& message, int lineNumber,
                                          const QString& sourceId) {
    if (m_owner != nullptr) {
        m_owner->console(level, message, lineNumber, sourceId);
    }
}

// --- EngineView ---------------------------------------------------------------------------------

EngineView::EngineView() {
    disableSandboxWhenRoot();
    liveViews().insert(this);
    // Off the record (nothing of the view is kept on disk) and shared with the other views, so
    // the program's pages share one renderer process.
    m_profile = claimSharedProfile();
    m_page = new EnginePage(m_profile, this);
    // Qt WebEngine keeps pages loaded from files away from the web, pictures included; the
    // preview is such a page and must show uploaded pictures. What a page may load is bounded
    // by its own Content-Security-Policy (no remote script).
    m_page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    m_widget = new QWebEngineView();
    m_widget->setPage(m_page);
    m_widget->hide();

    connect(m_page, &QWebEnginePage::loadStarted, this, &EngineView::onLoadStarted);
    connect(m_page, &QWebEnginePage::loadFinished, this, &EngineView::onLoadFinished);
    connect(m_page, &QWebEnginePage::newWindowRequested, this, &EngineView::onNewWindowRequested);
    connect(m_page, &QWebEnginePage::iconChanged, this, &EngineView::onIconChanged);
    connect(m_page, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
        EngineString text{toU16(title)};
        fire<wkeTitleChangedCallback>("wkeOnTitleChanged", nullptr, handleOf(text));
    });
    connect(m_page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        EngineString address{toU16(addressOf(url))};
        fire<wkeURLChangedCallback>("wkeOnURLChanged", nullptr, handleOf(address));
        fire<wkeURLChangedCallback2>("wkeOnURLChanged2", nullptr, mainFrame(), handleOf(address));
    });
    connect(m_page, &QWebEnginePage::linkHovered, this, [this](const QString& url) {
        EngineString address{toU16(url)};
        fire<wkeMouseOverUrlChangedCallback>("wkeOnMouseOverUrlChanged", nullptr,
                                             handleOf(address));
    });
    // The profile tells every view of every download: each view takes its own page's.
    connect(m_profile, &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest* download) {
                if (download->page() == m_page) {
                    onDownloadRequested(download);
                }
            });

    // The views share one cookie jar, as the pages of one browser do; the cookie switch stays
    // each view's own (shared_profile.h).
    QWebEngineCookieStore* store = m_profile->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this,
            [this](const QNetworkCookie& cookie) { m_cookies.insertCookie(cookie); });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this,
            [this](const QNetworkCookie& cookie) { m_cookies.deleteCookie(cookie); });
    store->loadAllCookies();
    if (diag::startupTraceEnabled()) {
        static int made = 0;
        diag::startupMark(("engine-view-made:" + std::to_string(++made)).c_str());
    }
}

EngineView::~EngineView() {
    liveViews().erase(this);
}

EngineView* EngineView::from(wkeWebView handle) {
    auto* view = reinterpret_cast<EngineView*>(handle);
    return liveViews().count(view) != 0 ? view : nullptr;
}

void EngineView::destroy() {
    liveViews().erase(this);
    refuseCookiesFor(this, QString());
    if (m_page) {
        m_page->detach();
        disconnect(m_page, nullptr, this, nullptr);
    }
    if (m_profile) {
        disconnect(m_profile, nullptr, this, nullptr);
        disconnect(m_profile->cookieStore(), nullptr, this, nullptr);
    }
    if (m_widget) {
        m_widget->hide();
    }
    if (m_busy > 0) {
        // One of the view's handlers or waits is running: its objects go from the event loop.
        // The profile must outlive its page.
        if (m_widget) {
            m_widget->deleteLater();
        }
        if (m_page) {
            connect(m_page, &QObject::destroyed, [] { releaseSharedProfile(); });
            m_page->deleteLater();
        } else {
            releaseSharedProfile();
        }
        deleteLater();
        return;
    }
    delete m_widget.data();
    delete m_page.data();
    releaseSharedProfile();
    delete this;
}

void EngineView::setRegistration(const char* function, const void* callback, void* param) {
    if (callback == nullptr) {
        m_registrations.erase(function);
    } else {
        m_registrations[function] = Registration{callback, param};
    }
}

EngineView::Registration EngineView::registration(const char* function) const {
    auto it = m_registrations.find(function);
    return it != m_registrations.end() ? it->second : Registration{};
}

template <class Callback, class AnswerPointer, class... Args>
bool EngineView::fire(const char* function, AnswerPointer answer, Args... args) {
    using Result = typename CallbackResult<Callback>::type;
    const Registration r = registration(function);
    if (r.callback == nullptr) {
        return false;
    }
    const auto* callback = static_cast<const Callback*>(r.callback);
    BusyScope busy(*this);
    if constexpr (std::is_void_v<Result>) {
        callback->invoke(callback, handle(), r.param, args...);
    } else {
        const Result result = callback->invoke(callback, handle(), r.param, args...);
        if constexpr (!std::is_same_v<AnswerPointer, std::nullptr_t>) {
            *answer = result;
        }
    }
    return true;
}

// --- Host and size ----------------------------------------------------------------------------

void EngineView::setHost(WindowHandle host) {
    if (!m_widget) {
        return;
    }
    QWidget* hostWidget = widgetOfHandle(host);
    if (hostWidget == nullptr) {
        m_host = 0;
        m_widget->hide();
        m_widget->setParent(nullptr);
        return;
    }
    m_host = host;
    // The view becomes a child of the host: it paints and takes input itself, so of the host's
    // messages only size, focus and destroy matter in the running program. It stays a child
    // widget without a native window of its own: in a native child window under X11 the
    // engine's OpenGL rendering fails and the view shows black.
    m_widget->setParent(hostWidget);
    m_widget->setGeometry(0, 0, m_width, m_height);
    m_widget->show();
}

void EngineView::resize(int width, int height) {
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    if (m_widget) {
        m_widget->resize(m_width, m_height);
    }
}

QSize EngineView::contentSize() const {
    if (!m_page) {
        return {};
    }
    return m_page->contentsSize().toSize();
}

void EngineView::setTransparent(bool transparent) {
    if (m_page) {
        m_page->setBackgroundColor(transparent ? Qt::transparent : Qt::white);
    }
}

QWidget* EngineView::inputTarget() const {
    if (!m_widget) {
        return nullptr;
    }
    QWidget* focusProxy = m_widget->focusProxy();
    return focusProxy != nullptr ? focusProxy : m_widget.data();
}

void EngineView::settle() {
    if (!m_widget || !m_page || !m_widget->isVisible()) {
        return;
    }
    BusyScope busy(*this);
    QElapsedTimer timer;
    timer.start();
    constexpr int kLimitMs = 3000;
    const QSize size = m_widget->size();
    const double zoom = m_page->zoomFactor();
    // The page has laid itself out at the widget's size...
    while (timer.elapsed() < kLimitMs) {
        const QSize viewport = viewportOf(m_page, 500);
        if (std::abs(viewport.width() * zoom - size.width()) <= 1 &&
            std::abs(viewport.height() * zoom - size.height()) <= 1) {
            break;
        }
        waitMs(20);
    }
    // ...has drawn a frame at that size (two animation frames have passed)...
    m_page->runJavaScript(
        QStringLiteral("window.__nivraFrameDrawn=false;requestAnimationFrame(function(){"
                       "requestAnimationFrame(function(){window.__nivraFrameDrawn=true;});});"));
    while (timer.elapsed() < kLimitMs &&
           !scriptIsTrue(m_page, "window.__nivraFrameDrawn===true", 500)) {
        waitMs(20);
    }
    m_page->runJavaScript(QStringLiteral("delete window.__nivraFrameDrawn;"));
    // ...and the view shows it: two grabs in a row agree.
    QImage previous = m_widget->grab().toImage();
    while (timer.elapsed() < kLimitMs) {
        waitMs(50);
        QImage next = m_widget->grab().toImage();
        if (next == previous) {
            break;
        }
        previous = std::move(next);
    }
}

DeviceContext EngineView::viewDC() {
    m_viewBitmap = PixelBitmap{};
    if (m_widget) {
        m_viewImage = m_widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        m_viewBitmap =
            PixelBitmap{static_cast<std::int32_t>(m_viewImage.width()),
                        static_cast<std::int32_t>(m_viewImage.height()),
                        static_cast<std::int32_t>(m_viewImage.bytesPerLine()), m_viewImage.bits()};
    }
    m_viewDc.bitmap = &m_viewBitmap;
    return &m_viewDc;
}

void EngineView::paint(void* bits, int pitch) {
    if (!m_widget || bits == nullptr || m_width == 0 || m_height == 0) {
        return;
    }
    if (m_widget->size() != QSize(m_width, m_height)) {
        m_widget->resize(m_width, m_height);
    }
    settle();
    QImage image = m_widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.size() != QSize(m_width, m_height)) {
        image = image.scaled(m_width, m_height);
    }
    const std::size_t stride =
        pitch > 0 ? static_cast<std::size_t>(pitch) : static_cast<std::size_t>(m_width) * 4;
    auto* out = static_cast<unsigned char*>(bits);
    for (int y = 0; y < m_height; ++y) {
        std::memcpy(out + static_cast<std::size_t>(y) * stride, image.constScanLine(y),
                    static_cast<std::size_t>(m_width) * 4);
    }
}

// --- Loading and script -----------------------------------------------------------------------

void EngineView::startedLoadOfOurOwn() {
    m_loading = true;
    m_documentReady = false;
    m_stopRequested = false;
}

void EngineView::load(const QUrl& url) {
    if (m_page) {
        startedLoadOfOurOwn();
        m_page->load(url);
    }
}

void EngineView::loadHtml(const QString& html, const QUrl& baseUrl) {
    if (m_page) {
        startedLoadOfOurOwn();
        m_page->setHtml(html, baseUrl);
    }
}

void EngineView::post(const QUrl& url, const QByteArray& body) {
    if (m_page) {
        QWebEngineHttpRequest request(url, QWebEngineHttpRequest::Post);
        request.setHeader(QByteArrayLiteral("Content-Type"),
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        request.setPostData(body);
        startedLoadOfOurOwn();
        m_page->load(request);
    }
}

void EngineView::stop() {
    if (m_page) {
        m_stopRequested = true;
        m_page->triggerAction(QWebEnginePage::Stop);
    }
}

void EngineView::runScript(const QString& script) {
    if (!m_page) {
        return;
    }
    // A script run before the load has finished would run in the document being replaced and
    // be lost: it waits, in order, for the end of the load.
    if (m_loading) {
        m_heldScripts.push_back({script, {}});
        return;
    }
    m_page->runJavaScript(script);
}

void EngineView::runScriptForAnswer(const QString& script,
                                    std::function<void(const QVariant&)> answer) {
    if (!m_page) {
        return;
    }
    if (m_loading) {
        m_heldScripts.push_back({script, std::move(answer)});
        return;
    }
    m_page->runJavaScript(script, answer);
}

QString EngineView::source() {
    if (!m_page) {
        return {};
    }
    // The page gives its source through the event loop only: a bounded nested loop, with the
    // view marked busy so a handler that ends it meanwhile defers the deletion.
    BusyScope busy(*this);
    auto html = std::make_shared<QString>();
    auto done = std::make_shared<bool>(false);
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    m_page->toHtml([html, done, waiting](const QString& text) {
        *html = text;
        *done = true;
        if (waiting) {
            waiting->quit();
        }
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    if (!*done) {
        loop.exec();
    }
    return *html;
}

void EngineView::onLoadStarted() {
    // A navigation refused by the navigation handler still starts and fails a load; it is no
    // load of the page.
    if (m_refusedNavigations > 0) {
        m_ignoringLoad = true;
        return;
    }
    m_loading = true;
    m_documentReady = false;
}

void EngineView::onLoadFinished(bool ok) {
    if (m_ignoringLoad || (m_refusedNavigations > 0 && !ok && !m_loading)) {
        m_ignoringLoad = false;
        --m_refusedNavigations;
        return;
    }
    m_loading = false;
    m_finishedOnce = true;
    if (diag::startupTraceEnabled() && m_page != nullptr) {
        // The program's own pages by file name (nav.html, index.html); anything else is "web".
        const QUrl url = m_page->url();
        const QByteArray mark =
            "page-loaded:" + (url.isLocalFile() ? url.fileName().toUtf8() : QByteArray("web"));
        diag::startupMark(mark.constData());
    }
    m_lastLoadOk = ok;
    m_documentReady = ok;

    std::vector<HeldScript> held;
    held.swap(m_heldScripts);
    for (HeldScript& script : held) {
        if (script.answer) {
            m_page->runJavaScript(script.script, script.answer);
        } else {
            m_page->runJavaScript(script.script);
        }
    }

    if (ok) {
        fire<wkeDocumentReadyCallback>("wkeOnDocumentReady", nullptr);
        fire<wkeDocumentReady2Callback>("wkeOnDocumentReady2", nullptr, mainFrame());
    }
    const wkeLoadingResult result = ok                ? WKE_LOADING_SUCCEEDED
                                    : m_stopRequested ? WKE_LOADING_CANCELED
                                                      : WKE_LOADING_FAILED;
    EngineString address{toU16(m_page ? addressOf(m_page->url()) : QString())};
    EngineString reason{ok ? std::u16string() : std::u16string(u"load failed")};
    fire<wkeLoadingFinishCallback>("wkeOnLoadingFinish", nullptr, handleOf(address), result,
                                   handleOf(reason));
    m_stopRequested = false;
}

// --- Events -------------------------------------------------------------------------------------

bool EngineView::navigationRequested(const QUrl& url, QWebEnginePage::NavigationType type,
                                     bool isMainFrame) {
    // The program's own loads and the page's frames are not asked about.
    if (type == QWebEnginePage::NavigationTypeTyped || !isMainFrame) {
        return true;
    }
    EngineString address{toU16(addressOf(url))};
    bool allowed = true;
    if (!fire<wkeNavigationCallback>("wkeOnNavigation", &allowed, navigationTypeOf(type),
                                     handleOf(address))) {
        return true;
    }
    if (!allowed) {
        ++m_refusedNavigations;
    }
    return allowed;
}

void EngineView::onNewWindowRequested(QWebEngineNewWindowRequest& request) {
    // No window is ever opened: the create-view handler may take the page into a view of its
    // own; otherwise the link is a navigation of this view like any other.
    const QUrl url = request.requestedUrl();
    EngineString address{toU16(addressOf(url))};
    const QRect geometry = request.requestedGeometry();
    const wkeWindowFeatures features{geometry.x(),
                                     geometry.y(),
                                     geometry.width(),
                                     geometry.height(),
                                     false,
                                     false,
                                     false,
                                     false,
                                     true,
                                     true,
                                     false};
    wkeWebView created = nullptr;
    if (fire<wkeCreateViewCallback>("wkeOnCreateView", &created, WKE_NAVIGATION_TYPE_LINKCLICK,
                                    handleOf(address), &features)) {
        if (EngineView* other = EngineView::from(created)) {
            other->load(url);
        }
        return;
    }
    bool allowed = true;
    fire<wkeNavigationCallback>("wkeOnNavigation", &allowed, WKE_NAVIGATION_TYPE_LINKCLICK,
                                handleOf(address));
    if (allowed) {
        load(url);
    }
}

void EngineView::onDownloadRequested(QWebEngineDownloadRequest* download) {
    // The view keeps no files: a download goes to the handler, if any, and no further.
    const QByteArray url = download->url().toString(QUrl::FullyEncoded).toUtf8();
    fire<wkeDownloadCallback>("wkeOnDownload", nullptr, url.constData());
    download->cancel();
}

void EngineView::alert(const QString& message) {
    EngineString text{toU16(message)};
    fire<wkeAlertBoxCallback>("wkeOnAlertBox", nullptr, handleOf(text));
}

bool EngineView::confirm(const QString& message) {
    EngineString text{toU16(message)};
    bool answer = false;
    fire<wkeConfirmBoxCallback>("wkeOnConfirmBox", &answer, handleOf(text));
    return answer;
}

bool EngineView::prompt(const QString& message, const QString& defaultValue, QString* result) {
    EngineString text{toU16(message)};
    EngineString preset{toU16(defaultValue)};
    EngineString answerText{toU16(defaultValue)};
    bool answer = false;
    fire<wkePromptBoxCallback>("wkeOnPromptBox", &answer, handleOf(text), handleOf(preset),
                               handleOf(answerText));
    if (answer && result != nullptr) {
        *result = fromU16(answerText.text);
    }
    return answer;
}

void EngineView::console(QWebEnginePage::JavaScriptConsoleMessageLevel level,
                         const QString& message, int line, const QString& source) {
    const wkeConsoleLevel engineLevel = level == QWebEnginePage::ErrorMessageLevel ? wkeLevelError
                                        : level == QWebEnginePage::WarningMessageLevel
                                            ? wkeLevelWarning
                                            : wkeLevelLog;
    EngineString text{toU16(message)};
    EngineString sourceName{toU16(source)};
    EngineString stack;
    fire<wkeConsoleCallback>("wkeOnConsole", nullptr, engineLevel, handleOf(text),
                             handleOf(sourceName), static_cast<unsigned>(std::max(line, 0)),
                             handleOf(stack));
}

int EngineView::favicon(const wkeNetGetFaviconCallback* callback, void* param) {
    setRegistration("wkeNetGetFavicon", callback, param);
    if (callback == nullptr || !m_page || m_page->icon().isNull()) {
        return 0;
    }
    onIconChanged();
    return 1;
}

void EngineView::onIconChanged() {
    if (!m_page || m_page->icon().isNull()) {
        return;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    m_page->icon().pixmap(32, 32).save(&buffer, "PNG");
    const QByteArray url = m_page->iconUrl().toString(QUrl::FullyEncoded).toUtf8();
    wkeMemBuf memory{0, png.data(), static_cast<std::size_t>(png.size())};
    fire<wkeNetGetFaviconCallback>("wkeNetGetFavicon", nullptr, url.constData(), &memory);
}

// --- Cookies ------------------------------------------------------------------------------------

std::string EngineView::cookieText() {
    if (!m_page) {
        return {};
    }
    QByteArray text;
    const QList<QNetworkCookie> cookies = m_cookies.cookiesForUrl(m_page->url());
    for (const QNetworkCookie& cookie : cookies) {
        if (!text.isEmpty()) {
            text += "; ";
        }
        text += cookie.name() + '=' + cookie.value();
    }
    return text.toStdString();
}

void EngineView::setCookie(const QUrl& url, const QByteArray& cookieText) {
    if (!m_profile) {
        return;
    }
    const QList<QNetworkCookie> cookies = QNetworkCookie::parseCookies(cookieText);
    for (const QNetworkCookie& cookie : cookies) {
        m_profile->cookieStore()->setCookie(cookie, url);
    }
}

PageRequests* EngineView::pageRequests() {
    if (!m_pageRequests && m_page) {
        m_pageRequests = new PageRequests(this, m_page);
        m_page->setUrlRequestInterceptor(m_pageRequests);
    }
    return m_pageRequests;
}

void EngineView::setCookiesEnabled(bool enabled) {
    m_cookiesEnabled = enabled;
    if (PageRequests* requests = pageRequests()) {
        requests->cookiesOff = !enabled;
    }
    refuseCookiesFor(this, enabled || !m_page ? QString() : originOf(m_page->url()));
}

void EngineView::setLocalPictures(const std::string& folder, const std::string& webHost) {
    setPictureFolder(folder);
    if (PageRequests* requests = pageRequests()) {
        requests->showsFile = !folder.empty();
        requests->webHost = QByteArray::fromStdString(webHost);
    }
}

void EngineView::setUserAgent(const QString& userAgent) {
    m_userAgent = userAgent;
    if (PageRequests* requests = pageRequests()) {
        requests->userAgent = userAgent.toUtf8();
    }
}

QString EngineView::userAgent() const {
    if (!m_userAgent.isEmpty() || !m_profile) {
        return m_userAgent;
    }
    return m_profile->httpUserAgent();
}

void EngineView::visitCookies(void* params, const wkeCookieVisitor* visitor) {
    setRegistration("wkeVisitAllCookie", visitor, params);
    if (visitor == nullptr) {
        return;
    }
    const QList<QNetworkCookie> cookies = m_cookies.allCookies();
    for (const QNetworkCookie& cookie : cookies) {
        const QByteArray name = cookie.name();
        const QByteArray value = cookie.value();
        const QByteArray domain = cookie.domain().toUtf8();
        const QByteArray path = cookie.path().toUtf8();
        int expires = cookie.isSessionCookie()
                          ? 0
                          : static_cast<int>(cookie.expirationDate().toSecsSinceEpoch());
        const bool stop = visitor->invoke(visitor, params, name.constData(), value.constData(),
                                          domain.constData(), path.constData(),
                                          cookie.isSecure() ? 1 : 0, cookie.isHttpOnly() ? 1 : 0,
                                          cookie.isSessionCookie() ? nullptr : &expires);
        if (stop) {
            break;
        }
    }
}

void EngineView::performCookieCommand(wkeCookieCommand command) {
    if (!m_profile) {
        return;
    }
    switch (command) {
        case wkeCookieCommandClearAllCookies:
            m_profile->cookieStore()->deleteAllCookies();
            m_cookies.setAllCookies({});
            break;
        case wkeCookieCommandClearSessionCookies: {
            m_profile->cookieStore()->deleteSessionCookies();
            QList<QNetworkCookie> kept = m_cookies.allCookies();
            kept.removeIf([](const QNetworkCookie& cookie) { return cookie.isSessionCookie(); });
            m_cookies.setAllCookies(kept);
            break;
        }
        default:
            // The profile keeps no cookie file to flush to or reload from.
            break;
    }
}

}  // namespace nivra::qt_engine

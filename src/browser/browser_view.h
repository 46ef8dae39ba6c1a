#pragma once

// A view of the web engine inside a host window the program already has. The view takes over
// the host's window procedure: it paints the engine's pixels into the host, forwards keyboard,
// mouse, focus and input-method messages to the engine, and ends the engine view when the host
// is destroyed. Its other operations load pages, run script, register handlers for the
// engine's events and give the engine's settings and answers, converting program text (GBK,
// extended to GB18030) to the engine's UTF-16 or UTF-8 on the way in and back on the way out.
//
// Objects are values: a copy refers to the same engine view, and discarding an object leaves
// its engine view alone; only destroy (run when the host window is destroyed) ends it. The
// object that created a view must outlive its host window, which keeps the object's address.
//
// Without an engine view every operation does nothing and gives the empty result.
//
// Threads: UI thread only. The engine calls every handler on the UI thread too.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/engine_types.h"
#include "browser/window_system.h"

namespace nivra {

namespace browser_detail {
template <class Callback>
struct HandlerFor;
template <class Result, class... Args>
struct HandlerFor<wkeCallback<Result, Args...>> {
    using type = std::function<Result(Args...)>;
};
}  // namespace browser_detail

// A program routine for an engine event: it receives the event's arguments in the engine's
// order and its result is the engine's answer.
template <class Callback>
using EventHandler = typename browser_detail::HandlerFor<Callback>::type;

using PaintUpdatedHandler = EventHandler<wkePaintUpdatedCallback>;
using TitleChangedHandler = EventHandler<wkeTitleChangedCallback>;
using UrlChangedHandler = EventHandler<wkeURLChangedCallback>;
using UrlChanged2Handler = EventHandler<wkeURLChangedCallback2>;
using AlertBoxHandler = EventHandler<wkeAlertBoxCallback>;
using ConfirmBoxHandler = EventHandler<wkeConfirmBoxCallback>;
using PromptBoxHandler = EventHandler<wkePromptBoxCallback>;
using NavigationHandler = EventHandler<wkeNavigationCallback>;
using CreateViewHandler = EventHandler<wkeCreateViewCallback>;
using DocumentReadyHandler = EventHandler<wkeDocumentReadyCallback>;
using DocumentReady2Handler = EventHandler<wkeDocumentReady2Callback>;
using LoadingFinishHandler = EventHandler<wkeLoadingFinishCallback>;
using DownloadHandler = EventHandler<wkeDownloadCallback>;
using ConsoleHandler = EventHandler<wkeConsoleCallback>;
using LoadUrlBeginHandler = EventHandler<wkeLoadUrlBeginCallback>;
using LoadUrlEndHandler = EventHandler<wkeLoadUrlEndCallback>;
using DidCreateScriptContextHandler = EventHandler<wkeDidCreateScriptContextCallback>;
using WillReleaseScriptContextHandler = EventHandler<wkeWillReleaseScriptContextCallback>;
using ResponseHandler = EventHandler<wkeNetResponseCallback>;
using MouseOverUrlChangedHandler = EventHandler<wkeMouseOverUrlChangedCallback>;
using WillMediaLoadHandler = EventHandler<wkeWillMediaLoadCallback>;
using CookieVisitor = EventHandler<wkeCookieVisitor>;
using ShowDevtoolsHandler = EventHandler<wkeOnShowDevtoolsCallback>;
using FaviconHandler = EventHandler<wkeNetGetFaviconCallback>;
using UrlRequestRedirectHandler = EventHandler<wkeOnUrlRequestWillRedirectCallback>;
using UrlRequestResponseHandler = EventHandler<wkeOnUrlRequestDidReceiveResponseCallback>;
using UrlRequestDataHandler = EventHandler<wkeOnUrlRequestDidReceiveDataCallback>;
using UrlRequestFailHandler = EventHandler<wkeOnUrlRequestDidFailCallback>;
using UrlRequestFinishHandler = EventHandler<wkeOnUrlRequestDidFinishLoadingCallback>;

// Text kinds: std::string is program text (or, where an operation says "unconverted", bytes
// passed as they are); std::u16string is UTF-16 with its terminating zero as last character
// (empty: none, the engine gets a null address).
class BrowserView {
public:
    explicit BrowserView(WindowSystem& windows) : m_windows(&windows) {}
    BrowserView(const BrowserView&) = default;
    BrowserView& operator=(const BrowserView&) = default;
    ~BrowserView() = default;

    // The body of the host window's procedure.
    LResult handleMessage(WindowHandle window, MessageId message, WParam wParam, LParam lParam);
    // Applies the maximised rectangle to the MinMaxInfo at `info`. True: not handled.
    bool handleMinMaxInfo(WindowHandle window, LParam info);
    // Resize border of a borderless host, lParam holding a point in screen coordinates.
    LResult hitTestBorder(WindowHandle window, LParam lParam);
    // Unregisters and releases every handler of the view.
    void releaseHandlers();
    // Creates the engine view and binds it to the host window (0: a view without host).
    // False when the object already has a view, the host is not a window or the engine
    // created none.
    bool createInWindow(WindowHandle hostWindow, bool transparent);
    // Takes a view created elsewhere, without binding a host.
    void attachView(wkeWebView view) { m_view = view; }
    // Ends the view: restores the host's procedure, releases the handlers, destroys the view.
    void destroy();
    WindowHandle getHostWindow();
    void setMaxRect(int x, int y, int width, int height);
    void setResizable(bool resizable);
    void setTrackMaxSize(int width, int height);
    void setTrackMinSize(int width, int height);
    wkeWebView getView() const { return m_view; }
    std::string getSource();
    void setDebugConfig(std::string_view name, std::string_view value);
    void setDebugConfigRaw(std::string_view name, std::string_view value);
    // While the view shows a file of `folder` (bytes as the file system names them; "" for
    // none): where its page's pictures may come from (wkeSetLocalPictures).
    void setLocalPictures(std::string_view folder, std::string_view webHost);
    void setNavigationToNewWindowEnable(bool enable);
    void setMouseEnabled(bool enable);
    void setTouchEnabled(bool enable);
    void setNpapiPluginsEnabled(bool enable);
    void setHeadlessEnabled(bool enable);
    void setDragEnable(bool enable);
    void setDragDropEnable(bool enable);
    void setMemoryCacheEnable(bool enable);
    void setProxy(std::int32_t type, std::string_view host, std::uint32_t port,
                  std::string_view userName, std::string_view password);
    std::string getViewName();
    void setViewName(std::string_view name);
    void sleep();
    void wake();
    bool isAwake();
    void setUserAgent(std::string_view userAgent);
    void setUserAgentW(const std::u16string& userAgent);
    std::string getUserAgent();
    void loadW(const std::u16string& url);
    void load(std::string_view url);
    void loadUrlW(const std::u16string& url);
    void loadUrl(std::string_view url);
    void loadHtmlW(const std::u16string& html);
    void loadHtml(std::string_view html);
    void loadHtmlWithBaseUrl(std::string_view html, std::string_view baseUrl);
    void loadHtmlWithBaseUrlRaw(std::string_view html, std::string_view baseUrl);
    void loadFileW(const std::u16string& path);
    void loadFile(std::string_view path);
    void postUrlW(const std::u16string& url, std::string_view body);
    void postUrl(std::string_view url, std::string_view body);
    std::string getUrlRaw();
    std::string getUrl();
    bool isLoading();
    bool isLoadingSucceeded();
    bool isLoadingFailed();
    bool isLoadingCompleted();
    bool isDocumentReady();
    void stopLoading();
    void reload();
    std::string getTitle();
    std::u16string getTitleW();
    int getWidth();
    int getHeight();
    int getContentWidth();
    int getContentHeight();
    bool canGoBack();
    bool goBack();
    bool canGoForward();
    bool goForward();
    void pageSelectAll();
    void pageUnselect();
    void pageCopy();
    void pageCut();
    void pagePaste();
    void pageDelete();
    void pageUndo();
    void pageRedo();
    DeviceContext getViewDC();
    std::string getCookie();
    std::u16string getCookieW();
    void setCookieForUrl(std::string_view url, std::string_view cookie);
    void setCookieEnabled(bool enable);
    bool isCookieEnabled();
    void setCookieJarPathW(const std::u16string& path);
    void setCookieJarPath(std::string_view path);
    void setCookieJarFullPathW(const std::u16string& path);
    void setCookieJarFullPath(std::string_view path);
    void setLocalStorageFullPathW(const std::u16string& path);
    void setLocalStorageFullPath(std::string_view path);
    void setMediaVolume(float volume);
    float getMediaVolume();
    void setFocus();
    void killFocus();
    jsValue runScriptW(const std::u16string& script);
    jsValue runScript(std::string_view script);
    // Runs the script (program text) and hands the value it ends with to `answer` as program
    // text ("" for a value that is no string), later, on the UI thread; never when the view ends
    // first or there is none.
    void runScriptForAnswer(std::string_view script, std::function<void(std::string)> answer);
    // Prints the page to PDF and hands the file's bytes to `done` later, on the UI thread (""
    // when printing failed); never when the view ends first or there is none.
    void printToPdf(const wkePdfPage& page, std::function<void(std::string)> done);
    // The system's print dialog for the page; prints what the writer accepts.
    void print();
    jsValue runScriptRaw(std::string_view script);
    jsValue runScriptInFrameRaw(wkeWebFrameHandle frame, std::string_view script, bool inClosure);
    jsValue runScriptInFrame(wkeWebFrameHandle frame, std::string_view script, bool inClosure);
    void getMainWorldScriptContext(wkeWebFrameHandle frame, void** context);
    jsExecState getGlobalExec();
    void setZoomFactor(float factor);
    float getZoomFactor();
    void setEditable(bool editable);
    int getCursorInfoType();
    void setUserKeyValue(const char* key, void* value);
    void* getUserKeyValue(const char* key);
    void setDragFiles(int clientX, int clientY, int screenX, int screenY,
                      const std::vector<std::string>& fileNames);
    wkeWebFrameHandle getMainFrame();
    void setCspCheckEnable(bool enable);
    void setViewNetInterface(std::string_view name);
    bool isMainFrame(wkeWebFrameHandle frame);
    bool isWebRemoteFrame(wkeWebFrameHandle frame);
    // A BMP file of the whole page (32 bits per pixel, rows top to bottom); empty without view.
    std::string captureFullPage();
    void gc(int intervalSeconds);
    void setDeviceParameter(std::string_view device, std::string_view textParameter,
                            int integerParameter, float floatParameter);
    void addPluginDirectory(std::string_view path);
    void addPluginDirectoryW(const std::u16string& path);
    jsExecState getGlobalExecByFrame(wkeWebFrameHandle frame);
    void insertCssByFrame(wkeWebFrameHandle frame, std::string_view css);
    void setResourceGc(int intervalSeconds);
    std::string getFrameUrl(wkeWebFrameHandle frame);
    bool isProcessingUserGesture();
    void performCookieCommand(wkeCookieCommand command);
    void visitAllCookies(CookieVisitor visitor, void* param);
    std::string serializeToMhtml();
    std::string serializeToMhtmlRaw();

    // Registering a handler replaces (and releases) the one registered before for the same
    // event; an empty handler just unregisters it.
    void setTitleChangedHandler(TitleChangedHandler handler, void* param);
    void setUrlChangedHandler(UrlChangedHandler handler, void* param);
    void setUrlChanged2Handler(UrlChanged2Handler handler, void* param);
    void setAlertBoxHandler(AlertBoxHandler handler, void* param);
    void setConfirmBoxHandler(ConfirmBoxHandler handler, void* param);
    void setPromptBoxHandler(PromptBoxHandler handler, void* param);
    // Called before the view navigates; false keeps the view on its page.
    void setNavigationHandler(NavigationHandler handler, void* param);
    void setCreateViewHandler(CreateViewHandler handler, void* param);
    void setDocumentReadyHandler(DocumentReadyHandler handler, void* param);
    void setDocumentReady2Handler(DocumentReady2Handler handler, void* param);
    void setLoadingFinishHandler(LoadingFinishHandler handler, void* param);
    void setDownloadHandler(DownloadHandler handler, void* param);
    void setConsoleHandler(ConsoleHandler handler, void* param);
    void setLoadUrlBeginHandler(LoadUrlBeginHandler handler, void* param);
    void setLoadUrlEndHandler(LoadUrlEndHandler handler, void* param);
    void setDidCreateScriptContextHandler(DidCreateScriptContextHandler handler, void* param);
    void setWillReleaseScriptContextHandler(WillReleaseScriptContextHandler handler, void* param);
    void setResponseHandler(ResponseHandler handler, void* param);
    void setMouseOverUrlChangedHandler(MouseOverUrlChangedHandler handler, void* param);
    void setWillMediaLoadHandler(WillMediaLoadHandler handler, void* param);
    void showDevtoolsW(const std::u16string& path, ShowDevtoolsHandler handler, void* param);
    void showDevtools(std::string_view path, ShowDevtoolsHandler handler, void* param);
    int getFavicon(FaviconHandler handler, void* param);
    // Starts a URL request; a handler not given is left out. The handlers stay allocated for
    // the rest of the run, as the engine may call them until the request ends.
    int startUrlRequest(wkeWebUrlRequestPtr request, void* param,
                        UrlRequestRedirectHandler redirect, UrlRequestResponseHandler response,
                        UrlRequestDataHandler data, UrlRequestFailHandler failure,
                        UrlRequestFinishHandler finish);

    // The procedure installed in host windows; it finds its object in the window property
    // "wkeEThis".
    static LResult hostWindowProc(WindowSystem& windows, WindowHandle window, MessageId message,
                                  WParam wParam, LParam lParam);
    // A message hook of the UI thread that dispatches Tab key-downs at once, so that the key
    // reaches the view before the message loop's own handling of Tab.
    static LResult tabKeyHook(WindowSystem& windows, int code, WParam wParam, LParam lParam);
    // The hook's handle; 0 until the first view is created.
    static HookHandle tabKeyHookHandle();
    // Forgets the hook, so that a test's new window system gets its own.
    static void forgetTabKeyHookForTesting();

    // The engine's paint-updated event: brings the engine's new pixels into the host window.
    static void onPaintUpdated(WindowSystem& windows, wkeWebView view, void* hostWindow,
                               DeviceContext dc, int x, int y, int cx, int cy);

private:
    void startEngine();
    void takeOverHost(WindowHandle hostWindow);
    void placeInputMethod(WindowHandle window);
    template <class Callback>
    void registerHandler(const char* key, EventHandler<Callback> handler, void* param,
                         void (*registration)(wkeWebView, const Callback*, void*));
    template <class Block>
    Block* userBlock(const char* key);

    WindowSystem* m_windows;
    wkeWebView m_view = nullptr;
};

}  // namespace nivra

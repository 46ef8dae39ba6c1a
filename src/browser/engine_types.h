#pragma once

// Types of the web engine's C interface (engine_functions.h). The engine is a shared library
// loaded at run time; these declarations are the contract between the program and every
// implementation of it (the Qt WebEngine one in qt_engine/, the recording fake of the tests).
//
// Texts: names ending in W take and give UTF-16 (wkeUtf16); the others take and give UTF-8,
// unless a function says otherwise. A text the engine returns stays valid until the next call
// of the same function on the same view; null means the engine has no value.

#include <cstddef>
#include <cstdint>

#include "browser/window_types.h"

// In the global namespace, as a C interface's types are.

using wkeUtf16 = char16_t;

struct wkeWebViewObject;
struct wkeStringObject;
struct wkeWebFrameObject;
struct jsExecStateObject;
struct wkeNetJobObject;
struct wkeWebUrlRequestObject;
struct wkeWebUrlResponseObject;

using wkeWebView = wkeWebViewObject*;
using wkeString = wkeStringObject*;  // a text owned by the engine
using wkeWebFrameHandle = wkeWebFrameObject*;
using jsExecState = jsExecStateObject*;
using wkeNetJob = wkeNetJobObject*;
using wkeWebUrlRequestPtr = wkeWebUrlRequestObject*;
using wkeWebUrlResponsePtr = wkeWebUrlResponseObject*;
using jsValue = std::int64_t;  // a script value; its encoding is the engine's

enum wkeNavigationType : std::int32_t {
    WKE_NAVIGATION_TYPE_LINKCLICK = 0,
    WKE_NAVIGATION_TYPE_FORMSUBMITTE = 1,
    WKE_NAVIGATION_TYPE_BACKFORWARD = 2,
    WKE_NAVIGATION_TYPE_RELOAD = 3,
    WKE_NAVIGATION_TYPE_FORMRESUBMITT = 4,
    WKE_NAVIGATION_TYPE_OTHER = 5,
};

enum wkeLoadingResult : std::int32_t {
    WKE_LOADING_SUCCEEDED = 0,
    WKE_LOADING_FAILED = 1,
    WKE_LOADING_CANCELED = 2,
};

enum wkeConsoleLevel : std::int32_t {
    wkeLevelDebug = 4,
    wkeLevelLog = 1,
    wkeLevelInfo = 5,
    wkeLevelWarning = 2,
    wkeLevelError = 3,
};

enum wkeCookieCommand : std::int32_t {
    wkeCookieCommandClearAllCookies = 0,
    wkeCookieCommandClearSessionCookies = 1,
    wkeCookieCommandFlushCookiesToFile = 2,
    wkeCookieCommandReloadCookiesFromFile = 3,
};

struct wkeRect {
    std::int32_t x;
    std::int32_t y;
    std::int32_t w;
    std::int32_t h;
};

struct wkePoint {
    std::int32_t x;
    std::int32_t y;
};

struct wkeWindowFeatures {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
    bool menuBarVisible;
    bool statusBarVisible;
    bool toolBarVisible;
    bool locationBarVisible;
    bool scrollbarsVisible;
    bool resizable;
    bool fullscreen;
};

struct wkeMediaLoadInfo {
    std::int32_t size;
    std::int32_t width;
    std::int32_t height;
    double duration;
};

struct wkeMemBuf {
    std::int32_t unuse;
    void* data;
    std::size_t length;
};

// Proxy settings, 208 bytes; the texts are UTF-8, zero-terminated within their fields.
struct wkeProxy {
    std::int32_t type;
    char hostname[100];
    std::uint16_t port;
    char username[50];
    char password[50];
};
static_assert(sizeof(wkeProxy) == 208);
static_assert(offsetof(wkeProxy, hostname) == 4 && offsetof(wkeProxy, port) == 104 &&
              offsetof(wkeProxy, username) == 106 && offsetof(wkeProxy, password) == 156);

// An engine callback is the address of a closure: the engine calls `invoke` with the closure's
// own address first, then the event's arguments, and takes its result as the event's answer.
// Whoever registers a callback owns the closure and keeps it alive while it is registered.
template <class Result, class... Args>
struct wkeCallback {
    Result (*invoke)(const wkeCallback* self, Args... args);
};

// Events of a view: the view first, the registration's param second, then the event's values.
using wkePaintUpdatedCallback =
    wkeCallback<void, wkeWebView, void*, nivra::DeviceContext, int, int, int, int>;
using wkeTitleChangedCallback = wkeCallback<void, wkeWebView, void*, wkeString>;
using wkeURLChangedCallback = wkeCallback<void, wkeWebView, void*, wkeString>;
using wkeURLChangedCallback2 = wkeCallback<void, wkeWebView, void*, wkeWebFrameHandle, wkeString>;
using wkeAlertBoxCallback = wkeCallback<void, wkeWebView, void*, wkeString>;
using wkeConfirmBoxCallback = wkeCallback<bool, wkeWebView, void*, wkeString>;
// message, default answer, and the string the handler writes its answer into.
using wkePromptBoxCallback = wkeCallback<bool, wkeWebView, void*, wkeString, wkeString, wkeString>;
// True lets the view navigate to the address.
using wkeNavigationCallback = wkeCallback<bool, wkeWebView, void*, wkeNavigationType, wkeString>;
// Returns the view that shows the new window's page, or null for none.
using wkeCreateViewCallback = wkeCallback<wkeWebView, wkeWebView, void*, wkeNavigationType,
                                          wkeString, const wkeWindowFeatures*>;
using wkeDocumentReadyCallback = wkeCallback<void, wkeWebView, void*>;
using wkeDocumentReady2Callback = wkeCallback<void, wkeWebView, void*, wkeWebFrameHandle>;
// address, result, reason of a failure
using wkeLoadingFinishCallback =
    wkeCallback<void, wkeWebView, void*, wkeString, wkeLoadingResult, wkeString>;
// True: the handler took the download over.
using wkeDownloadCallback = wkeCallback<bool, wkeWebView, void*, const char*>;
// level, message, source name, source line, stack trace
using wkeConsoleCallback = wkeCallback<void, wkeWebView, void*, wkeConsoleLevel, wkeString,
                                       wkeString, unsigned, wkeString>;
using wkeLoadUrlBeginCallback = wkeCallback<bool, wkeWebView, void*, const char*, wkeNetJob>;
using wkeLoadUrlEndCallback =
    wkeCallback<void, wkeWebView, void*, const char*, wkeNetJob, void*, int>;
// frame, script context, extension group, world id
using wkeDidCreateScriptContextCallback =
    wkeCallback<void, wkeWebView, void*, wkeWebFrameHandle, void*, int, int>;
using wkeWillReleaseScriptContextCallback =
    wkeCallback<void, wkeWebView, void*, wkeWebFrameHandle, void*, int>;
using wkeNetResponseCallback = wkeCallback<bool, wkeWebView, void*, const char*, wkeNetJob>;
using wkeMouseOverUrlChangedCallback = wkeCallback<void, wkeWebView, void*, wkeString>;
// The value a script run by wkeRunJsForAnswer ended with, as text ("" for a value that is no
// string). Called once, on the UI thread.
using wkeJsAnswerCallback = wkeCallback<void, wkeWebView, void*, wkeString>;
// The page printed as a PDF file's bytes (none when printing failed). Called once, on the UI
// thread.
using wkePdfCallback = wkeCallback<void, wkeWebView, void*, const char*, std::size_t>;
// The paper a PDF is printed on, and the one margin of all four sides.
struct wkePdfPage {
    int paper;  // 0: A4, 1: US Letter
    int marginMillimetres;
};
using wkeWillMediaLoadCallback =
    wkeCallback<void, wkeWebView, void*, const char*, wkeMediaLoadInfo*>;
using wkeOnShowDevtoolsCallback = wkeCallback<void, wkeWebView, void*>;
using wkeNetGetFaviconCallback = wkeCallback<void, wkeWebView, void*, const char*, wkeMemBuf*>;
// One cookie per call: param, name, value, domain, path, secure, HttpOnly, expiry (seconds
// since 1970, null for a session cookie). True stops the visit.
using wkeCookieVisitor =
    wkeCallback<bool, void*, const char*, const char*, const char*, const char*, int, int, int*>;

// Callbacks of one URL request: old request, new request, redirect response
using wkeOnUrlRequestWillRedirectCallback =
    wkeCallback<void, wkeWebView, void*, wkeWebUrlRequestPtr, wkeWebUrlRequestPtr,
                wkeWebUrlResponsePtr>;
using wkeOnUrlRequestDidReceiveResponseCallback =
    wkeCallback<void, wkeWebView, void*, wkeWebUrlRequestPtr, wkeWebUrlResponsePtr>;
using wkeOnUrlRequestDidReceiveDataCallback =
    wkeCallback<void, wkeWebView, void*, wkeWebUrlRequestPtr, const char*, int>;
using wkeOnUrlRequestDidFailCallback =
    wkeCallback<void, wkeWebView, void*, wkeWebUrlRequestPtr, wkeString>;
using wkeOnUrlRequestDidFinishLoadingCallback =
    wkeCallback<void, wkeWebView, void*, wkeWebUrlRequestPtr, double>;

// The five callbacks of a URL request, null for one not given. The engine copies what it
// needs during wkeNetStartUrlRequest; the record itself does not outlive that call.
struct wkeUrlRequestCallbacks {
    const wkeOnUrlRequestWillRedirectCallback* willRedirectCallback;
    const wkeOnUrlRequestDidReceiveResponseCallback* didReceiveResponseCallback;
    const wkeOnUrlRequestDidReceiveDataCallback* didReceiveDataCallback;
    const wkeOnUrlRequestDidFailCallback* didFailCallback;
    const wkeOnUrlRequestDidFinishLoadingCallback* didFinishLoadingCallback;
};

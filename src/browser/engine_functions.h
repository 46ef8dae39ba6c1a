#pragma once

// Every function of the web engine's C interface, as one list:
//   X(result type, name, (parameters), (arguments))
// engine.h turns it into the program's declarations (each loaded on its first call) and
// engine_exports.h into the exported definitions an engine library provides. All run on the UI
// thread; every function but the first group takes the view first.

#include "browser/engine_types.h"

// clang-format off
#define NIVRA_ENGINE_FUNCTIONS(X) \
    /* Engine start and views */ \
    X(bool, wkeIsInitialize, (), ()) \
    X(void, wkeInitialize, (), ()) \
    X(wkeWebView, wkeCreateWebView, (), ()) \
    X(void, wkeDestroyWebView, (wkeWebView webView), (webView)) \
    /* Engine strings: lengths count UTF-16 units; wkeDeleteString frees what wkeCreateStringW made */ \
    X(const wkeUtf16*, wkeGetStringW, (wkeString string), (string)) \
    X(wkeString, wkeCreateStringW, (const wkeUtf16* text, std::size_t length), (text, length)) \
    X(void, wkeDeleteString, (wkeString string), (string)) \
    /* Host window, size, painting */ \
    X(void, wkeSetHandle, (wkeWebView webView, nivra::WindowHandle window), (webView, window)) \
    X(nivra::WindowHandle, wkeGetHostHWND, (wkeWebView webView), (webView)) \
    X(void, wkeSetTransparent, (wkeWebView webView, bool transparent), (webView, transparent)) \
    X(void, wkeResize, (wkeWebView webView, int width, int height), (webView, width, height)) \
    X(void, wkeRepaintIfNeeded, (wkeWebView webView), (webView)) \
    X(nivra::DeviceContext, wkeGetViewDC, (wkeWebView webView), (webView)) \
    X(void, wkePaint, (wkeWebView webView, void* bits, int pitch), (webView, bits, pitch)) \
    X(int, wkeGetWidth, (wkeWebView webView), (webView)) \
    X(int, wkeGetHeight, (wkeWebView webView), (webView)) \
    X(int, wkeGetContentWidth, (wkeWebView webView), (webView)) \
    X(int, wkeGetContentHeight, (wkeWebView webView), (webView)) \
    /* Input */ \
    X(bool, wkeFireKeyDownEvent, (wkeWebView webView, unsigned virtualKeyCode, unsigned flags, bool systemKey), (webView, virtualKeyCode, flags, systemKey)) \
    X(bool, wkeFireKeyUpEvent, (wkeWebView webView, unsigned virtualKeyCode, unsigned flags, bool systemKey), (webView, virtualKeyCode, flags, systemKey)) \
    X(bool, wkeFireKeyPressEvent, (wkeWebView webView, unsigned charCode, unsigned flags, bool systemKey), (webView, charCode, flags, systemKey)) \
    X(bool, wkeFireMouseEvent, (wkeWebView webView, unsigned message, int x, int y, unsigned flags), (webView, message, x, y, flags)) \
    X(bool, wkeFireContextMenuEvent, (wkeWebView webView, int x, int y, unsigned flags), (webView, x, y, flags)) \
    X(bool, wkeFireMouseWheelEvent, (wkeWebView webView, int x, int y, int delta, unsigned flags), (webView, x, y, delta, flags)) \
    X(bool, wkeFireWindowsMessage, (wkeWebView webView, nivra::WindowHandle window, unsigned message, nivra::WParam wParam, nivra::LParam lParam, nivra::LResult* result), (webView, window, message, wParam, lParam, result)) \
    X(void, wkeSetFocus, (wkeWebView webView), (webView)) \
    X(void, wkeKillFocus, (wkeWebView webView), (webView)) \
    X(wkeRect, wkeGetCaretRect, (wkeWebView webView), (webView)) \
    X(int, wkeGetCursorInfoType, (wkeWebView webView), (webView)) \
    X(void, wkeSetDragFiles, (wkeWebView webView, const wkePoint* clientPos, const wkePoint* screenPos, wkeString* files, int filesCount), (webView, clientPos, screenPos, files, filesCount)) \
    /* Per-view key store: a key never set reads null */ \
    X(void*, wkeGetUserKeyValue, (wkeWebView webView, const char* key), (webView, key)) \
    X(void, wkeSetUserKeyValue, (wkeWebView webView, const char* key, void* value), (webView, key, value)) \
    /* Event registration: a null callback unregisters */ \
    X(void, wkeOnPaintUpdated, (wkeWebView webView, const wkePaintUpdatedCallback* callback, void* param), (webView, callback, param)) \
    X(void, wkeOnTitleChanged, (wkeWebView webView, const wkeTitleChangedCallback* callback, void* param), (webView, callback, param)) \
    X(void, wkeOnURLChanged, (wkeWebView webView, const wkeURLChangedCallback* callback, void* param), (webView, callback, param)) \
    X(void, wkeOnURLChanged2, (wkeWebView webView, const wkeURLChangedCallback2* callback, void* param), (webView, callback, param)) \
    X(void, wkeOnAlertBox, (wkeWebView webView, const wkeAlertBoxCallback* callback, void* param), (webView, callback, param)) \
    X(void, wkeOnConfirmBox, (wkeWebView webView, const wkeConfirmBoxCallback* callback, void* param), (webView, callback, param)) \
    X(void, wkeOnPromptBox, (wkeWebView webView, const wkePromptBoxCallback* callback, void* param), (webView, callback, param)) \
    X(void, wkeOnNavigation, (wkeWebView webView, const wkeNavigationCallback* callback, void* param), (webView, callback, param)) \
    X(void, wkeOnCreateView, (wkeWebView webView, const wkeCreateViewCallback* callback, void* param), (webView, callback, param)) \
    X(void, wkeOnDocumentReady, (wkeWebView webView, const wkeDocumentReadyCallback* callback, void* param), (webView, callback, param)) \
    X(void, wkeOnDocumentReady2, (wkeWebView webView, const wkeDocumentReady2Callback* callback, void* param), (webView, callback, param)) \
    X(void, wkeOnLoadingFinish, (wkeWebView webView, const wkeLoadingFinishCallback* callback, void* param), (webView, callback, param)) \
    X(void, wkeOnDownload, (wkeWebView webView, const wkeDownloadCallback* callback, void* param), (webView, callback, param)) \
    X(void, wkeOnConsole, (wkeWebView webView, const wkeConsoleCallback* callback, void* param), (webView, callback, param)) \
    X(void, wkeOnLoadUrlBegin, (wkeWebView webView, const wkeLoadUrlBeginCallback* callback, void* param), (webView, callback, param)) \
    X(void, wkeOnLoadUrlEnd, (wkeWebView webView, const wkeLoadUrlEndCallback* callback, void* param), (webView, callback, param)) \
    X(void, wkeOnDidCreateScriptContext, (wkeWebView webView, const wkeDidCreateScriptContextCallback* callback, void* param), (webView, callback, param)) \
    X(void, wkeOnWillReleaseScriptContext, (wkeWebView webView, const wkeWillReleaseScriptContextCallback* callback, void* param), (webView, callback, param)) \
    X(void, wkeNetOnResponse, (wkeWebView webView, const wkeNetResponseCallback* callback, void* param), (webView, callback, param)) \
    X(void, wkeOnMouseOverUrlChanged, (wkeWebView webView, const wkeMouseOverUrlChangedCallback* callback, void* param), (webView, callback, param)) \
    X(void, wkeOnWillMediaLoad, (wkeWebView webView, const wkeWillMediaLoadCallback* callback, void* param), (webView, callback, param)) \
    X(void, wkeVisitAllCookie, (wkeWebView webView, void* params, const wkeCookieVisitor* visitor), (webView, params, visitor)) \
    X(void, wkeShowDevtools, (wkeWebView webView, const wkeUtf16* path, const wkeOnShowDevtoolsCallback* callback, void* param), (webView, path, callback, param)) \
    X(int, wkeNetGetFavicon, (wkeWebView webView, const wkeNetGetFaviconCallback* callback, void* param), (webView, callback, param)) \
    X(int, wkeNetStartUrlRequest, (wkeWebView webView, wkeWebUrlRequestPtr request, void* param, const wkeUrlRequestCallbacks* callbacks), (webView, request, param, callbacks)) \
    /* Settings */ \
    X(void, wkeSetDebugConfig, (wkeWebView webView, const char* debugString, const char* param), (webView, debugString, param)) \
    X(void, wkeSetNavigationToNewWindowEnable, (wkeWebView webView, bool enable), (webView, enable)) \
    X(void, wkeSetMouseEnabled, (wkeWebView webView, bool enable), (webView, enable)) \
    X(void, wkeSetTouchEnabled, (wkeWebView webView, bool enable), (webView, enable)) \
    X(void, wkeSetNpapiPluginsEnabled, (wkeWebView webView, bool enable), (webView, enable)) \
    X(void, wkeSetHeadlessEnabled, (wkeWebView webView, bool enable), (webView, enable)) \
    X(void, wkeSetDragEnable, (wkeWebView webView, bool enable), (webView, enable)) \
    X(void, wkeSetDragDropEnable, (wkeWebView webView, bool enable), (webView, enable)) \
    X(void, wkeSetMemoryCacheEnable, (wkeWebView webView, bool enable), (webView, enable)) \
    X(void, wkeSetCspCheckEnable, (wkeWebView webView, bool enable), (webView, enable)) \
    /* The view shows a file of `folder` (file-system bytes; "" ends it): its page's nivra-picture: addresses are read from that folder, which the engine keeps one of (the one set last), and the page loads from the web only what lies on `webHost` (scheme and host; "": nothing) */ \
    X(void, wkeSetLocalPictures, (wkeWebView webView, const char* folder, const char* webHost), (webView, folder, webHost)) \
    X(void, wkeSetViewProxy, (wkeWebView webView, const wkeProxy* proxy), (webView, proxy)) \
    X(void, wkeSetViewNetInterface, (wkeWebView webView, const char* netInterface), (webView, netInterface)) \
    X(const char*, wkeGetName, (wkeWebView webView), (webView)) \
    X(void, wkeSetName, (wkeWebView webView, const char* name), (webView, name)) \
    X(void, wkeSleep, (wkeWebView webView), (webView)) \
    X(void, wkeWake, (wkeWebView webView), (webView)) \
    X(bool, wkeIsAwake, (wkeWebView webView), (webView)) \
    X(void, wkeSetUserAgentW, (wkeWebView webView, const wkeUtf16* userAgent), (webView, userAgent)) \
    X(const char*, wkeGetUserAgent, (wkeWebView webView), (webView)) \
    X(void, wkeSetZoomFactor, (wkeWebView webView, float factor), (webView, factor)) \
    X(float, wkeGetZoomFactor, (wkeWebView webView), (webView)) \
    X(void, wkeSetEditable, (wkeWebView webView, bool editable), (webView, editable)) \
    X(void, wkeSetMediaVolume, (wkeWebView webView, float volume), (webView, volume)) \
    X(float, wkeGetMediaVolume, (wkeWebView webView), (webView)) \
    X(void, wkeSetDeviceParameter, (wkeWebView webView, const char* device, const char* paramStr, int paramInt, float paramFloat), (webView, device, paramStr, paramInt, paramFloat)) \
    X(void, wkeAddPluginDirectory, (wkeWebView webView, const wkeUtf16* path), (webView, path)) \
    X(void, wkeGC, (wkeWebView webView, int intervalSeconds), (webView, intervalSeconds)) \
    X(void, wkeSetResourceGc, (wkeWebView webView, int intervalSeconds), (webView, intervalSeconds)) \
    /* Loading */ \
    X(void, wkeLoadW, (wkeWebView webView, const wkeUtf16* url), (webView, url)) \
    X(void, wkeLoadURLW, (wkeWebView webView, const wkeUtf16* url), (webView, url)) \
    X(void, wkeLoadHTMLW, (wkeWebView webView, const wkeUtf16* html), (webView, html)) \
    X(void, wkeLoadHtmlWithBaseUrl, (wkeWebView webView, const char* html, const char* baseUrl), (webView, html, baseUrl)) \
    X(void, wkeLoadFileW, (wkeWebView webView, const wkeUtf16* fileName), (webView, fileName)) \
    X(void, wkePostURLW, (wkeWebView webView, const wkeUtf16* url, const char* postData, int postLength), (webView, url, postData, postLength)) \
    X(const char*, wkeGetURL, (wkeWebView webView), (webView)) \
    X(const char*, wkeGetSource, (wkeWebView webView), (webView)) \
    X(const wkeUtf16*, wkeGetTitleW, (wkeWebView webView), (webView)) \
    X(bool, wkeIsLoading, (wkeWebView webView), (webView)) \
    X(bool, wkeIsLoadingSucceeded, (wkeWebView webView), (webView)) \
    X(bool, wkeIsLoadingFailed, (wkeWebView webView), (webView)) \
    X(bool, wkeIsLoadingCompleted, (wkeWebView webView), (webView)) \
    X(bool, wkeIsDocumentReady, (wkeWebView webView), (webView)) \
    X(void, wkeStopLoading, (wkeWebView webView), (webView)) \
    X(void, wkeReload, (wkeWebView webView), (webView)) \
    X(bool, wkeCanGoBack, (wkeWebView webView), (webView)) \
    X(bool, wkeGoBack, (wkeWebView webView), (webView)) \
    X(bool, wkeCanGoForward, (wkeWebView webView), (webView)) \
    X(bool, wkeGoForward, (wkeWebView webView), (webView)) \
    X(const char*, wkeUtilSerializeToMHTML, (wkeWebView webView), (webView)) \
    /* Editing */ \
    X(void, wkeEditorSelectAll, (wkeWebView webView), (webView)) \
    X(void, wkeEditorUnSelect, (wkeWebView webView), (webView)) \
    X(void, wkeEditorCopy, (wkeWebView webView), (webView)) \
    X(void, wkeEditorCut, (wkeWebView webView), (webView)) \
    X(void, wkeEditorPaste, (wkeWebView webView), (webView)) \
    X(void, wkeEditorDelete, (wkeWebView webView), (webView)) \
    X(void, wkeEditorUndo, (wkeWebView webView), (webView)) \
    X(void, wkeEditorRedo, (wkeWebView webView), (webView)) \
    /* Cookies */ \
    X(const char*, wkeGetCookie, (wkeWebView webView), (webView)) \
    X(const wkeUtf16*, wkeGetCookieW, (wkeWebView webView), (webView)) \
    X(void, wkeSetCookie, (wkeWebView webView, const char* url, const char* cookie), (webView, url, cookie)) \
    X(void, wkeSetCookieEnabled, (wkeWebView webView, bool enable), (webView, enable)) \
    X(bool, wkeIsCookieEnabled, (wkeWebView webView), (webView)) \
    X(void, wkeSetCookieJarPath, (wkeWebView webView, const wkeUtf16* path), (webView, path)) \
    X(void, wkeSetCookieJarFullPath, (wkeWebView webView, const wkeUtf16* path), (webView, path)) \
    X(void, wkeSetLocalStorageFullPath, (wkeWebView webView, const wkeUtf16* path), (webView, path)) \
    X(void, wkePerformCookieCommand, (wkeWebView webView, wkeCookieCommand command), (webView, command)) \
    /* Script and frames */ \
    X(jsValue, wkeRunJSW, (wkeWebView webView, const wkeUtf16* script), (webView, script)) \
    X(jsValue, wkeRunJS, (wkeWebView webView, const char* script), (webView, script)) \
    X(jsValue, wkeRunJsByFrame, (wkeWebView webView, wkeWebFrameHandle frame, const char* script, bool isInClosure), (webView, frame, script, isInClosure)) \
    /* Runs the UTF-8 script in the main frame (after a running load, as wkeRunJS) and calls back once with its value; never when the view ends first */ \
    /* Prints the page (its print style sheet; A4, 15 mm margins unless the page says otherwise) to PDF and calls back once with the bytes; never when the view ends first */ \
    X(void, wkePrintToPdf, (wkeWebView webView, const wkePdfPage* page, const wkePdfCallback* callback, void* param), (webView, page, callback, param)) \
    /* The system's print dialog for the page (modal); what the writer accepts is printed with the page's print style sheet */ \
    X(void, wkePrint, (wkeWebView webView), (webView)) \
    X(void, wkeRunJsForAnswer, (wkeWebView webView, const char* script, const wkeJsAnswerCallback* callback, void* param), (webView, script, callback, param)) \
    X(jsExecState, wkeGlobalExec, (wkeWebView webView), (webView)) \
    X(jsExecState, wkeGetGlobalExecByFrame, (wkeWebView webView, wkeWebFrameHandle frame), (webView, frame)) \
    X(void, wkeWebFrameGetMainWorldScriptContext, (wkeWebView webView, wkeWebFrameHandle frame, void** context), (webView, frame, context)) \
    X(wkeWebFrameHandle, wkeWebFrameGetMainFrame, (wkeWebView webView), (webView)) \
    X(bool, wkeIsMainFrame, (wkeWebView webView, wkeWebFrameHandle frame), (webView, frame)) \
    X(bool, wkeIsWebRemoteFrame, (wkeWebView webView, wkeWebFrameHandle frame), (webView, frame)) \
    X(const char*, wkeGetFrameUrl, (wkeWebView webView, wkeWebFrameHandle frame), (webView, frame)) \
    X(void, wkeInsertCSSByFrame, (wkeWebView webView, wkeWebFrameHandle frame, const char* cssText), (webView, frame, cssText)) \
    X(bool, wkeIsProcessingUserGesture, (wkeWebView webView), (webView))
// clang-format on

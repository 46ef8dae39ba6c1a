#pragma once

// The one off-the-record profile all engine views share. The views show the program's own
// pages; in one profile those pages can live in one renderer process instead of one each
// (Chromium never lets two profiles share a renderer). What a view sets that Qt keeps per
// profile stays the view's own: its cookie switch here, its downloads and user agent in
// EngineView.
//
// Threads: claim, release and refuseCookiesFor on the UI thread; the cookie filter they install
// runs on the engine's network thread and reads the refused origins under a lock.

#include <QString>

class QUrl;
class QWebEngineProfile;

namespace nivra::qt_engine {

// The shared profile, made by the first claim. Each view claims it once and releases it after
// its page is gone; the last release deletes it, so no profile outlives the views.
QWebEngineProfile* claimSharedProfile();
void releaseSharedProfile();

// A view's cookie switch: cookies are refused for requests made for a page of `origin` while
// some view showing that origin has them off. `view` identifies the view; an empty origin
// takes its refusal back.
void refuseCookiesFor(const void* view, const QString& origin);

// The origin a page's requests are matched by: scheme, host and port.
QString originOf(const QUrl& url);

}  // namespace nivra::qt_engine

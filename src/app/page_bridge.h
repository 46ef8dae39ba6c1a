#pragma once

// The bridge to the two local pages: the navigation bar (nav.html: msg, setName, setImg, setBk)
// and the preview (index.html: setMd). The program only calls script functions in them.

#include <string>
#include <string_view>

namespace nivra {

struct AppContext;
class Toolkit;

// The text as a script string literal: between single quotes, with backslash and single quote
// escaped (\\ \'), and every control character and DEL written as an escape (\b \t \n \f \r,
// the others \u00XX), so no raw control byte reaches the engine; the one escaper of
// text/json_escape.h writes it. The text is program text: a GBK trail byte that happens to be
// 0x5C belongs to its character and is copied as it is.
std::string scriptLiteral(std::string_view text);

// function('argument') with the argument written by scriptLiteral.
std::string scriptCall(std::string_view function, std::string_view argument);

// Shows a status message in the navigation bar: msg('text'). From a worker thread the call is
// handed to the UI thread, where the browser views live.
void showStatus(const AppContext& context, std::string_view text);
// A status that stays shown (also again after later, passing statuses) until
// releaseLastingStatus: msgKeep('text'). For failures the writer must not miss.
void showLastingStatus(const AppContext& context, std::string_view text);
// Lets the lasting status go: msgRelease().
void releaseLastingStatus(const AppContext& context);
// The user's name and avatar address in the navigation bar: setName('...'), setImg('...').
void showName(const AppContext& context, std::string_view nickname);
void showAvatar(const AppContext& context, std::string_view address);

// The path of one of the pages: in the pages folder beside the program (a build tree) or, when
// the page is not there, in the installed pages folder relative to the program.
std::string pagePath(Toolkit& toolkit, std::string_view fileName);

// Whether a link may be handed to the desktop's browser: only http, https and mailto
// addresses (the scheme compared without regard to case). Everything else (file:,
// javascript:, data:, custom schemes, "") is refused, so a note cannot make the desktop open
// local files or programs.
bool isOpenableLink(std::string_view address);

// The preview's navigation handler: opens an allowed link in the desktop's browser and always
// answers false, so the preview never leaves its page.
bool onPreviewNavigation(Toolkit& toolkit, std::string_view address);

}  // namespace nivra

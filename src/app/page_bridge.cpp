/*
 * Carries text between the program and its web pages. Status, name and avatar updates become
 * script calls on the navigation bar, with each text argument quoted as a literal, and are run on
 * the UI thread from whichever thread they come. The rest finds page files on disk and decides
 * which preview links go to the system browser.
 */
#include "app/page_bridge.h"

#include <array>
#include <cctype>
#include <filesystem>
#include <string>

#include "app/app_context.h"
#include "app/toolkit.h"
#include "browser/browser_view.h"
#include "program_files/program_files.h"
#include "text/conversions.h"
#include "text/json_escape.h"

namespace nivra {

namespace {

void runInNavigationBar(const AppContext& context, std::string script) {
    if (context.toolkit.onUiThread()) {
        context.navView.runScript(script);
        return;
    }
    // The task may run after this call has returned, so it owns the script and refers to the view
    // directly instead of the caller's context. The view must still exist when the task runs.
    BrowserView& view = context.navView;
    context.toolkit.postToUiThread([&view, script = std::move(script)] { view.runScript(script); });
}

}  // namespace

std::string scriptLiteral(std::string_view text) {
    // A raw zero byte would end the script text in the engine, and the other control bytes are
    // at the mercy of each conversion on the way: every one is written as an escape.
    static constexpr JsonEscapeRules kScriptLiteral{
        .programText = true, .quote = '\'', .escapeDelete = true};
    // The quotes added here must match the quote named in the rules, or a quote inside the text
    // would end the literal early.
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    appendJsonEscaped(text, out, kScriptLiteral);
    out += '\'';
    return out;
}

// The function name goes in unescaped, so it must be a plain identifier: msg with ok gives
// msg('ok').
std::string scriptCall(std::string_view function, std::string_view argument) {
    std::string out(function);
    out += '(';
    out += scriptLiteral(argument);
    out += ')';
    return out;
}

void showStatus(const AppContext& context, std::string_view text) {
    runInNavigationBar(context, scriptCall("msg", text));
}

void showLastingStatus(const AppContext& context, std::string_view text) {
    runInNavigationBar(context, scriptCall("msgKeep", text));
}

void releaseLastingStatus(const AppContext& context) {
    runInNavigationBar(context, "msgRelease()");
}

void showName(const AppContext& context, std::string_view nickname) {
    runInNavigationBar(context, scriptCall("setName", nickname));
}

void showAvatar(const AppContext& context, std::string_view address) {
    runInNavigationBar(context, scriptCall("setImg", address));
}

std::string pagePath(Toolkit& toolkit, std::string_view fileName) {
    // Program text in and out; the file system is asked in UTF-8.
    const std::filesystem::path programFolder(gbkToUtf8(toolkit.runDirectory()));
    const std::filesystem::path folder = firstHolding(pagesFolders(programFolder), fileName);
    return utf8ToGbk((folder / fileName).string());
}

bool isOpenableLink(std::string_view address) {
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    std::string scheme;
    for (char c : address.substr(0, colon)) {
        // The cast is needed because tolower is undefined for negative char values. Lowering makes
        // HTTPS: match https.
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

// Answers false for every address, whether or not it was passed to the system browser.
bool onPreviewNavigation(Toolkit& toolkit, std::string_view address) {
    if (isOpenableLink(address)) {
        toolkit.openInSystemBrowser(address);
    }
    return false;
}

}  // namespace nivra

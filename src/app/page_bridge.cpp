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
#include "text/text_search.h"

namespace nivra {

namespace {

// The script's short escapes of control characters; the others are written as \xHH.
constexpr std::array<std::string_view, 0x20> kShortEscapes = [] {
    std::array<std::string_view, 0x20> table{};
    table['\b'] = "\\b";
    table['\t'] = "\\t";
    table['\n'] = "\\n";
    table['\v'] = "\\v";
    table['\f'] = "\\f";
    table['\r'] = "\\r";
    return table;
}();

// A control character would reach the engine as it is: a zero byte ends the script text there,
// and the others are at the mercy of each conversion on the way. Each one, and DEL, is written
// as an escape.
void appendCharacter(unsigned char c, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    if (c < kShortEscapes.size() && !kShortEscapes[c].empty()) {
        out += kShortEscapes[c];
    } else if (c < 0x20 || c == 0x7F) {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
    } else {
        out += static_cast<char>(c);
    }
}

void runInNavigationBar(const AppContext& context, std::string script) {
    if (context.toolkit.onUiThread()) {
        context.navView.runScript(script);
        return;
    }
    BrowserView& view = context.navView;
    context.toolkit.postToUiThread([&view, script = std::move(script)] { view.runScript(script); });
}

}  // namespace

std::string scriptLiteral(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = characterLength(text, i);
        if (length > 1) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        switch (text[i]) {
            case '\\':
                out += "\\\\";
                break;
            case '\'':
                out += "\\'";
                break;
            default:
                appendCharacter(static_cast<unsigned char>(text[i]), out);
        }
        ++i;
    }
    out += '\'';
    return out;
}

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
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

bool onPreviewNavigation(Toolkit& toolkit, std::string_view address) {
    if (isOpenableLink(address)) {
        toolkit.openInSystemBrowser(address);
    }
    return false;
}

}  // namespace nivra

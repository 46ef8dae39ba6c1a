/*
 * Turns command-line arguments into an action or a file to open, and builds the version and help
 * texts. The option table drives the matching, while the usage part of the help is written out by
 * hand, so a new option needs both. The variable and folder tables feed only the help text.
 * Nothing here prints or keeps state: callers receive a value and act on it.
 */
#include "app/command_line.h"

#include <string>

#include "service_client/addresses.h"

namespace nivra {

namespace {

struct Option {
    std::string_view name;
    CommandLineAction action;
};

constexpr Option kOptions[] = {
    {"--help", CommandLineAction::ShowHelp},
    {"-h", CommandLineAction::ShowHelp},
    {"--version", CommandLineAction::ShowVersion},
};

struct Variable {
    std::string_view name;
    std::string_view meaning;
    std::string (*current)();  // its value now, or nullptr when it has none worth showing
};

// Gives an empty address a visible word, since its help entry would otherwise end in a bare ";
// now: ".
std::string announcementOrNone() {
    const std::string address = announcementUrl();
    return address.empty() ? std::string("none") : address;
}

// The third member is a function and not a stored text, so helpText shows the value at the moment
// it is called; nullptr leaves out the "; now: " part.
const Variable kVariables[] = {
    {"NIVRA_SERVICE_BASE", "the writing service's address (scheme and host)", serviceBase},
    {"NIVRA_UPLOAD_ENDPOINT", "where images are uploaded", uploadEndpoint},
    {"NIVRA_IMAGE_HOST", "where the service's images are served from (the backup copies them)",
     imageHost},
    {"NIVRA_ANNOUNCEMENT_URL", "the page the About window reads", announcementOrNone},
    {"NIVRA_ENGINE_LIBRARY", "a web engine library to load when none lies with the program",
     nullptr},
    {"NIVRA_LOG",
     "\"debug\" writes a diagnostics log to stderr and the state folder (no cookies, no note "
     "text)",
     nullptr},
    {"NIVRA_TRACE_STARTUP",
     "\"1\" writes a line to stderr at each step of the start, with its time", nullptr},
    {"QT_QUICK_BACKEND, QSG_RHI_BACKEND",
     "how the web views draw; without either they use Qt Quick's software renderer and the "
     "program no OpenGL",
     nullptr},
    {"QTWEBENGINE_CHROMIUM_FLAGS",
     "switches for the web engine (Chromium); the program adds its own to them", nullptr},
};

struct Folder {
    std::string_view variable;
    std::string_view fallback;
    std::string_view holds;
};

constexpr Folder kFolders[] = {
    {"$XDG_CONFIG_HOME", "~/.config", "settings and the recent local files"},
    {"$XDG_STATE_HOME", "~/.local/state", "drafts and the diagnostics log"},
    {"$XDG_DATA_HOME", "~/.local/share", "the sign-in web profile"},
};

void appendPadded(std::string& out, std::string_view text, std::size_t width) {
    out += text;
    // A text as wide as the column or wider still gets one space, so columns never touch; the test
    // also keeps the unsigned subtraction from wrapping. With width 17, "$XDG_CONFIG_HOME" (16)
    // gets one space and "$XDG_DATA_HOME" (14) three.
    out.append(text.size() < width ? width - text.size() : 1, ' ');
}

}  // namespace

// The arguments form the outer loop, so their order decides, not the table's: "--version --help"
// gives ShowVersion. Only whole arguments match, and unknown ones are passed over.
CommandLineAction commandLineAction(const std::vector<std::string_view>& arguments) {
    for (std::string_view argument : arguments) {
        if (argument == "--") {
            break;
        }
        for (const Option& option : kOptions) {
            if (argument == option.name) {
                return option.action;
            }
        }
    }
    return CommandLineAction::Run;
}

std::optional<std::string> fileArgument(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--") {
            // The argument after "--" is taken as it is, so a file named "-a.md" can be opened; a
            // final "--" gives nothing.
            return i + 1 < arguments.size() ? std::optional(arguments[i + 1]) : std::nullopt;
        }
        // front() needs a non-empty string, so emptiness is tested first.
        if (!arguments[i].empty() && arguments[i].front() != '-') {
            return arguments[i];
        }
    }
    return std::nullopt;
}

std::string versionText() {
    return std::string("nivra ") + NIVRA_VERSION + "\n";
}

std::string helpText() {
    std::string out =
        "Usage: nivra [options] [file.md]\n"
        "\n"
        "Nivra, a markdown editor for the Jianshu writing service.\n"
        "A file named on the command line (.md, .markdown or .txt) is opened in the editor.\n"
        "\n"
        "Options:\n"
        "  -h, --help   show this help and end\n"
        "  --version    show the version and end\n"
        "Other options are passed on to Qt (for example -platform xcb, -style Fusion) and to\n"
        "its web engine.\n"
        "\n"
        "Environment variables:\n";
    for (const Variable& variable : kVariables) {
        out += "  ";
        out += variable.name;
        out += "\n      ";
        out += variable.meaning;
        if (variable.current != nullptr) {
            out += "; now: ";
            out += variable.current();
        }
        out += '\n';
    }
    out +=
        "\n"
        "Folders (each holds a folder nivra/; a variable that is unset means its default):\n";
    for (const Folder& folder : kFolders) {
        out += "  ";
        appendPadded(out, folder.variable, 17);
        appendPadded(out, std::string("(") + std::string(folder.fallback) + ")", 17);
        out += folder.holds;
        out += '\n';
    }
    return out;
}

}  // namespace nivra

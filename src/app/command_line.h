#pragma once

// The program's own command-line options. Everything else on the command line is left to Qt
// and its web engine, which take options of their own (-platform, -style, Chromium switches).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nivra {

enum class CommandLineAction {
    Run,          // start the program
    ShowHelp,     // print helpText() and end
    ShowVersion,  // print versionText() and end
};

// What the arguments (without the program's name) ask for: the first of --help, -h and
// --version decides; "--" ends the options.
CommandLineAction commandLineAction(const std::vector<std::string_view>& arguments);

// The markdown file to open at start, from the arguments Qt left (its own options, such as
// -platform xcb, are taken out by then): the first one that is no option, or the one after "--".
// Chromium's switches all begin with "-".
std::optional<std::string> fileArgument(const std::vector<std::string>& arguments);

// "nivra <version>" and a line feed.
std::string versionText();

// Usage, options, the environment variables the program reads (with the values they have now)
// and the folders it keeps its files in.
std::string helpText();

}  // namespace nivra

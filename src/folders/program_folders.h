#pragma once

// The folders the program keeps its files in between runs, one per kind of file:
//   state  (drafts, the log)            $XDG_STATE_HOME/nivra   or ~/.local/state/nivra
//   config (settings, recent files)     $XDG_CONFIG_HOME/nivra  or ~/.config/nivra
//   data   (the sign-in web profile)    $XDG_DATA_HOME/nivra    or ~/.local/share/nivra
// A relative XDG variable is ignored, as the base directory specification says. Every folder the
// program makes there is its user's alone (0700).

#include <filesystem>
#include <string_view>

namespace nivra {

enum class ProgramFolder { State, Config, Data };

// The program's folder of that kind; empty when neither the variable nor HOME is an absolute
// path. Nothing is made on disk.
std::filesystem::path programFolder(ProgramFolder kind);

enum class FolderProblem { None, NotAbsolute, CannotMake, NotAFolder, CannotRestrict, NoAccess };

// Makes `folder` and any missing folder above it (new ones 0700) and leaves `folder` itself
// owner-only (an existing one is tightened). A problem when it is no usable folder: a file or a
// symbolic link in its place, no permission, a relative or empty path.
FolderProblem preparePrivateFolder(const std::filesystem::path& folder);

// What went wrong, to follow the folder's path in a message: "is not a folder".
const char* folderProblemText(FolderProblem problem);

}  // namespace nivra

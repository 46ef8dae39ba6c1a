#pragma once

// Where the sign-in view keeps its web profile (cookies, local storage) between runs:
// $XDG_DATA_HOME/nivra/sign-in-profile ($HOME/.local/share when XDG_DATA_HOME is unset).

#include <QString>

namespace nivra {

// The profile folder, made if missing, with it and nivra/ owner-only (0700). "" when it cannot
// be used (not creatable, not a folder, not readable and writable by us): the view then keeps
// nothing between runs, and `problem` says why.
QString signInProfileFolder(QString* problem = nullptr);

}  // namespace nivra

#pragma once

// Where the sign-in view keeps its web profile (cookies, local storage) between runs:
// $XDG_DATA_HOME/nivra/sign-in-profile ($HOME/.local/share when XDG_DATA_HOME is unset).

#include <QList>
#include <QNetworkCookie>
#include <QString>

namespace nivra {

// The profile folder, made if missing, with it and nivra/ owner-only (0700). "" when it cannot
// be used (not creatable, not a folder, not readable and writable by us): the view then keeps
// nothing between runs, and `problem` says why.
QString signInProfileFolder(QString* problem = nullptr);

// The cookies with an expiry still to come that the web engine keeps in the profile folder (its
// "Cookies" database), read-only; none when there is no such database or it cannot be read
// (for example while another run holds it).
QList<QNetworkCookie> rememberedCookies(const QString& folder);

}  // namespace nivra

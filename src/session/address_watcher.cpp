/*
 * Turns one navigation into updated flags and a list of actions, and carries out none of them
 * itself. A sign-in or sign-out address sets a flag; a later arrival at the home address completes
 * it and clears the flag.
 */
#include "session/address_watcher.h"

#include <string>

namespace nivra {

WatcherOutcome watchAddress(WatcherFlags flags, std::string_view address,
                            std::string_view baseAddress) {
    // The size test rejects a longer address such as base + "/x/", which passes both other tests
    // for "/".
    const auto is = [&](std::string_view path) {
        return address.size() == baseAddress.size() + path.size() &&
               address.starts_with(baseAddress) && address.ends_with(path);
    };
    const std::string qqCallback =
        std::string(baseAddress) + "/users/auth/qq_connect/callback?code=";
    const bool home = is("/");

    WatcherOutcome out;
    auto& act = out.actions;
    if (home && flags.startupHomePending) {
        flags.startupHomePending = false;
        // Cleared here so that the sign-in rule below does not also fire for this address.
        flags.signInPending = false;
        act.push_back(WatcherAction::SelectDocumentsPage);
    }
    if (is("/sessions") && !flags.signInPending) {
        flags.signInPending = true;
    }
    // With the flag set, seeing this address again after the reload asks for no second one.
    if (address.starts_with(qqCallback) && !flags.signInPending) {
        flags.signInPending = true;
        act.push_back(WatcherAction::ReloadAddress);
    }
    if (home && flags.signInPending) {
        flags.signInPending = false;
        act.push_back(WatcherAction::NavigateHome);
        act.push_back(WatcherAction::SelectDocumentsPage);
    }
    if (is("/sign_out") && !flags.signOutPending) {
        flags.signOutPending = true;
    }
    if (home && flags.signOutPending) {
        act.push_back(WatcherAction::EndSession);
        flags.signOutPending = false;
        act.push_back(WatcherAction::NavigateHome);
        act.push_back(WatcherAction::ShowSignedOut);
    }
    out.flags = flags;
    return out;
}

}  // namespace nivra

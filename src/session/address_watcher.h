#pragma once

#include <string_view>
#include <vector>

namespace nivra {

// What the sign-in watcher remembers between navigations of the sign-in browser control.
struct WatcherFlags {
    bool startupHomePending = false;  // the control has not reached the home address yet
    bool signInPending = false;       // a sign-in was submitted, the home address is awaited
    bool signOutPending = false;      // a sign-out was seen, the home address is awaited

    friend bool operator==(const WatcherFlags&, const WatcherFlags&) = default;
};

// Effects of one navigation, to be carried out in this order.
enum class WatcherAction {
    SelectDocumentsPage,  // select page 1 of the tab control (through the sign-in gating)
    ReloadAddress,        // set the control's address to the address just seen
    NavigateHome,         // set the control's address to the home address
    EndSession,           // signedIn := false, sessionCookie := ""
    ShowSignedOut,        // "成功退出！", then clear the avatar and show "等待登陆"
};

struct WatcherOutcome {
    WatcherFlags flags;
    std::vector<WatcherAction> actions;
};

// The watcher's rules for one navigation to `address`, in order, each seeing the flags left
// by the rules before it. `baseAddress` is the service's scheme and host without a trailing
// slash. Comparisons are exact and case-sensitive.
WatcherOutcome watchAddress(WatcherFlags flags, std::string_view address,
                            std::string_view baseAddress);

}  // namespace nivra

#include "settings/window_place.h"

#include <algorithm>

namespace nivra {
namespace {

// The title bar's height and how much of it must be on a screen for the writer to grab it.
constexpr int kTitleStrip = 30;
constexpr int kGrabWidth = 100;

bool grabbable(const WindowPlace& place, const ScreenArea& screen) {
    // Long arithmetic: a remembered place near INT_MAX must not wrap into view.
    const long long left = std::max<long long>(place.left, screen.left);
    const long long right = std::min<long long>(static_cast<long long>(place.left) + place.width,
                                                static_cast<long long>(screen.left) + screen.width);
    const long long top = std::max<long long>(place.top, screen.top);
    const long long bottom =
        std::min<long long>(static_cast<long long>(place.top) + kTitleStrip,
                            static_cast<long long>(screen.top) + screen.height);
    return right - left >= kGrabWidth && bottom - top >= kTitleStrip / 2;
}

}  // namespace

WindowPlace placeWindow(const std::optional<WindowPlace>& remembered,
                        const std::vector<ScreenArea>& screens) {
    if (!remembered) {
        return kFirstRunPlace;
    }
    if (screens.empty()) {
        return *remembered;
    }
    for (const ScreenArea& screen : screens) {
        if (grabbable(*remembered, screen)) {
            return *remembered;
        }
    }
    WindowPlace fallback = kFirstRunPlace;
    fallback.maximised = remembered->maximised;
    return fallback;
}

}  // namespace nivra

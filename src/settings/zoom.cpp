/*
 * Works out the zoom after a key press from the present one, holding no state: the caller keeps
 * the result. The editor moves by single points within its range, the preview along a table of
 * percentages; Reset gives each range's fallback.
 */
#include "settings/zoom.h"

#include <algorithm>
#include <array>

#include "settings/settings.h"

namespace nivra {
namespace {

// Must stay in ascending order for the binary searches below. Its ends equal the limits of
// kPreviewZoomRange, so a step never leaves what the settings file accepts.
constexpr std::array kPreviewSteps{30, 50, 67, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300};

}  // namespace

int zoomedEditor(int zoom, ZoomKey key) {
    const SettingRange& r = kEditorZoomRange;
    switch (key) {
        case ZoomKey::In:
            return std::clamp(zoom + 1, r.lowest, r.highest);
        case ZoomKey::Out:
            return std::clamp(zoom - 1, r.lowest, r.highest);
        case ZoomKey::Reset:
            break;
    }
    return r.fallback;
}

int zoomedPreview(int percent, ZoomKey key) {
    switch (key) {
        case ZoomKey::In: {
            // The next step above, so a zoom between steps (from a hand-edited file) joins them.
            const auto next = std::upper_bound(kPreviewSteps.begin(), kPreviewSteps.end(), percent);
            // The step found is strictly above: 100 and 105 both go to 110, and 300 stays at 300.
            return next == kPreviewSteps.end() ? kPreviewSteps.back() : *next;
        }
        case ZoomKey::Out: {
            // Finds the first step not below the present zoom; the one before it is the answer.
            // 100 goes to 90, 105 to 100, and 30 stays.
            const auto at = std::lower_bound(kPreviewSteps.begin(), kPreviewSteps.end(), percent);
            return at == kPreviewSteps.begin() ? kPreviewSteps.front() : *(at - 1);
        }
        case ZoomKey::Reset:
            break;
    }
    return kPreviewZoomRange.fallback;
}

}  // namespace nivra

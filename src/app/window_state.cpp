/*
 * Puts the main window back at its stored place, then sets three event handlers: a resize lays the
 * panes out from the stored share, a drag lays them out from the handle's share, and closing
 * stores the window's place.
 */
#include "app/window_state.h"

#include <algorithm>
#include <utility>

#include "app/appearance.h"
#include "app/layout.h"
#include "app/main_window_events.h"
#include "app/toolkit.h"

namespace nivra {

void installWindowStateHandlers(Toolkit& toolkit, std::shared_ptr<Appearance> appearance,
                                MainWindowEvents& events) {
    toolkit.placeMainWindow(placeWindow(appearance->settings().window, toolkit.screenAreas()));
    events.sizeChanged = [&toolkit, appearance] {
        applyLayout(toolkit, appearance->settings().editorShare);
    };
    events.splitDragged = [&toolkit, appearance](int share, bool done) {
        // Neither pane is dragged out of sight.
        share = std::clamp(share, kEditorShareRange.lowest, kEditorShareRange.highest);
        applyLayout(toolkit, share);
        // Written once, when the handle is let go, not for every pixel on the way.
        if (done) {
            // All settings are copied and one field altered, so the rest go back as they were.
            Settings next = appearance->settings();
            next.editorShare = share;
            appearance->change(next);
        }
    };
    // The capture is initialised before the assignment, so the handler already set there is kept
    // and runs first.
    events.closing = [&toolkit, appearance, previous = std::move(events.closing)] {
        if (previous) {
            previous();
        }
        Settings next = appearance->settings();
        next.window = toolkit.mainWindowPlace();
        appearance->change(next);
    };
}

}  // namespace nivra

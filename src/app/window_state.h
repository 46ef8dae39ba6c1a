#pragma once

// The main window's place and the split between the editor and the preview, kept in the
// settings between runs: the window opens where it closed (placeWindow decides whether that
// place is still on a screen), the split is laid out on every resize, and both are written when
// they change (the split when its handle is let go, the place when the window closes).

#include <memory>

namespace nivra {

class Appearance;
class Toolkit;
struct MainWindowEvents;

// Installed before the main window is made (it is placed as it opens), after the handlers
// that set sizeChanged (it lays the window out with the remembered split).
void installWindowStateHandlers(Toolkit& toolkit, std::shared_ptr<Appearance> appearance,
                                MainWindowEvents& events);

}  // namespace nivra

#pragma once

// The writer's settings at work: read once and painted when the handlers are installed (before
// the window is made), repainted when the desktop changes its colour scheme (while following it),
// after the zoom keys and after the 设置 window; each change is written to the settings file
// at once, so nothing depends on how the program ends.

#include <filesystem>
#include <memory>

#include "app/look.h"
#include "settings/settings_file.h"
#include "settings/zoom.h"

namespace nivra {

class BrowserView;
class PreviewPage;
class Toolkit;
struct MainWindowEvents;

class Appearance {
public:
    // `settingsFile` empty: settings live for this run only (nothing read or written). `nav`
    // may be null (no navigation bar).
    Appearance(Toolkit& toolkit, PreviewPage& preview, BrowserView* nav,
               std::filesystem::path settingsFile);

    const Settings& settings() const { return m_settings; }
    // How the file was found at start.
    SettingsFileState fileState() const { return m_fileState; }
    const Look& look() const { return m_look; }

    // Paints the look for the settings on the desktop as it is now.
    void paint();
    void desktopSchemeChanged();
    // The navigation bar's view exists and loads its page: it gets the look now and after
    // each change.
    void navigationBarMade();
    void zoom(ZoomKey key);
    void openSettingsWindow();
    // Says once, in the bar, that spelling is off for want of a dictionary.
    void spellingUnavailable();
    // Keeps and paints the new settings, and writes them when they differ from the old.
    void change(const Settings& settings);

private:
    Toolkit& m_toolkit;
    PreviewPage& m_preview;
    BrowserView* m_nav;
    bool m_navMade = false;
    std::filesystem::path m_file;
    Settings m_settings;
    SettingsFileState m_fileState = SettingsFileState::Missing;
    Look m_look;
    bool m_painted = false;
    bool m_spellingUnavailableSaid = false;
};

// Reads and paints the settings and connects the window's events (its creation, which makes
// the navigation bar, the zoom keys, 设置, the desktop's scheme) to them. Installed after the
// handler that makes the navigation bar's view.
std::shared_ptr<Appearance> installAppearanceHandlers(Toolkit& toolkit, PreviewPage& preview,
                                                      BrowserView* nav, MainWindowEvents& events,
                                                      std::filesystem::path settingsFile);

}  // namespace nivra

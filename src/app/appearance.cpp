#include "app/appearance.h"

#include <utility>

#include "app/appearance_texts.h"
#include "app/main_window_events.h"
#include "app/page_bridge.h"
#include "app/preview_page.h"
#include "app/toolkit.h"
#include "browser/browser_view.h"

namespace nivra {

Appearance::Appearance(Toolkit& toolkit, PreviewPage& preview, BrowserView* nav,
                       std::filesystem::path settingsFile)
    : m_toolkit(toolkit), m_preview(preview), m_nav(nav), m_file(std::move(settingsFile)) {
    if (!m_file.empty()) {
        LoadedSettings loaded = loadSettings(m_file);
        m_settings = std::move(loaded.settings);
        m_fileState = loaded.state;
    }
}

void Appearance::paint() {
    const Look look = lookFor(m_settings, m_toolkit.desktopScheme());
    // Repainting every widget costs a visible moment: only when something changed.
    if (m_painted && look == m_look) {
        return;
    }
    m_painted = true;
    m_look = look;
    m_toolkit.applyLook(m_look);
    m_preview.setLookScript(previewLookScript(m_look));
    if (m_navMade) {
        m_nav->runScript(navigationBarLookScript(m_look));
    }
}

void Appearance::navigationBarMade() {
    if (m_nav == nullptr || m_navMade) {
        return;
    }
    m_navMade = true;
    m_nav->runScript(navigationBarLookScript(m_look));
    // Said once, where the writer looks for what the program did: the window looks as it
    // always did by default, which would otherwise pass for the settings being lost silently.
    if (m_fileState == SettingsFileState::Damaged) {
        m_nav->runScript(scriptCall("msg", appearance_texts::kSettingsDamaged));
    }
}

void Appearance::spellingUnavailable() {
    if (m_nav == nullptr || !m_navMade || m_spellingUnavailableSaid) {
        return;
    }
    m_spellingUnavailableSaid = true;
    m_nav->runScript(scriptCall("msg", appearance_texts::kSpellingUnavailable));
}

void Appearance::desktopSchemeChanged() {
    paint();
}

void Appearance::change(const Settings& settings) {
    if (settings == m_settings) {
        return;
    }
    m_settings = settings;
    paint();
    if (!m_file.empty()) {
        saveSettings(m_file, m_settings);
    }
}

void Appearance::zoom(ZoomKey key) {
    Settings next = m_settings;
    switch (m_toolkit.focusedPane()) {
        case Pane::Editor:
            next.editorZoom = zoomedEditor(next.editorZoom, key);
            break;
        case Pane::Preview:
            next.previewZoom = zoomedPreview(next.previewZoom, key);
            break;
        case Pane::None:
            return;
    }
    change(next);
}

void Appearance::openSettingsWindow() {
    if (const auto edited = m_toolkit.editSettings(m_settings)) {
        change(*edited);
    }
}

std::shared_ptr<Appearance> installAppearanceHandlers(Toolkit& toolkit, PreviewPage& preview,
                                                      BrowserView* nav, MainWindowEvents& events,
                                                      std::filesystem::path settingsFile) {
    auto appearance = std::make_shared<Appearance>(toolkit, preview, nav, std::move(settingsFile));
    // Painted before the window is made, so it never shows in the wrong theme first: the
    // toolkit keeps the look for the windows it makes later.
    appearance->paint();
    events.created = [appearance, previous = events.created] {
        if (previous) {
            previous();
        }
        appearance->navigationBarMade();
    };
    events.desktopSchemeChanged = [appearance] { appearance->desktopSchemeChanged(); };
    events.zoomKey = [appearance](ZoomKey key) { appearance->zoom(key); };
    events.settingsRequested = [appearance] { appearance->openSettingsWindow(); };
    events.spellingUnavailable = [appearance] { appearance->spellingUnavailable(); };
    return appearance;
}

}  // namespace nivra

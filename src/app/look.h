#pragma once

// What the windows look like for a set of settings on this desktop: the theme, the editor's
// font and zoom, and the preview's type size. The Toolkit paints the widgets and the editor;
// the preview page is told by a script.

#include <string>

#include "settings/settings.h"
#include "settings/theme.h"

namespace nivra {

struct Look {
    Theme theme = Theme::Light;
    std::string editorFontFamily;  // UTF-8; "" the desktop's fixed-width font
    int editorFontSize = 0;        // points; 0 the desktop's size
    int editorZoom = 0;            // Scintilla's zoom: points added
    int previewFontPixels = kPreviewFontSizeRange.fallback;  // the size and the zoom together
    // Focus mode's options (they act only while it is on) and the spelling.
    bool typewriterScrolling = false;
    bool dimOtherParagraphs = false;
    bool spelling = true;

    bool operator==(const Look&) const = default;
};

Look lookFor(const Settings& settings, DesktopScheme desktop);

// The calls that give the preview page and the navigation bar their look.
std::string previewLookScript(const Look& look);
std::string navigationBarLookScript(const Look& look);

// The pane that has the keyboard focus, for the zoom keys.
enum class Pane { None, Editor, Preview };

}  // namespace nivra

/*
 * Turns the settings and the desktop's scheme into one resolved look, and words that look as
 * script calls for the two pages.
 */
#include "app/look.h"

namespace nivra {

Look lookFor(const Settings& settings, DesktopScheme desktop) {
    Look look;
    look.theme = resolveTheme(settings.theme, desktop);
    look.editorFontFamily = settings.editorFontFamily;
    look.editorFontSize = settings.editorFontSize;
    look.editorZoom = settings.editorZoom;
    look.typewriterScrolling = settings.typewriterScrolling;
    look.dimOtherParagraphs = settings.dimOtherParagraphs;
    look.spelling = settings.spelling;
    // Rounded to whole pixels, never below a legible size.
    const int pixels = (settings.previewFontSize * settings.previewZoom + 50) / 100;
    // Adding 50 before the division rounds to nearest: 15 at zoom 110 gives 1700 / 100 = 17.
    look.previewFontPixels = pixels < 6 ? 6 : pixels;
    return look;
}

// A dark look at 17 pixels becomes setLook(true,17).
std::string previewLookScript(const Look& look) {
    return std::string("setLook(") + (look.theme == Theme::Dark ? "true" : "false") + "," +
           std::to_string(look.previewFontPixels) + ")";
}

std::string navigationBarLookScript(const Look& look) {
    return look.theme == Theme::Dark ? "setLook(true)" : "setLook(false)";
}

}  // namespace nivra

/*
 * Shows the export menu and raises the event of the chosen entry. One table supplies both the
 * texts and the events, so the index the menu returns leads straight to the event.
 */
#include "editing/export_menu.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_context.h"
#include "app/main_window_events.h"
#include "app/toolkit.h"
#include "editing/export_texts.h"

namespace nivra {

namespace {

// The slot is a pointer to a member, not a function, so it is read from the events object at the
// moment of the click.
struct Choice {
    std::string_view text;
    std::function<void()> MainWindowEvents::*slot;
};

// The order here is the order in the menu.
constexpr std::array<Choice, 3> kChoices = {{
    {export_texts::kMenuHtml, &MainWindowEvents::exportHtmlChosen},
    {export_texts::kMenuPdf, &MainWindowEvents::exportPdfChosen},
    {export_texts::kMenuPrint, &MainWindowEvents::printChosen},
}};

}  // namespace

void installExportMenu(AppContext& context, MainWindowEvents& events) {
    // Both objects are captured by reference and must outlive the slot.
    events.exportClicked = [&context, &events] {
        std::vector<std::string> items;
        for (const Choice& choice : kChoices) {
            items.emplace_back(choice.text);
        }
        const std::optional<int> chosen = context.toolkit.chooseFromMenu(items);
        // No choice, or an index outside the table, raises nothing.
        if (chosen && *chosen >= 0 && *chosen < static_cast<int>(kChoices.size())) {
            deliver(events.*kChoices[static_cast<std::size_t>(*chosen)].slot);
        }
    };
}

}  // namespace nivra

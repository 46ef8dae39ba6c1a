/*
 * Builds the announcement box's text by putting a label before one marked stretch of a page, which
 * is fetched on a thread so the caller does not wait.
 */
#include "app/about.h"

#include <utility>

#include "app/app_texts.h"
#include "app/toolkit.h"
#include "http/http_request.h"
#include "text/text_tools.h"

namespace nivra {

std::string announcementText(std::string_view page) {
    // The page is taken as text: it ends at its first zero byte.
    page = page.substr(0, page.find('\0'));
    std::string text(app_texts::kMd5Label);
    text += textBetween(page, app_texts::kHashStart, app_texts::kHashEnd);
    return text;
}

void startAnnouncementRequest(Toolkit& toolkit, std::string address) {
    if (address.empty()) {
        toolkit.setText(Control::AboutEdit, announcementText({}));
        return;
    }
    // The lambda owns the address, as the parameter ends with this call; toolkit is only
    // referenced and must outlive the thread.
    toolkit.startThread([&toolkit, address = std::move(address)] {
        const HttpResponse answer = httpRequest(address);
        toolkit.setText(Control::AboutEdit, announcementText(answer.body));
    });
}

}  // namespace nivra

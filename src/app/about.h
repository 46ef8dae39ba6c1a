#pragma once

// The About window's announcement box: "本程序Md5:", a line break and the text the maker's
// announcement page holds between its two markers.

#include <string>
#include <string_view>

namespace nivra {

class Toolkit;

// The box's text for an announcement page (bytes as they came; "" when none came).
std::string announcementText(std::string_view page);

// Fills the box of AboutWindow. The request runs on a worker thread, so the window shows at
// once and the box fills when the answer arrives (or shows just the label when none comes).
// With an empty address no request is made and the box shows the label at once.
void startAnnouncementRequest(Toolkit& toolkit, std::string address);

}  // namespace nivra

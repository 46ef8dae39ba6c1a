// A note's text as the backup reads it: every image address it finds lies on the image host,
// and the file name each one gets stays one plain name inside images/; the index read back from
// any file never fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "backup/backup_index.h"
#include "backup/backup_plan.h"
#include "backup/image_links.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kHost = "https://img.example";
    std::set<std::string> taken;
    for (const nivra::backup::ImageLink& link : nivra::backup::imageLinks(text, kHost)) {
        // Scheme and host compare without regard to letter case, as in the address itself.
        std::string start = link.fetchUrl.substr(0, 20);
        for (char& c : start) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        if (start != "https://img.example/") {
            std::abort();
        }
        const std::string name = nivra::backup::imageFileName(link.address, taken);
        if (name.empty() || name == "." || name == ".." ||
            name.find_first_of("/\\") != std::string::npos ||
            name.find('\0') != std::string::npos || taken.contains(nivra::backup::nameKey(name))) {
            std::abort();
        }
        taken.insert(nivra::backup::nameKey(name));
    }
    nivra::backup::notebookIndexFromJson(text);
    nivra::backup::accountIndexFromJson(text);
    return 0;
}

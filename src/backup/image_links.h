#pragma once

// The images a note shows from the service's image host, and the names they are kept under.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nivra::backup {

struct ImageLink {
    std::string address;   // as the note writes it
    std::string fetchUrl;  // what is requested: the address with a scheme
};

// Every distinct image address of the markdown (UTF-8) that lies on `imageHost` (scheme and host,
// no trailing slash): the targets of ![..](..) and the src of <img> tags, in order of first
// appearance. Addresses that leave out the scheme ("//host/...") count as the host's.
std::vector<ImageLink> imageLinks(std::string_view markdown, std::string_view imageHost);

// The address to request for an image address of a note: with a scheme; "" when the address
// does not lie on `imageHost` or is not a plain address.
std::string imageFetchUrl(std::string_view address, std::string_view imageHost);

// The file name an image address is kept under: the last segment of its path (query and fragment
// left out) made safe, "image" when that is empty, numbered when `taken` (keys of nameKey)
// already holds it.
std::string imageFileName(std::string_view address, const std::set<std::string>& taken);

}  // namespace nivra::backup

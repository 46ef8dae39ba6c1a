#include "backup/image_download.h"

namespace nivra::backup {

HttpResponse downloadImage(const std::string& url) {
    return httpRequest(url, {});  // no cookieText: see the header
}

}  // namespace nivra::backup

#pragma once

// One request for a picture on the service's image host, shared by the backup (which wraps it
// in its politeness) and the HTML export. The request carries no cookie text: the image host is
// not the service and never sees the session.

#include <string>

#include "http/http_request.h"

namespace nivra::backup {

// `url` as imageFetchUrl gives it (image_links.h).
HttpResponse downloadImage(const std::string& url);

}  // namespace nivra::backup

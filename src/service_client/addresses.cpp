/*
 * Resolves each address afresh from the environment, falls back to the value compiled in, and
 * trims trailing slashes from the service base and the image host.
 */
#include "service_client/addresses.h"

#include <cstdlib>

namespace nivra {

namespace {

// A variable set to an empty string counts as unset, so an override cannot blank an address.
std::string setting(const char* variable, const char* buildValue) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? std::string(value) : std::string(buildValue);
}

}  // namespace

std::string serviceBase() {
    std::string base = setting("NIVRA_SERVICE_BASE", NIVRA_DEFAULT_SERVICE_BASE);
    // Every request address is the base followed by a path that starts with "/".
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base;
}

std::string imageHost() {
    std::string host = setting("NIVRA_IMAGE_HOST", NIVRA_DEFAULT_IMAGE_HOST);
    // "host//" loses both slashes; a value made only of slashes ends up empty.
    while (!host.empty() && host.back() == '/') {
        host.pop_back();
    }
    return host;
}

std::string uploadEndpoint() {
    return setting("NIVRA_UPLOAD_ENDPOINT", NIVRA_DEFAULT_UPLOAD_ENDPOINT);
}

std::string announcementUrl() {
    return setting("NIVRA_ANNOUNCEMENT_URL", NIVRA_DEFAULT_ANNOUNCEMENT_URL);
}

}  // namespace nivra

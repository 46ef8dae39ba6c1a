#pragma once

// The addresses the program talks to. Each is fixed for a build (CMake cache variables
// NIVRA_SERVICE_BASE, NIVRA_UPLOAD_ENDPOINT, NIVRA_ANNOUNCEMENT_URL,
// NIVRA_IMAGE_HOST) and can be overridden at
// run time by the environment variable of the same name, so that tests and demos can point the
// program at a local stand-in of the service. An empty or unset variable keeps the build value.
// The environment is read on every call; do not change it while other threads run.

#include <string>

namespace nivra {

// Scheme and host of the service, without a trailing slash ("https://www.jianshu.com").
std::string serviceBase();
// The object-storage address images are posted to, used as it stands.
std::string uploadEndpoint();
// Scheme and host the service serves note images from, without a trailing slash. Only images
// there are copied by the backup, and that host never gets the session cookie.
std::string imageHost();
// The maker's announcement page; "" when the build has none.
std::string announcementUrl();

}  // namespace nivra

#pragma once

// An HTTP/2 server over TLS on 127.0.0.1 in front of a local HTTP/1.1 server: Debian's nghttpx
// with a certificate made for the occasion. Clients that trust certificateFile() speak HTTP/2 to
// baseUrl() and reach the server behind it; header names arrive in lower case, as from any
// HTTP/2 server, and each forwarded request carries "Via: 2 nghttpx". When the server behind
// ends an answer early, the front resets the client's stream.

#include <filesystem>
#include <optional>
#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace nivra::test {

class Http2Front {
public:
    // Throws std::runtime_error when the certificate cannot be made or nghttpx does not listen.
    explicit Http2Front(int backendPort);

    const std::string& baseUrl() const { return m_baseUrl; }  // "https://127.0.0.1:<port>"
    std::filesystem::path certificateFile() const { return m_folder.path() / "cert.pem"; }

private:
    TempDir m_folder;
    std::optional<ChildProcess> m_process;
    std::string m_baseUrl;
};

}  // namespace nivra::test

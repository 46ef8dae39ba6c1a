/*
 * Puts an nghttpx child process in front of a local server. The constructor makes a key and
 * certificate in the temporary folder, picks a port, starts nghttpx on it and waits until the port
 * takes a connection. m_process and m_baseUrl are set only after that wait succeeds; a failure at
 * any step throws, so a constructed front has been seen listening.
 */
#include "support/http2_front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "support/wait_until.h"

namespace nivra::test {
namespace {

// A port of 127.0.0.1 that was free a moment ago (nghttpx cannot be asked for any free port).
int freePort() {
    // sin_port stays zero, which makes bind pick a free port; getsockname then reads which one.
    // The socket is closed before returning so that nghttpx can bind the number itself. A failure
    // gives 0.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        close(fd);
    }
    return port;
}

// A bare TCP connect is the whole probe: it is closed at once, with no TLS handshake or request.
bool accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected =
        fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return connected;
}

// The key is left without a passphrase (-nodes), since nobody could type one for nghttpx. Clients
// connect to an IP address, so the certificate names it as an IP subjectAltName.
void makeCertificate(const std::filesystem::path& folder) {
    auto openssl = ChildProcess::start(
        {.argv = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                  "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                  (folder / "key.pem").string(), "-out", (folder / "cert.pem").string(), "-days",
                  "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
         .environment = {}});
    if (!openssl) {
        throw std::runtime_error("openssl could not be started");
    }
    const bool done = waitUntil([&] { return !openssl->isRunning(); }, std::chrono::seconds(60));
    if (!done || !std::filesystem::exists(folder / "cert.pem")) {
        throw std::runtime_error("openssl made no certificate");
    }
}

}  // namespace

Http2Front::Http2Front(int backendPort) {
    makeCertificate(m_folder.path());
    // A port taken by someone else between freePort and nghttpx's bind: try another.
    for (int attempt = 0; attempt < 3 && !m_process; ++attempt) {
        const int port = freePort();
        auto process = ChildProcess::start(
            {.argv = {NIVRA_NGHTTPX, "--conf=/dev/null",
                      "--frontend=127.0.0.1," + std::to_string(port),
                      "--backend=127.0.0.1," + std::to_string(backendPort), "--workers=1",
                      "--single-process", "--no-ocsp", "--log-level=ERROR",
                      "--errorlog-file=/dev/stderr", (m_folder.path() / "key.pem").string(),
                      (m_folder.path() / "cert.pem").string()},
             .environment = {}});
        if (!process) {
            throw std::runtime_error("nghttpx could not be started (is nghttp2-proxy installed?)");
        }
        // The wait ends when the port answers or the child exits. isRunning is asked again because
        // another process holding the port would answer too, while nghttpx has exited.
        if (waitUntil([&] { return accepts(port) || !process->isRunning(); },
                      std::chrono::seconds(30)) &&
            process->isRunning()) {
            m_process = std::move(process);
            m_baseUrl = "https://127.0.0.1:" + std::to_string(port);
        }
    }
    if (!m_process) {
        throw std::runtime_error("nghttpx did not listen");
    }
}

}  // namespace nivra::test

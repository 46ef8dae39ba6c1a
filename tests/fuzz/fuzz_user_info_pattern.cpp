// The home page as the service client reads the user from it: any page, through
// ServiceClient::fetchUserInfo (the user pattern over the page converted to program text).
// The page is served by a small HTTP server on 127.0.0.1 inside this process, so every input
// takes the client's whole path: request, conversion, regular expression, groups.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "service_client/service_client.h"
#include "text/conversions.h"

namespace {

// Answers every connection with the page of the moment, one request per connection.
class PageServer {
public:
    PageServer() {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 ||
            bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_listener, 16) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::abort();
        }
        m_port = ntohs(address.sin_port);
        std::thread([this] { serve(); }).detach();
    }

    int port() const { return m_port; }

    void setPage(std::string_view page) {
        std::lock_guard lock(m_mutex);
        m_page.assign(page);
    }

private:
    void serve() {
        for (;;) {
            const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = read(connection, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            std::string answer;
            {
                std::lock_guard lock(m_mutex);
                answer =
                    "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                    "Connection: close\r\nContent-Length: " +
                    std::to_string(m_page.size()) + "\r\n\r\n" + m_page;
            }
            std::string_view rest = answer;
            while (!rest.empty()) {
                const ssize_t sent = send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
                if (sent <= 0)
                    break;
                rest.remove_prefix(static_cast<std::size_t>(sent));
            }
            close(connection);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::mutex m_mutex;
    std::string m_page;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static PageServer server;
    static nivra::ServiceClient client(
        {"http://127.0.0.1:" + std::to_string(server.port()), "http://127.0.0.1:1"});

    const std::string_view page(reinterpret_cast<const char*>(data), size);
    server.setPage(page);
    std::string avatar, nickname;
    client.fetchUserInfo(avatar, nickname);

    // Whatever the client reads must be text of the page as it saw it. The nickname's JSON
    // escapes are decoded, so only a page without a backslash must hold it as it is.
    const std::string seen = nivra::utf8ToGbk(page.substr(0, page.find('\0')));
    if (seen.find(avatar) == std::string::npos)
        std::abort();
    if (seen.find('\\') == std::string::npos && seen.find(nickname) == std::string::npos)
        std::abort();
    return 0;
}

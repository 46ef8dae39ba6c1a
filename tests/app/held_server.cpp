/*
 * Answers HTTP requests on a loopback port with one fixed body, holding each answer until the test
 * lets it go. The constructor listens and then starts a thread in serve(), which handles one
 * connection at a time. release() sets a flag under m_mutex that is not cleared again, so later
 * requests are answered without a wait. The destructor sets the stop flag too and joins the
 * thread.
 */
#include "app/held_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace nivra::test {

HeldServer::HeldServer(std::string body) : m_body(std::move(body)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the system picks a free one; getsockname() below reads it back for
    // url().
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 ||
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

HeldServer::~HeldServer() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        // Without this, a thread still holding an answer would never wake and the join would hang.
        m_release = true;
    }
    m_released.notify_all();
    ::shutdown(m_listener, SHUT_RDWR);
    m_thread.join();
    ::close(m_listener);
}

std::string HeldServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void HeldServer::release() {
    {
        std::lock_guard lock(m_mutex);
        m_release = true;
    }
    m_released.notify_all();
}

void HeldServer::serve() {
    for (;;) {
        // The 100 ms limit lets the loop look at m_stop even when nobody connects.
        pollfd waiting{m_listener, POLLIN, 0};
        ::poll(&waiting, 1, 100);
        {
            std::lock_guard lock(m_mutex);
            if (m_stop) {
                return;
            }
        }
        if ((waiting.revents & POLLIN) == 0) {
            continue;
        }
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0) {
            continue;
        }
        std::string request;
        char chunk[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
            if (got <= 0) {
                break;
            }
            request.append(chunk, static_cast<std::size_t>(got));
        }
        // Counted before the wait, so a test can see that a request has arrived while its answer
        // is still held.
        ++m_requests;
        {
            std::unique_lock lock(m_mutex);
            m_released.wait(lock, [this] { return m_release; });
        }
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
            std::to_string(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body;
        ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::close(client);
    }
}

}  // namespace nivra::test

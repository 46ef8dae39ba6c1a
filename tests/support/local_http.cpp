/*
 * Sends one HTTP/1.0 request over a fresh blocking socket and parses the answer, using nothing but
 * socket calls. localHttp() writes the request through sendAll(), reads until the server closes
 * the connection, and only then splits status, headers and body. Failures are not thrown: a status
 * of 0 tells the caller that no usable answer came. splitLocalUrl() takes an address apart into
 * the port and target that localHttp() expects.
 */
#include "support/local_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace nivra::test {

namespace {

// send may take only part of the data, so the sent part is cut off the front and the rest tried
// again. MSG_NOSIGNAL turns a closed peer into an error return where SIGPIPE would end the test
// process.
bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::string trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

}  // namespace

LocalHttpAnswer localHttp(int port, std::string_view method, std::string_view target,
                          std::string_view body, const HeaderList& headers) {
    LocalHttpAnswer answer;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return answer;
    }
    // The limit of 60 seconds holds for each send or receive, not for the whole exchange.
    timeval limit{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return answer;
    }
    // With HTTP/1.0 the server closes the connection after its answer and does not use chunked
    // encoding, so reading to the end yields the plain body.
    std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.0\r\n";
    request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    for (const auto& [name, value] : headers) {
        request += name + ": " + value + "\r\n";
    }
    request += "\r\n";
    request += body;
    if (!sendAll(fd, request)) {
        close(fd);
        return answer;
    }
    std::string received;
    char buffer[16384];
    for (;;) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // End of stream, an error and the time limit all end the loop; whatever arrived by then is
        // parsed.
        if (got <= 0) {
            break;
        }
        received.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);

    const auto headEnd = received.find("\r\n\r\n");
    if (headEnd == std::string::npos || received.compare(0, 5, "HTTP/") != 0) {
        return answer;
    }
    const std::string head = received.substr(0, headEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string statusLine = head.substr(0, lineEnd);
    const auto space = statusLine.find(' ');
    if (space == std::string::npos) {
        return answer;
    }
    // For "HTTP/1.0 200 OK" the space is at 8, so atoi starts at "200" and stops at the next
    // space.
    answer.status = std::atoi(statusLine.c_str() + space + 1);
    while (lineEnd != std::string::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line =
            head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            answer.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
        }
    }
    answer.body = received.substr(headEnd + 4);
    return answer;
}

LocalAddress splitLocalUrl(std::string_view url) {
    LocalAddress result;
    constexpr std::string_view prefix = "http://127.0.0.1:";
    if (url.substr(0, prefix.size()) != prefix) {
        return result;
    }
    url.remove_prefix(prefix.size());
    int port = 0;
    std::size_t i = 0;
    while (i < url.size() && url[i] >= '0' && url[i] <= '9') {
        port = port * 10 + (url[i] - '0');
        ++i;
    }
    result.port = port;
    result.target = i < url.size() ? std::string(url.substr(i)) : "/";
    return result;
}

}  // namespace nivra::test

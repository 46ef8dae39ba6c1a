#pragma once

// One diagnostics line per HTTP request, written when the request ends:
//   http PUT www.jianshu.com /author/notes/12 -> 200 in 0.231 s
//   http GET upload.example /token.json -> no answer in 15.002 s: Timeout was reached
// The address is cut to host and path: user, password, query and fragment never reach the
// log, and neither do headers or bodies (cookies, tokens and note text travel there).

#include <chrono>
#include <string>
#include <string_view>

namespace nivra {

// Host and path of an address, "host /path"; "?" when it does not parse.
std::string loggableAddress(std::string_view url);

class RequestLogLine {
public:
    // `status` is read when the line is written, so the caller may set it later.
    RequestLogLine(std::string_view method, std::string_view url, const int& status);
    ~RequestLogLine();
    RequestLogLine(const RequestLogLine&) = delete;
    RequestLogLine& operator=(const RequestLogLine&) = delete;

    // For CURLOPT_ERRORBUFFER (CURL_ERROR_SIZE bytes), filled by libcurl on failure.
    char* errorBuffer() { return m_error; }
    // What curl_easy_perform returned; its general text is used when the buffer is empty.
    void setCurlResult(int code) { m_curlCode = code; }

private:
    bool m_enabled;
    std::string m_method;
    std::string m_address;
    const int& m_status;
    std::chrono::steady_clock::time_point m_start;
    int m_curlCode = -1;  // -1: the request never reached libcurl
    char m_error[256]{};
};

}  // namespace nivra

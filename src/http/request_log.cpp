/*
 * Times an HTTP request and writes its result as one debug line. The constructor notes method,
 * address and start time; the destructor reads the status through the caller's reference and adds
 * the curl result, so the status variable must outlive the object. With debug output off at
 * construction, nothing is collected or written.
 */
#include "http/request_log.h"

#include <curl/curl.h>

#include <cstdio>

#include "diag/log.h"

namespace nivra {

// m_error is sized by a plain 256 in the header, which does not include curl.h.
static_assert(CURL_ERROR_SIZE <= 256, "RequestLogLine's error buffer is too small for libcurl");

std::string loggableAddress(std::string_view url) {
    CURLU* parsed = curl_url();
    if (parsed == nullptr) {
        return "?";
    }
    std::string result = "?";
    char* host = nullptr;
    char* path = nullptr;
    const std::string text(url);
    // The scheme guess lets an address without one, such as "host/path", parse too.
    if (curl_url_set(parsed, CURLUPART_URL, text.c_str(),
                     CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
        result = std::string(host) + " " + path;
    }
    // Both pointers may still be null when parsing stopped early, which curl_free accepts.
    curl_free(host);
    curl_free(path);
    curl_url_cleanup(parsed);
    return result;
}

RequestLogLine::RequestLogLine(std::string_view method, std::string_view url, const int& status)
    : m_enabled(diag::debugEnabled()), m_status(status) {
    if (m_enabled) {
        m_method = method;
        m_address = loggableAddress(url);
        m_start = std::chrono::steady_clock::now();
    }
}

RequestLogLine::~RequestLogLine() {
    if (!m_enabled) {
        return;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    char time[32];
    std::snprintf(time, sizeof time, "%.3f s", seconds);
    std::string line = "http " + m_method + " " + m_address + " -> ";
    line += m_status != 0 ? std::to_string(m_status) : std::string("no answer");
    line += " in ";
    line += time;
    if (m_curlCode == -1) {
        line += ": not sent";
    } else if (m_curlCode != CURLE_OK) {
        line += ": ";
        line +=
            m_error[0] != '\0' ? m_error : curl_easy_strerror(static_cast<CURLcode>(m_curlCode));
    }
    diag::debug(line);
}

}  // namespace nivra

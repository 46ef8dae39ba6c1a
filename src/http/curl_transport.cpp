#include "http/curl_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <limits>
#include <mutex>

#include "http/request_log.h"
#include "text/conversions.h"

namespace nivra {
namespace {

bool curlReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
               return lower(x) == lower(y);
           });
}

// Line breaks or a zero byte in a header would end the header early and let the rest
// of the text be read as further headers.
bool isSafeHeaderText(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

bool append(HeaderList& list, const std::string& line) {
    curl_slist* extended = curl_slist_append(list.get(), line.c_str());
    if (extended == nullptr) {
        return false;
    }
    static_cast<void>(list.release());
    list.reset(extended);
    return true;
}

struct Received {
    std::string* body;
    std::vector<std::string>* headers;
    std::size_t maxBodyBytes;
};

// Taking less than offered makes libcurl end the exchange with an error.
size_t onBody(char* data, size_t size, size_t count, void* userData) {
    auto* received = static_cast<Received*>(userData);
    const std::size_t length = size * count;
    if (length > received->maxBodyBytes - received->body->size()) {
        return 0;
    }
    received->body->append(data, length);
    return length;
}

// Called once per header line of every answer, interim and redirect answers included;
// each status line starts a new answer, so only the last answer's lines remain.
size_t onHeader(char* data, size_t size, size_t count, void* userData) {
    auto* received = static_cast<Received*>(userData);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (line.starts_with("HTTP/")) {
        received->headers->clear();
    } else if (!line.empty()) {
        received->headers->emplace_back(line);
    }
    return size * count;
}

// Scheme, host and port of an address, the host in lower case; "" when it does not parse.
std::string originOf(const char* url) {
    CURLU* parsed = curl_url();
    if (parsed == nullptr) {
        return "";
    }
    std::string origin;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url, CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) ==
            CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        origin = std::string(scheme) + "://" + host + ":" + port;
        for (char& c : origin) {
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        }
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    return origin;
}

bool isSetCookieLine(std::string_view line) {
    const auto colon = line.find(':');
    std::string_view name = line.substr(0, colon == std::string_view::npos ? 0 : colon);
    while (!name.empty() && name.back() == ' ') {
        name.remove_suffix(1);
    }
    return equalsIgnoringCase(name, "Set-Cookie");
}

long toStallSeconds(int sendMs, int receiveMs) {
    const int limitMs = std::max(sendMs, receiveMs);
    return limitMs > 0 ? (static_cast<long>(limitMs) + 999) / 1000 : 0;
}

}  // namespace

CurlTransport::CurlTransport() {
    curlReady();
}

CurlTransport::~CurlTransport() = default;

std::unique_ptr<CurlTransport> CurlTransport::create() {
    if (!curlReady()) {
        return nullptr;
    }
    return std::make_unique<CurlTransport>();
}

void CurlTransport::setTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) {
    // libcurl has one limit for resolving and connecting together: the sum never cuts
    // short a phase that keeps to its own limit. A limit of 0 or less means none
    // (libcurl then keeps its own connect limit).
    m_connectTimeoutMs = resolveMs > 0 && connectMs > 0
                             ? static_cast<long>(resolveMs) + static_cast<long>(connectMs)
                             : 0;
    // Sending and receiving: give up when no byte has moved for that long.
    m_stallSeconds = toStallSeconds(sendMs, receiveMs);
}

void CurlTransport::setProxy(int setting, std::string_view address) {
    m_proxy = setting == 2 ? std::string(address) : std::string();
}

void CurlTransport::open(std::string_view method, std::string_view url) {
    m_method = method;
    m_url = url;
    m_followRedirects = true;
    m_headers.clear();
    m_body.clear();
    m_responseHeaders.clear();
    m_status = 0;
}

void CurlTransport::setFollowRedirects(bool follow) {
    m_followRedirects = follow;
}

void CurlTransport::setCredentials(std::string_view user, std::string_view password, int target) {
    if (target == 1) {
        m_proxyUser = user;
        m_proxyPassword = password;
    } else {
        m_serverUser = user;
        m_serverPassword = password;
    }
}

void CurlTransport::setRequestHeader(std::string_view name, std::string_view value) {
    if (name.empty() || !isSafeHeaderText(name) || !isSafeHeaderText(value)) {
        return;
    }
    for (auto& [existingName, existingValue] : m_headers) {
        if (equalsIgnoringCase(existingName, name)) {
            existingValue = value;
            return;
        }
    }
    m_headers.emplace_back(name, value);
}

void CurlTransport::setExchangeLimits(int totalMs, std::size_t maxAnswerBytes) {
    m_totalMs = totalMs > 0 ? totalMs : 0;
    m_maxAnswerBytes = maxAnswerBytes;
}

void CurlTransport::setTrustedCertificates(std::string_view pemFile) {
    m_trustedCertificates = pemFile;
}

void CurlTransport::sendText(std::string_view text) {
    perform(gbkToUtf8(text));
}

void CurlTransport::sendBytes(std::string_view bytes) {
    perform(bytes);
}

std::string CurlTransport::allResponseHeaders() const {
    std::string text;
    for (const std::string& line : m_responseHeaders) {
        if (!text.empty()) {
            text += "\r\n";
        }
        text += line;
    }
    return text;
}

void CurlTransport::perform(std::string_view body) {
    m_body.clear();
    m_responseHeaders.clear();
    m_status = 0;
    RequestLogLine logLine(m_method, m_url, m_status);
    if (m_url.empty() || !curlReady()) {
        return;
    }
    CurlHandle curl(curl_easy_init());
    if (!curl) {
        return;
    }
    CURL* h = curl.get();
    Received received{&m_body, &m_responseHeaders, m_maxAnswerBytes};

    curl_easy_setopt(h, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, logLine.errorBuffer());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // On a redirect to another host or port libcurl drops the Cookie and Authorization
    // headers set here, and it sends no credentials there.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, m_followRedirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
    if (!m_trustedCertificates.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, m_trustedCertificates.c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, m_connectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, m_totalMs);
    if (m_maxAnswerBytes <= static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max())) {
        // An announced length above the cap fails before the body is read.
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_maxAnswerBytes));
    }
    if (m_stallSeconds > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, m_stallSeconds);
    }
    // Only an explicit proxy is used; proxy settings in the environment are not.
    curl_easy_setopt(h, CURLOPT_PROXY, m_proxy.c_str());
    if (!m_proxy.empty() && !m_proxyUser.empty()) {
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, m_proxyUser.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, m_proxyPassword.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    }
    if (!m_serverUser.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, m_serverUser.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, m_serverPassword.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }

    const bool sendsBody = !body.empty() || (m_method != "GET" && m_method != "HEAD" &&
                                             m_method != "TRACE" && m_method != "CONNECT");
    if (m_method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (m_method == "GET" && !sendsBody) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        if (m_method != "POST") {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m_method.c_str());
        }
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    }

    // The headers set here go to the server; Proxy-Authorization goes to the proxy only.
    HeaderList headers;
    HeaderList proxyHeaders;
    bool hasAccept = false;
    bool hasContentType = false;
    for (const auto& [name, value] : m_headers) {
        if (value.empty()) {
            continue;
        }
        const std::string line = name + ": " + value;
        if (equalsIgnoringCase(name, "Proxy-Authorization")) {
            if (!append(proxyHeaders, line)) {
                return;
            }
            continue;
        }
        hasAccept = hasAccept || equalsIgnoringCase(name, "Accept");
        hasContentType = hasContentType || equalsIgnoringCase(name, "Content-Type");
        if (!append(headers, line)) {
            return;
        }
    }
    // Keep libcurl from adding headers of its own choosing: only the caller's go out.
    if ((!hasAccept && !append(headers, "Accept:")) ||
        (!hasContentType && !append(headers, "Content-Type:")) || !append(headers, "Expect:")) {
        return;
    }
    curl_easy_setopt(h, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_PROXYHEADER, proxyHeaders.get());

    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &received);

    long status = 0;
    const CURLcode performed = curl_easy_perform(h);
    logLine.setCurlResult(performed);
    if (performed != CURLE_OK ||
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
        m_body.clear();
        m_responseHeaders.clear();
        return;
    }
    m_status = static_cast<int>(status);

    // The caller keeps one cookie text for the address it asked: an answer that came from
    // another origin after a redirect must not write into it, so its cookies are left out.
    char* finalUrl = nullptr;
    const std::string finalOrigin =
        curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &finalUrl) == CURLE_OK && finalUrl != nullptr
            ? originOf(finalUrl)
            : std::string();
    if (finalOrigin.empty() || finalOrigin != originOf(m_url.c_str())) {
        std::erase_if(m_responseHeaders,
                      [](const std::string& line) { return isSetCookieLine(line); });
    }
}

}  // namespace nivra

/*
 * Plays the part of an HTTP transport without a network. Calls add a line of text to m_calls; open
 * also starts a new exchange by dropping the previous headers and results. sendText and sendBytes
 * both end in send(), which fills m_received. The readers return m_received and not the public
 * answer, so a script changed after a send shows only from the next send on.
 */
#include "fakes/transport/recording_transport.h"

namespace nivra::test {
namespace {

// The text goes in unescaped: a"b becomes "a"b", and expected lines must match that.
std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

}  // namespace

void RecordingTransport::setTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) {
    m_calls.push_back("SetTimeouts(" + std::to_string(resolveMs) + ", " +
                      std::to_string(connectMs) + ", " + std::to_string(sendMs) + ", " +
                      std::to_string(receiveMs) + ")");
}

void RecordingTransport::setProxy(int setting, std::string_view address) {
    m_calls.push_back("SetProxy(" + std::to_string(setting) + ", " + quoted(address) + ")");
}

void RecordingTransport::open(std::string_view method, std::string_view url) {
    // The closing false is fixed text, not an argument of this call.
    m_calls.push_back("Open(" + quoted(method) + ", " + quoted(url) + ", false)");
    m_headers.clear();
    m_received = {};
}

void RecordingTransport::setFollowRedirects(bool follow) {
    m_calls.push_back(std::string("Option(6, ") + (follow ? "true" : "false") + ")");
}

void RecordingTransport::setCredentials(std::string_view user, std::string_view password,
                                        int target) {
    m_calls.push_back("SetCredentials(" + quoted(user) + ", " + quoted(password) + ", " +
                      std::to_string(target) + ")");
}

void RecordingTransport::setExchangeLimits(int totalMs, std::size_t maxAnswerBytes) {
    m_calls.push_back("SetExchangeLimits(" + std::to_string(totalMs) + ", " +
                      std::to_string(maxAnswerBytes) + ")");
}

void RecordingTransport::setTrustedCertificates(std::string_view pemFile) {
    m_calls.push_back("SetTrustedCertificates(" + quoted(pemFile) + ")");
}

void RecordingTransport::setRequestHeader(std::string_view name, std::string_view value) {
    m_calls.push_back("SetRequestHeader(" + quoted(name) + ", " + quoted(value) + ")");
    // Appended, not replaced: a name set twice is listed twice.
    m_headers.emplace_back(name, value);
}

void RecordingTransport::sendText(std::string_view text) {
    m_calls.push_back("Send(text " + quoted(text) + ")");
    send();
}

void RecordingTransport::sendBytes(std::string_view bytes) {
    m_calls.push_back("Send(bytes " + quoted(bytes) + ")");
    send();
}

void RecordingTransport::send() {
    if (onSend) {
        onSend();
    }
    // Chosen after onSend has run, so a hook that changes answer or failSend decides this very
    // send. A failure gives status 0 and no body or headers, whatever answer holds.
    m_received = failSend ? Answer{.status = 0} : answer;
}

std::string RecordingTransport::responseBody() const {
    // Reading is recorded too, even though the method is const: two reads add two lines.
    m_calls.emplace_back("ResponseBody");
    return m_received.body;
}

std::string RecordingTransport::allResponseHeaders() const {
    m_calls.emplace_back("GetAllResponseHeaders");
    return m_received.headers;
}

int RecordingTransport::status() const {
    m_calls.emplace_back("Status");
    return m_received.status;
}

}  // namespace nivra::test

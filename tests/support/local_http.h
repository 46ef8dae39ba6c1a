#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nivra::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct LocalHttpAnswer {
    int status = 0;  // 0 when no answer arrived
    HeaderList headers;
    std::string body;
};

// One plain HTTP/1.0 request to 127.0.0.1 on the given port, for test infrastructure that must
// not depend on the code under test (setting up and reading back the stand-in service).
LocalHttpAnswer localHttp(int port, std::string_view method, std::string_view target,
                          std::string_view body = {}, const HeaderList& headers = {});

// "http://127.0.0.1:8080/a?b" gives port 8080 and target "/a?b"; port 0 when it is not such
// an address.
struct LocalAddress {
    int port = 0;
    std::string target;
};
LocalAddress splitLocalUrl(std::string_view url);

}  // namespace nivra::test

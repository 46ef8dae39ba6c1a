// The addresses of the build and their overrides from the environment.

#include <cstdlib>

#include "service_client/addresses.h"
#include "service_client/service_client_fixture.h"
#include "support/temp_dir.h"

namespace nivra::test {
namespace {

// Sets a variable, or unsets it for a null value, for the length of a scope, then restores what
// was there. An empty m_old means it was unset, which differs from set to an empty string.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            // Copied, because the pointer from getenv may not survive the setenv below.
            m_old = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~EnvironmentVariable() {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

private:
    // Not copied: the name must outlive this object, as the string literals used here do.
    const char* m_name;
    std::optional<std::string> m_old;
};

struct AddressCase {
    const char* name;
    const char* variable;
    const char* value;  // null: unset
    std::string (*read)();
    std::string expected;
};

// An empty base counts as unset, and a base loses all its trailing slashes, while the upload
// address keeps its own.
TEST(Addresses, BuildValuesGiveWayToTheEnvironment) {
    const AddressCase cases[] = {
        {"base unset", "NIVRA_SERVICE_BASE", nullptr, serviceBase, NIVRA_DEFAULT_SERVICE_BASE},
        {"base empty", "NIVRA_SERVICE_BASE", "", serviceBase, NIVRA_DEFAULT_SERVICE_BASE},
        {"base set", "NIVRA_SERVICE_BASE", "http://127.0.0.1:9", serviceBase, "http://127.0.0.1:9"},
        {"base with slashes", "NIVRA_SERVICE_BASE", "http://127.0.0.1:9//", serviceBase,
         "http://127.0.0.1:9"},
        {"upload unset", "NIVRA_UPLOAD_ENDPOINT", nullptr, uploadEndpoint,
         NIVRA_DEFAULT_UPLOAD_ENDPOINT},
        {"upload set", "NIVRA_UPLOAD_ENDPOINT", "http://127.0.0.1:8/", uploadEndpoint,
         "http://127.0.0.1:8/"},
        {"announcement unset", "NIVRA_ANNOUNCEMENT_URL", nullptr, announcementUrl,
         NIVRA_DEFAULT_ANNOUNCEMENT_URL},
        {"announcement set", "NIVRA_ANNOUNCEMENT_URL", "http://127.0.0.1:7/a", announcementUrl,
         "http://127.0.0.1:7/a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restored at the end of each round, so no case sees the value of the one before.
        EnvironmentVariable variable(c.variable, c.value);
        EXPECT_EQ(c.read(), c.expected);
    }
}

TEST_F(ServiceClientTest, ADefaultClientTalksToTheAddressesOfTheEnvironment) {
    EnvironmentVariable base("NIVRA_SERVICE_BASE", server().baseUrl().c_str());
    EnvironmentVariable upload("NIVRA_UPLOAD_ENDPOINT", server().uploadUrl().c_str());
    // Built after both variables are set, since it is given no addresses of its own.
    ServiceClient client;
    client.setCookie(m_session);
    EXPECT_EQ(client.listNotebooks().entries.size(), 2u);
    std::string name;
    TempDir folder;
    EXPECT_NE(client.uploadImage(folder.writeFile("a.png", "PNG").string(), name), "");
}

}  // namespace
}  // namespace nivra::test

/*
 * Checks the two predicates that decide which texts may serve as ids, isServiceId and isDraftKey.
 * A table sets both verdicts side by side for one text, which shows where the draft rule is the
 * wider one. Two sweeps then cover what a table cannot: the permitted lengths with each digit, and
 * every possible byte value in second place.
 */
#include "text/document_ids.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace nivra {
namespace {

using namespace std::string_literals;

struct IdCase {
    const char* name;
    std::string id;
    bool serviceId;
    bool draftKey;
};

// Each id against both rules: the service's ids (what may go into an address, a body or a
// backup's index) and the names drafts are kept under (which must also take what earlier
// versions wrote).
TEST(DocumentIds, TheServiceIdRuleAndTheDraftKeyRule) {
    // Two rows carry a NUL byte and so need a std::string that knows its length: the initializer
    // list and the s suffix keep the byte, where a plain literal would end at it. The lengths
    // probe both sides of each limit: 19 digits pass as a service id and 20 do not, 64 characters
    // pass as a draft key and 65 do not.
    const IdCase kCases[] = {
        {"one digit", "0", true, true},
        {"a notebook id", "101", true, true},
        {"19 digits, the largest a 64-bit id needs", "1234567890123456789", true, true},
        {"leading zeros", "000123", true, true},
        {"20 digits", "12345678901234567890", false, true},
        {"64 digits", std::string(64, '7'), false, true},
        {"65 digits", std::string(65, '7'), false, false},
        {"empty", "", false, false},
        {"a file's document key", "file-00112233445566ff", false, true},
        {"letters and digits", "12a", false, true},
        {"underscore", "note_1", false, true},
        {"minus sign", "-1", false, true},
        {"plus sign", "+1", false, false},
        {"hexadecimal", "0x10", false, true},
        {"space inside", "1 2", false, false},
        {"space in front", " 101", false, false},
        {"line feed", "1\n2", false, false},
        {"NUL inside", std::string{'1', '0', '\0', '1'}, false, false},
        {"NUL alone", "\0"s, false, false},
        {"dot", ".", false, false},
        {"dot dot", "..", false, false},
        {"parent step", "../101", false, false},
        {"slash", "101/102", false, false},
        {"backslash", "101\\102", false, false},
        {"percent escape", "1%2F2", false, false},
        {"query", "101?x=1", false, false},
        {"fragment", "101#x", false, false},
        {"quote and brace", "1\"}", false, false},
        {"full-width digits (UTF-8)", "\xEF\xBC\x91\xEF\xBC\x90\xEF\xBC\x91", false, false},
        {"full-width digits (GBK)", "\xA3\xB1\xA3\xB0\xA3\xB1", false, false},
        {"Arabic-Indic digits", "\xD9\xA1\xD9\xA0\xD9\xA1", false, false},
        {"superscript digit", "1\xC2\xB2", false, false},
        {"a byte above ASCII", "10\xB1", false, false},
    };
    for (const IdCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isServiceId(c.id), c.serviceId);
        EXPECT_EQ(isDraftKey(c.id), c.draftKey);
    }
}

// Every service id names a draft, whatever its digits, so no note's draft is ever refused.
TEST(DocumentIds, EveryServiceIdIsADraftKey) {
    for (std::size_t length = 1; length <= kMaxServiceIdDigits; ++length) {
        for (const char digit : std::string_view("0123456789")) {
            // The id is one digit repeated, so length 3 with digit 7 gives "777".
            const std::string id(length, digit);
            ASSERT_TRUE(isServiceId(id)) << id;
            EXPECT_TRUE(isDraftKey(id)) << id;
        }
    }
    // The counter is an int because a char type could not reach 256 and the loop would not end.
    // Byte 0x35 gives "15", which is accepted; byte 0 gives a two-byte text ending in NUL, which
    // is refused.
    for (int byte = 0; byte < 256; ++byte) {
        const std::string id = "1" + std::string(1, static_cast<char>(byte));
        EXPECT_EQ(isServiceId(id), byte >= '0' && byte <= '9') << byte;
    }
}

}  // namespace
}  // namespace nivra

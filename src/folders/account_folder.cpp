/*
 * Builds folder names by pure string work: ids that pass isServiceId are kept verbatim, others go
 * through the nickname hash.
 */
#include "folders/account_folder.h"

#include <cstdint>

#include "text/document_ids.h"

namespace nivra {

std::string nicknameFolderName(std::string_view nickname) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : nickname) {
        // Without the cast, bytes from 0x80 up would sign-extend where char is signed, giving
        // another folder name.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name = "account-";
    for (int shift = 60; shift >= 0; shift -= 4) {
        name += kHex[(hash >> shift) & 0xF];
    }
    return name;
}

std::string accountFolderName(std::string_view accountId) {
    if (isServiceId(accountId)) {
        return "user-" + std::string(accountId);
    }
    // Both prefixes stay: "user-account-" and 16 digits.
    return "user-" + nicknameFolderName(accountId);
}

}  // namespace nivra

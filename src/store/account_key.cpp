#include "store/account_key.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "folders/program_folders.h"

namespace nivra {

namespace {

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// FNV-1a, 64 bits: stable across builds and machines, unlike std::hash.
std::uint64_t stableHash(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace

std::string storeAccountKey(std::string_view accountId, std::string_view nickname) {
    if (allDigits(accountId)) {
        return "user-" + std::string(accountId);
    }
    if (nickname.empty()) {
        return {};
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx",
                  static_cast<unsigned long long>(stableHash(nickname)));
    return "nick-" + std::string(hex);
}

std::filesystem::path storesFolder() {
    const std::filesystem::path data = programFolder(ProgramFolder::Data);
    return data.empty() ? data : data / "accounts";
}

std::filesystem::path storeFilePath(std::string_view accountKey) {
    const std::filesystem::path folder = storesFolder();
    if (folder.empty() || accountKey.empty()) {
        return {};
    }
    return folder / std::string(accountKey) / "store.sqlite";
}

}  // namespace nivra

#pragma once

// The one rule for the ids the service gives notes, notebooks and accounts, checked wherever an
// id is about to stand in a request's address or body, a backup's index or a file name; and the
// names drafts are kept under, a wider set that holds every such id and every file's key.

#include <cstddef>
#include <string_view>

namespace nivra {

// The service's ids are 64-bit numbers written in ASCII digits, so at most 19 of them.
inline constexpr std::size_t kMaxServiceIdDigits = 19;

// 1 to kMaxServiceIdDigits ASCII digits and nothing else: no sign, space, letter, full-width
// digit or path step, so an id can stand in an address or a file name as it is.
bool isServiceId(std::string_view id);

// A draft file's name without its extension: 1 to 64 ASCII letters, digits, '-' and '_'. Every
// service id is one, and so is a file's document key ("file-" and 16 hexadecimal digits). It is
// wider than both because drafts an earlier version wrote under such names must still be read.
bool isDraftKey(std::string_view key);

}  // namespace nivra

#pragma once

// The value store behind JsonDocument, shared by the document's own sources.

#include <nlohmann/json.hpp>

namespace nivra {

// Members keep their order. A value_t::discarded element of an array is an empty slot:
// it reads as missing, is skipped by memberNames and is written as null.
using JsonValue = nlohmann::ordered_json;

struct JsonValueStore {
    JsonValue value = JsonValue::object();
    // Script globals that the text of setText and toJsonText leave behind. A member path
    // with one of these names reads, on its own, as a non-empty text, which changes how
    // setText and deleteMember join it (see the evaluated rule).
    bool hasLastText = false;  // "g_Str": the last value given to setText without JSON
    bool lastTextIsEmpty = true;
    bool hasLastJsonText = false;  // "strScr": set by toJsonText
};

}  // namespace nivra

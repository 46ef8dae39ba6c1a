#pragma once

// JsonDocument: one JSON value and questions about its members, addressed by a path.
//
// A path is written the way a script would address the document held in a variable
// named "da": member names joined by ".", array elements written "[n]" (n counted from 0),
// the empty path for the whole document. Each operation joins the path to "da" by one of
// three rules (noted at each operation) and reads the result as a script expression;
// a path that does not form such an expression gives the operation's empty result
// ("", 0, false, -1 for typeOf, no change for writes). The text is parsed, never run.
//
// Texts in and out are program text (GBK/GB18030); the value is held as UTF-8.
// A document belongs to one thread at a time. Copies share one value store (see engine()):
// a change made through one copy is seen by the other, until either of them parses again.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nivra {

// Value-type codes of typeOf.
inline constexpr int kJsonTypeNull = 0;  // also: no such member
inline constexpr int kJsonTypeBoolean = 1;
inline constexpr int kJsonTypeNumber = 2;
inline constexpr int kJsonTypeObject = 4;
inline constexpr int kJsonTypeArray = 5;
inline constexpr int kJsonTypeString = 6;
inline constexpr int kJsonTypeOther = -1;  // also: a path that cannot be evaluated

// Holds the value and the few script globals that can stand in for a path (json_store.h).
struct JsonValueStore;

class JsonDocument {
public:
    // An empty object.
    JsonDocument();

    // Join rules used below:
    //   bracket rule: "da" + ("." unless the path begins with "[") + path; "da" for "".
    //   dot rule: "da." + path; "da" for "" where the path is optional.
    //   evaluated rule: "da" + ("." when the path read on its own as an expression gives
    //     an empty text, as a member name does; nothing when it gives a text, as "[0]"
    //     does) + path.

    // Starts a fresh value store and parses the text as JSON. True when the document now
    // holds a value other than null; false (document null) for text that is not JSON or is
    // nested more than kMaxJsonDepth deep.
    bool parse(std::string_view text);
    // parse and getText (without asJson) for a text that is UTF-8 and stays UTF-8: for answers
    // kept byte for byte, which would otherwise pass through program text and back. Text that
    // is not valid UTF-8 is not JSON. The path is program text as everywhere.
    bool parseUtf8Text(std::string_view utf8);
    std::string getUtf8Text(std::string_view path) const;

    // The whole document as compact JSON, with every U+2400 written as a backslash (see
    // setText).
    std::string toJsonText() const;

    // Evaluated rule. Sets the target to the value as a string in which every backslash is
    // held as U+2400, so that JSON escapes carried in the value reach toJsonText unchanged.
    void setText(std::string_view path, std::string_view value);
    // As above, or with valueIsJson the value is parsed as JSON; an empty value then
    // stands for "{}" and is itself set to "{}".
    void setText(std::string_view path, std::string& value, bool valueIsJson);
    // Dot rule (path required). The target becomes the value of the JSON text.
    void setObject(std::string_view path, std::string_view jsonText);
    // Dot rule (path required). Non-finite numbers are not written.
    void setNumber(std::string_view path, double number);
    // Dot rule (path required). 0 unless the target is a number.
    double getNumber(std::string_view path) const;
    // Dot rule (path required). Compact JSON of the target; "" when there is none.
    std::string getJsonText(std::string_view path) const;
    // Bracket rule. With asJson: compact JSON (no white space, members in order, non-ASCII
    // characters as they are), "" for a missing member. Without: a string as it is, a
    // number as decimal text (integers as their digits, whatever their size), "" for null
    // and missing members, "true"/"false", "[object Object]", an array's items joined
    // by ",".
    std::string getText(std::string_view path, bool asJson = false) const;
    // Bracket rule. A new document parsed from the target's JSON.
    JsonDocument getObject(std::string_view path) const;
    // Bracket rule. Elements of an array, the number "length" member of an object, else 0.
    int count(std::string_view path = {}) const;
    // Dot rule. A target that is not an array becomes an empty array; then the value is
    // appended as a string, or with raw as the value of the JSON text.
    void push(std::string_view value, std::string_view path = {}, bool raw = false);
    // Dot rule, then "[n]".
    JsonDocument getElementObject(int n, std::string_view path = {}) const;
    std::string getElementText(int n, std::string_view path = {}, bool asJson = false) const;
    // Element n of the document itself, set to the value as a string or, with raw, to the
    // value of the JSON text. Writing past the end fills the gap with empty elements
    // (written as null), up to kMaxJsonGap of them.
    void setElement(int n, std::string_view value, bool raw = false);
    // Removes element n of the document array (negative n counts from the end); later
    // elements move down.
    void removeElement(int n);
    // For a path such as "items[3]": element 3 of "items" is removed, by reading "items"
    // into a temporary document, removing the element there and writing its toJsonText back.
    void removeByPath(std::string_view path);
    // Evaluated rule. Removes a member; an array element becomes empty (written as null).
    void deleteMember(std::string_view path);
    // 0 or kJsonTypeObject: an empty object; kJsonTypeArray: an empty array; others: nothing.
    void reset(int typeCode);
    // The whole document becomes the value as a string, or with raw the value of the JSON text.
    void setRoot(std::string_view value, bool raw = false);
    // Dot rule (path required). True when the target exists and is not null.
    bool hasMember(std::string_view path) const;
    // Bracket rule. Replaces the list with the target's member names (the indexes of an
    // array's elements); returns their number.
    int memberNames(std::vector<std::string>& list, std::string_view path = {}) const;
    // Dot rule. One of the kJsonType codes.
    int typeOf(std::string_view path = {}) const;
    // The document becomes an empty object.
    void clear();
    // The value store this document reads and writes; copies of the document share it.
    std::shared_ptr<JsonValueStore> engine() const { return m_store; }

private:
    bool parseUtf8(std::string_view utf8);

    std::shared_ptr<JsonValueStore> m_store;
};

// Deeper nesting is refused by parse (and by every operation that parses a JSON text).
inline constexpr int kMaxJsonDepth = 512;
// Most empty elements that one write past the end of an array adds.
inline constexpr std::size_t kMaxJsonGap = 1u << 20;

}  // namespace nivra

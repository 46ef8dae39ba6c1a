/*
 * Reads and changes a JSON tree through path texts that act like members of a script variable
 * named da. A path arrives in GBK, is turned into UTF-8, joined to "da" and parsed into steps;
 * evaluate walks them and yields a Ref, which readers turn into a result and assign and erase use
 * to find the container to change. The tree and the notes about earlier setText and toJsonText
 * calls live in the shared store. A Ref points straight into that tree, so it must not be used
 * after the tree changes. Failing paths raise no error.
 */
#include "json/json_document.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "diag/log.h"
#include "json/json_store.h"
#include "json/path_expression.h"
#include "json/script_values.h"
#include "text/conversions.h"
#include "text/text_tools.h"

namespace nivra {

namespace {

// U+2400, which stands for a backslash in values written by setText.
constexpr std::string_view kBackslashHolder = "\xE2\x90\x80";

// Members every value inherits, by the kind of value; a path naming one reads a function.
// Names are separated by single spaces.
constexpr std::string_view kObjectMembers =
    "constructor hasOwnProperty isPrototypeOf propertyIsEnumerable toLocaleString toString "
    "valueOf toJSONString parseJSON";
constexpr std::string_view kArrayMembers =
    "concat join pop push reverse shift slice sort splice unshift";
constexpr std::string_view kStringMembers =
    "charAt charCodeAt concat indexOf lastIndexOf localeCompare match replace search slice "
    "split substr substring toLowerCase toLocaleLowerCase toUpperCase toLocaleUpperCase anchor "
    "big blink bold fixed fontcolor fontsize italics link small strike sub sup toJSON";
constexpr std::string_view kNumberMembers = "toFixed toExponential toPrecision toJSON";
constexpr std::string_view kBooleanMembers = "toJSON";
// Globals of the script engine whose text is never empty.
constexpr std::string_view kEngineGlobals =
    "get__count JSON g_regexp g_reg Object Function Array String Boolean Number Date RegExp "
    "Error EvalError RangeError ReferenceError SyntaxError TypeError URIError Math eval "
    "parseInt parseFloat isNaN isFinite decodeURI decodeURIComponent encodeURI "
    "encodeURIComponent escape unescape ActiveXObject Enumerator VBArray GetObject ScriptEngine "
    "ScriptEngineBuildVersion ScriptEngineMajorVersion ScriptEngineMinorVersion CollectGarbage "
    "this";

// Matches whole names only: "to" is not found although "toString" is listed. An empty name is not
// found either, as long as the list has single spaces and none at its ends.
bool listed(std::string_view names, std::string_view name) {
    std::size_t pos = 0;
    while (pos <= names.size()) {
        std::size_t end = names.find(' ', pos);
        if (end == std::string_view::npos) {
            end = names.size();
        }
        if (names.substr(pos, end - pos) == name) {
            return true;
        }
        pos = end + 1;
    }
    return false;
}

// What a script expression evaluates to.
enum class RefKind {
    Failure,    // the expression cannot be evaluated (syntax, unknown name, member of null)
    Undefined,  // no such member
    Node,       // a value of the store (or of the scratch value)
    Number,     // a number that is no stored value, such as an array's length
    Function,   // an inherited method
    Global,     // an engine global other than the document
};

// kind decides which other field counts: node for Node, number for Number, hasText for Global.
// node is borrowed from the store or the caller's scratch value and must not be freed.
struct Ref {
    RefKind kind = RefKind::Failure;
    JsonValue* node = nullptr;
    double number = 0;
    bool hasText = true;  // Global: whether its text is non-empty
};

Ref nodeRef(JsonValue& value) {
    return {RefKind::Node, &value};
}
Ref numberRef(double number) {
    return {RefKind::Number, nullptr, number};
}
Ref kindRef(RefKind kind) {
    return {kind};
}

// Gives the result for a key the value does not hold itself: "push" is a Function on an array but
// Undefined on an object, while "toString" is a Function on both.
Ref inherited(std::string_view key, JsonValue::value_t type) {
    bool found = listed(kObjectMembers, key);
    switch (type) {
        case JsonValue::value_t::array:
            found = found || listed(kArrayMembers, key);
            break;
        case JsonValue::value_t::string:
            found = found || listed(kStringMembers, key);
            break;
        case JsonValue::value_t::number_integer:
        case JsonValue::value_t::number_unsigned:
        case JsonValue::value_t::number_float:
            found = found || listed(kNumberMembers, key);
            break;
        case JsonValue::value_t::boolean:
            found = found || listed(kBooleanMembers, key);
            break;
        default:
            break;
    }
    return kindRef(found ? RefKind::Function : RefKind::Undefined);
}

// Reads one member as a script would. A missing member is only Undefined, but a step from
// Undefined fails: for {"a":1}, da.b is Undefined and da.b.c is Failure.
Ref stepInto(const Ref& base, const PathStep& step) {
    switch (base.kind) {
        case RefKind::Failure:
            return base;
        case RefKind::Undefined:
            return kindRef(RefKind::Failure);
        case RefKind::Number:
            return inherited(step.key, JsonValue::value_t::number_float);
        case RefKind::Function:
        case RefKind::Global:
            return kindRef(RefKind::Undefined);
        case RefKind::Node:
            break;
    }
    JsonValue& value = *base.node;
    // null has no members, not even inherited ones, so a further step fails instead of giving
    // Undefined.
    if (value.is_null() || value.is_discarded()) {
        return kindRef(RefKind::Failure);
    }
    if (value.is_object()) {
        const auto found = value.find(step.key);
        return found != value.end() ? nodeRef(*found) : inherited(step.key, value.type());
    }
    if (value.is_array()) {
        if (step.element && *step.element < value.size()) {
            JsonValue& element = value[*step.element];
            // A discarded value marks an empty slot: it counts in the array's size but reads as a
            // missing member.
            return element.is_discarded() ? kindRef(RefKind::Undefined) : nodeRef(element);
        }
        if (step.key == "length") {
            return numberRef(static_cast<double>(value.size()));
        }
        return inherited(step.key, value.type());
    }
    if (value.is_string() && step.key == "length") {
        return numberRef(static_cast<double>(scriptLength(value.get_ref<const std::string&>())));
    }
    return inherited(step.key, value.type());
}

// Finds what the first part of the expression stands for. Literals are built in scratch so that a
// Ref can point at them; an unknown name is a Failure, not Undefined, as reading an undeclared
// variable is an error in a script.
Ref startOf(JsonValueStore& store, const PathExpression& expression, JsonValue& scratch) {
    if (expression.start == PathExpression::Start::ArrayLiteral) {
        scratch = JsonValue::array({expression.literal});
        return nodeRef(scratch);
    }
    const std::string& name = expression.name;
    if (name == "da") {
        return nodeRef(store.value);
    }
    if (name == "null" || name == "true" || name == "false") {
        scratch = name == "null" ? JsonValue(nullptr) : JsonValue(name == "true");
        return nodeRef(scratch);
    }
    if (name == "undefined") {
        return kindRef(RefKind::Undefined);
    }
    if (name == "NaN" || name == "Infinity") {
        return numberRef(name == "NaN" ? std::numeric_limits<double>::quiet_NaN()
                                       : std::numeric_limits<double>::infinity());
    }
    // g_Str is known once setText has stored a plain text in this store, and strScr once
    // toJsonText has run; before that both names fail.
    if (name == "g_Str" && store.hasLastText) {
        return {RefKind::Global, nullptr, 0, !store.lastTextIsEmpty};
    }
    if ((name == "strScr" && store.hasLastJsonText) || listed(kEngineGlobals, name)) {
        return kindRef(RefKind::Global);
    }
    return kindRef(RefKind::Failure);
}

Ref evaluate(JsonValueStore& store, const PathExpression& expression, std::size_t steps,
             JsonValue& scratch) {
    Ref ref = startOf(store, expression, scratch);
    // Failure ends the walk, since no later step can mend it. A caller that passes one step fewer
    // than the path has gets the container of the last member.
    for (std::size_t i = 0; i < steps && ref.kind != RefKind::Failure; ++i) {
        ref = stepInto(ref, expression.steps[i]);
    }
    return ref;
}

// `scratch` holds literals named by the expression; it must outlive the result.
Ref evaluate(JsonValueStore& store, std::string_view expression, JsonValue& scratch) {
    const auto parsed = parsePathExpression(expression);
    return parsed ? evaluate(store, *parsed, parsed->steps.size(), scratch)
                  : kindRef(RefKind::Failure);
}

// Tells evaluatedTarget whether a path, read as an expression of its own, has text. A function
// counts as having some, though textOf gives "" for it.
bool readsAsEmptyText(const Ref& ref) {
    switch (ref.kind) {
        case RefKind::Node:
            return scriptText(*ref.node).empty();
        case RefKind::Number:
        case RefKind::Function:
            return false;
        case RefKind::Global:
            return !ref.hasText;
        default:
            return true;
    }
}

std::string textOf(const Ref& ref) {
    if (ref.kind == RefKind::Node) {
        return scriptText(*ref.node);
    }
    return ref.kind == RefKind::Number ? scriptNumberText(ref.number) : "";
}

// JSON.stringify of the value; "" where that gives undefined.
std::string jsonOf(const Ref& ref) {
    if (ref.kind == RefKind::Node) {
        return compactJson(*ref.node);
    }
    if (ref.kind == RefKind::Number) {
        // JSON has no NaN or Infinity; JSON.stringify writes them as null.
        return std::isfinite(ref.number) ? scriptNumberText(ref.number) : "null";
    }
    return "";
}

// The document's variable, a dot or not, and the path.
std::string joined(bool dot, std::string_view path) {
    std::string target = "da";
    if (dot) {
        target += '.';
    }
    target += path;
    return target;
}

// Adds the dot only where a script needs it: "a.b" gives "da.a.b", "[0].x" gives "da[0].x" and ""
// gives "da".
std::string bracketTarget(std::string_view path) {
    return joined(!path.empty() && path.front() != '[', path);
}

// Looks only at whether the path is empty: "" gives "da" when pathOptional is set and "da."
// otherwise.
std::string dotTarget(std::string_view path, bool pathOptional) {
    return joined(!(path.empty() && pathOptional), path);
}

// Decides the dot by evaluating the path alone. "name" is no known variable, reads as empty and
// becomes "da.name"; "[0]" is an array literal, and when its text is not empty it is joined
// without a dot to "da[0]".
std::string evaluatedTarget(JsonValueStore& store, std::string_view path) {
    JsonValue scratch;
    return joined(readsAsEmptyText(evaluate(store, path, scratch)), path);
}

std::string elementTarget(std::string_view path, int n) {
    std::string target = dotTarget(path, true);
    target += '[';
    target += std::to_string(n);
    target += ']';
    return target;
}

// Writing past the end fills the gap with empty slots: index 5 in an array of 2 adds slots 2, 3
// and 4, then the value. A gap above kMaxJsonGap is refused, so one large index cannot use up
// memory. The returned pointer holds only until the array changes size.
JsonValue* setArrayElement(JsonValue& array, std::size_t index, JsonValue value) {
    if (index < array.size()) {
        array[index] = std::move(value);
        return &array[index];
    }
    if (index - array.size() > kMaxJsonGap) {
        return nullptr;
    }
    while (array.size() < index) {
        array.push_back(JsonValue(JsonValue::value_t::discarded));
    }
    array.push_back(std::move(value));
    return &array.back();
}

// Assigning a number to an array's length cuts the array or adds empty slots.
void setArrayLength(JsonValue& array, const JsonValue& length) {
    if (!length.is_number()) {
        return;
    }
    const double wanted = length.get<double>();
    // Written as a negated test so that NaN, for which these comparisons are false, is refused
    // together with negative, fractional and too large lengths.
    if (!(wanted >= 0 && wanted < 4294967295.0 && std::floor(wanted) == wanted)) {
        return;
    }
    const auto size = static_cast<std::size_t>(wanted);
    if (size < array.size()) {
        array.erase(array.begin() + static_cast<std::ptrdiff_t>(size), array.end());
    } else if (size - array.size() <= kMaxJsonGap) {
        while (array.size() < size) {
            array.push_back(JsonValue(JsonValue::value_t::discarded));
        }
    }
}

// "target = value". The written value, or nullptr when the script would change nothing
// (an expression that fails, a member of a value that holds none).
JsonValue* assign(JsonValueStore& store, std::string_view target, JsonValue value) {
    const auto expression = parsePathExpression(target);
    if (!expression || expression->start != PathExpression::Start::Name ||
        expression->name != "da") {
        return nullptr;
    }
    if (expression->steps.empty()) {
        store.value = std::move(value);
        return &store.value;
    }
    JsonValue scratch;
    // Walks to the container of the last step. Missing containers are not made: with {} the target
    // da.a.b finds da.a Undefined and nothing is written.
    const Ref parent = evaluate(store, *expression, expression->steps.size() - 1, scratch);
    if (parent.kind != RefKind::Node) {
        return nullptr;
    }
    JsonValue& container = *parent.node;
    const PathStep& step = expression->steps.back();
    if (container.is_object()) {
        JsonValue& slot = container[step.key];
        slot = std::move(value);
        return &slot;
    }
    if (container.is_array()) {
        if (step.element) {
            return setArrayElement(container, *step.element, std::move(value));
        }
        if (step.key == "length") {
            // value has not been moved from yet, as this branch runs only without an element
            // index. The array may change here, but nullptr is returned because no element was
            // written.
            setArrayLength(container, value);
        }
    }
    // Named members of arrays and members of strings, numbers and booleans are not kept.
    return nullptr;
}

// "delete target".
void erase(JsonValueStore& store, std::string_view target) {
    const auto expression = parsePathExpression(target);
    // The document itself cannot be deleted, so a target without steps is ignored too.
    if (!expression || expression->start != PathExpression::Start::Name ||
        expression->name != "da" || expression->steps.empty()) {
        return;
    }
    JsonValue scratch;
    const Ref parent = evaluate(store, *expression, expression->steps.size() - 1, scratch);
    if (parent.kind != RefKind::Node) {
        return;
    }
    JsonValue& container = *parent.node;
    const PathStep& step = expression->steps.back();
    if (container.is_object()) {
        container.erase(step.key);
    } else if (container.is_array() && step.element && *step.element < container.size()) {
        // Leaves an empty slot instead of closing the gap, as delete does in a script: [1,2,3]
        // without element 1 still has size 3. removeElement is the one that shifts the later
        // elements.
        container[*step.element] = JsonValue(JsonValue::value_t::discarded);
    }
}

// A text taken as an integer: an optional sign and the digits that start it, else 0.
int leadingInteger(std::string_view text) {
    int value = 0;
    const char* begin = text.data();
    // from_chars accepts a "-" but not a "+", so the plus is stepped over first.
    if (!text.empty() && text.front() == '+') {
        ++begin;
    }
    const auto result = std::from_chars(begin, text.data() + text.size(), value);
    // A text with no leading digits and a number too large for int both give 0; "12abc" gives 12.
    return result.ec == std::errc() ? value : 0;
}

}  // namespace

JsonDocument::JsonDocument() : m_store(std::make_shared<JsonValueStore>()) {}

bool JsonDocument::parseUtf8(std::string_view utf8) {
    // A new store, not a cleared one: another holder of the old store keeps its tree, and the
    // notes about earlier setText and toJsonText calls are not carried over.
    m_store = std::make_shared<JsonValueStore>();
    m_store->value = nullptr;
    auto parsed = parseJson(utf8);
    if (!parsed) {
        return false;
    }
    m_store->value = std::move(*parsed);
    // The text "null" parses but also returns false, so a caller cannot tell it from bad JSON by
    // the result.
    return !m_store->value.is_null();
}

bool JsonDocument::parse(std::string_view text) {
    return parseUtf8Text(gbkToUtf8(text));
}

bool JsonDocument::parseUtf8Text(std::string_view utf8) {
    if (parseUtf8(utf8)) {
        return true;
    }
    if (diag::debugEnabled()) {
        const std::string reason = whyNotJson(utf8);
        diag::debug("json: text of " + std::to_string(utf8.size()) + " bytes not read: " + reason);
    }
    return false;
}

std::string JsonDocument::toJsonText() const {
    // Changes the shared store although the method is const: from now on a path may name strScr.
    m_store->hasLastJsonText = true;
    // Turns the holder back after the JSON is written. A real backslash would have been doubled by
    // JSON escaping; this way a backslash and an n passed to setText come out as the JSON escape
    // \n. It must precede utf8ToGbk, since the holder is given as UTF-8 bytes.
    return utf8ToGbk(replaceAllBytes(compactJson(m_store->value), kBackslashHolder, "\\"));
}

void JsonDocument::setText(std::string_view path, std::string_view value) {
    std::string held = replaceAllBytes(gbkToUtf8(value), "\\", kBackslashHolder);
    // Noted before the path is evaluated, because a path that names g_Str is judged by the new
    // text.
    m_store->hasLastText = true;
    m_store->lastTextIsEmpty = held.empty();
    const std::string target = evaluatedTarget(*m_store, gbkToUtf8(path));
    assign(*m_store, target, JsonValue(std::move(held)));
}

void JsonDocument::setText(std::string_view path, std::string& value, bool valueIsJson) {
    if (!valueIsJson) {
        setText(path, std::string_view(value));
        return;
    }
    // The caller's own string is changed here: an empty one comes back as "{}".
    if (value.empty()) {
        value = "{}";
    }
    // The text is parsed before the tree is touched, so bad JSON leaves the old value in place.
    auto parsed = parseJson(gbkToUtf8(value));
    if (parsed) {
        assign(*m_store, evaluatedTarget(*m_store, gbkToUtf8(path)), std::move(*parsed));
    }
}

void JsonDocument::setObject(std::string_view path, std::string_view jsonText) {
    auto parsed = parseJson(gbkToUtf8(jsonText));
    if (parsed) {
        assign(*m_store, dotTarget(gbkToUtf8(path), false), std::move(*parsed));
    }
}

void JsonDocument::setNumber(std::string_view path, double number) {
    // NaN and infinities are dropped, as JSON has no form for them.
    if (std::isfinite(number)) {
        assign(*m_store, dotTarget(gbkToUtf8(path), false), JsonValue(number));
    }
}

double JsonDocument::getNumber(std::string_view path) const {
    JsonValue scratch;
    const Ref ref = evaluate(*m_store, dotTarget(gbkToUtf8(path), false), scratch);
    // Covers computed numbers such as "list.length". A stored text like "12" is not converted and
    // gives 0.
    if (ref.kind == RefKind::Number) {
        return ref.number;
    }
    return ref.kind == RefKind::Node && ref.node->is_number() ? ref.node->get<double>() : 0;
}

std::string JsonDocument::getJsonText(std::string_view path) const {
    JsonValue scratch;
    return utf8ToGbk(jsonOf(evaluate(*m_store, dotTarget(gbkToUtf8(path), false), scratch)));
}

std::string JsonDocument::getText(std::string_view path, bool asJson) const {
    JsonValue scratch;
    const Ref ref = evaluate(*m_store, bracketTarget(gbkToUtf8(path)), scratch);
    return utf8ToGbk(asJson ? jsonOf(ref) : textOf(ref));
}

std::string JsonDocument::getUtf8Text(std::string_view path) const {
    JsonValue scratch;
    return textOf(evaluate(*m_store, bracketTarget(gbkToUtf8(path)), scratch));
}

JsonDocument JsonDocument::getObject(std::string_view path) const {
    JsonValue scratch;
    JsonDocument document;
    // The part is copied through its JSON text, so later changes to the returned document do not
    // reach this one. A path that finds nothing passes "" on.
    document.parseUtf8(jsonOf(evaluate(*m_store, bracketTarget(gbkToUtf8(path)), scratch)));
    return document;
}

int JsonDocument::count(std::string_view path) const {
    JsonValue scratch;
    const Ref ref = evaluate(*m_store, bracketTarget(gbkToUtf8(path)), scratch);
    if (ref.kind != RefKind::Node) {
        return 0;
    }
    const JsonValue& value = *ref.node;
    if (value.is_array()) {
        return static_cast<int>(
            std::min<std::size_t>(value.size(), std::numeric_limits<int>::max()));
    }
    if (!value.is_object()) {
        return 0;
    }
    // An object counts by its own numeric "length" member, as array-like objects do in scripts,
    // not by its number of members: {"length":2.9} gives 2.
    const auto length = value.find("length");
    if (length == value.end() || !length->is_number()) {
        return 0;
    }
    const double number = std::trunc(length->get<double>());
    // The range test comes before the cast, as casting a double outside int's range is undefined.
    return std::fabs(number) < 2147483648.0 ? static_cast<int>(number) : 0;
}

void JsonDocument::push(std::string_view value, std::string_view path, bool raw) {
    const std::string target = dotTarget(gbkToUtf8(path), true);
    JsonValue scratch;
    const Ref ref = evaluate(*m_store, target, scratch);
    // A value at the path that is no array is replaced by an empty one, even when the raw value
    // then fails to parse. If the path's container is missing, assign gives nullptr and nothing is
    // pushed.
    JsonValue* array = ref.kind == RefKind::Node && ref.node->is_array()
                           ? ref.node
                           : assign(*m_store, target, JsonValue::array());
    if (array == nullptr || !array->is_array()) {
        return;
    }
    if (!raw) {
        array->push_back(JsonValue(gbkToUtf8(value)));
    } else if (auto parsed = parseJson(gbkToUtf8(value))) {
        array->push_back(std::move(*parsed));
    }
}

JsonDocument JsonDocument::getElementObject(int n, std::string_view path) const {
    JsonValue scratch;
    JsonDocument document;
    document.parseUtf8(jsonOf(evaluate(*m_store, elementTarget(gbkToUtf8(path), n), scratch)));
    return document;
}

std::string JsonDocument::getElementText(int n, std::string_view path, bool asJson) const {
    JsonValue scratch;
    const Ref ref = evaluate(*m_store, elementTarget(gbkToUtf8(path), n), scratch);
    return utf8ToGbk(asJson ? jsonOf(ref) : textOf(ref));
}

void JsonDocument::setElement(int n, std::string_view value, bool raw) {
    // Addresses the root only: n 2 gives "da[2]", and a write past the end of an array fills the
    // gap as setArrayElement does.
    const std::string target = elementTarget("", n);
    if (!raw) {
        assign(*m_store, target, JsonValue(gbkToUtf8(value)));
    } else if (auto parsed = parseJson(gbkToUtf8(value))) {
        assign(*m_store, target, std::move(*parsed));
    }
}

void JsonDocument::removeElement(int n) {
    JsonValue& array = m_store->value;
    if (!array.is_array()) {
        return;
    }
    // As splice(n, 1): a negative start counts from the end.
    const auto size = static_cast<long long>(array.size());
    // For 3 elements, -1 starts at 2, -5 is raised to 0, and 7 is lowered to 3, which removes
    // nothing.
    const long long start = n < 0 ? std::max(size + n, 0LL) : std::min<long long>(n, size);
    if (start < size) {
        array.erase(array.begin() + static_cast<std::ptrdiff_t>(start));
    }
}

void JsonDocument::removeByPath(std::string_view path) {
    // Works on a copy: "list[2]" takes the array at list out as JSON text, removes element 2 and
    // writes the result back. An index that is no number counts as 0.
    const std::string base = textBefore(path, "[");
    const int index = leadingInteger(textBetween(path, "[", "]"));
    JsonDocument part;
    part.parse(getText(base, true));
    part.removeElement(index);
    setObject(base, part.toJsonText());
}

void JsonDocument::deleteMember(std::string_view path) {
    erase(*m_store, evaluatedTarget(*m_store, gbkToUtf8(path)));
}

void JsonDocument::reset(int typeCode) {
    // Null is reset to an empty object as well; a code other than these three leaves the document
    // as it is.
    if (typeCode == kJsonTypeNull || typeCode == kJsonTypeObject) {
        m_store->value = JsonValue::object();
    } else if (typeCode == kJsonTypeArray) {
        m_store->value = JsonValue::array();
    }
}

void JsonDocument::setRoot(std::string_view value, bool raw) {
    // The text is stored without the backslash holder that setText puts in, so toJsonText gives
    // its backslashes with normal JSON escapes.
    if (!raw) {
        m_store->value = JsonValue(gbkToUtf8(value));
    } else if (auto parsed = parseJson(gbkToUtf8(value))) {
        m_store->value = std::move(*parsed);
    }
}

bool JsonDocument::hasMember(std::string_view path) const {
    JsonValue scratch;
    const Ref ref = evaluate(*m_store, dotTarget(gbkToUtf8(path), false), scratch);
    // A member that holds null counts as absent, while an inherited name such as "toString" counts
    // as present.
    if (ref.kind == RefKind::Node) {
        return !ref.node->is_null();
    }
    return ref.kind != RefKind::Failure && ref.kind != RefKind::Undefined;
}

int JsonDocument::memberNames(std::vector<std::string>& list, std::string_view path) const {
    JsonValue scratch;
    const Ref ref = evaluate(*m_store, bracketTarget(gbkToUtf8(path)), scratch);
    // The names a for-in loop visits, each followed by ",": own members first, then the
    // two methods every value inherits; those two are then cut out of the text again.
    std::string names;
    const bool hasValue = (ref.kind == RefKind::Node && !ref.node->is_null()) ||
                          ref.kind == RefKind::Number || ref.kind == RefKind::Function;
    if (ref.kind == RefKind::Node && ref.node->is_object()) {
        for (const auto& [key, member] : ref.node->items()) {
            names += key + ",";
        }
    } else if (ref.kind == RefKind::Node && ref.node->is_array()) {
        for (std::size_t i = 0; i < ref.node->size(); ++i) {
            // A for-in loop passes over empty slots, so an array with only slots 0 and 2 filled
            // gives "0,2,".
            if (!(*ref.node)[i].is_discarded()) {
                names += std::to_string(i) + ",";
            }
        }
    }
    if (hasValue) {
        names += "toJSONString,parseJSON,";
    }
    names = replaceAllBytes(names, "toJSONString,", "");
    names = replaceAllBytes(names, "parseJSON,", "");
    list = splitText(utf8ToGbk(std::move(names)), ",");
    return static_cast<int>(list.size());
}

int JsonDocument::typeOf(std::string_view path) const {
    JsonValue scratch;
    const Ref ref = evaluate(*m_store, dotTarget(gbkToUtf8(path), true), scratch);
    switch (ref.kind) {
        // A missing member has the type of null; functions, globals and failed paths are
        // kJsonTypeOther.
        case RefKind::Undefined:
            return kJsonTypeNull;
        case RefKind::Number:
            return kJsonTypeNumber;
        case RefKind::Node:
            break;
        default:
            return kJsonTypeOther;
    }
    switch (ref.node->type()) {
        case JsonValue::value_t::null:
            return kJsonTypeNull;
        case JsonValue::value_t::boolean:
            return kJsonTypeBoolean;
        case JsonValue::value_t::number_integer:
        case JsonValue::value_t::number_unsigned:
        case JsonValue::value_t::number_float:
            return kJsonTypeNumber;
        case JsonValue::value_t::string:
            return kJsonTypeString;
        case JsonValue::value_t::array:
            return kJsonTypeArray;
        case JsonValue::value_t::object:
            return kJsonTypeObject;
        default:
            return kJsonTypeOther;
    }
}

void JsonDocument::clear() {
    // Keeps the same store, unlike parseUtf8, so its other holders see the empty object too.
    m_store->value = JsonValue::object();
}

}  // namespace nivra

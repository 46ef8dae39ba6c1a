/*
 * Implements the exported functions of the web engine for tests. An exported call first passes
 * through Recorder, which turns its arguments into Argument values and appends a Call to the one
 * shared FakeEngine. Then the FakeCalls member of the same name runs if there is one; otherwise
 * scriptedAnswer returns what the test has set. Views and strings are heap objects owned by
 * FakeEngine, and the handles given out are their addresses, which are looked up again before use.
 */
#include "fakes/engine/fake_engine.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "browser/engine.h"
#include "browser/engine_exports.h"

namespace nivra::fake_engine {

// Built on first use, so an exported function works even if no test code has touched the engine
// before. Exported functions and tests share their state through this object.
FakeEngine& fakeEngine() {
    static FakeEngine engine;
    return engine;
}

std::string FakeEngine::libraryPath() {
    Dl_info info{};
    // dladdr names the loaded object that contains an address, and the address of this very
    // function lies in the library wanted. If the lookup fails the path is empty.
    if (dladdr(reinterpret_cast<void*>(&FakeEngine::libraryPath), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    return info.dli_fname;
}

void FakeEngine::install() {
    // The final 1 overwrites a value already in the environment, so an engine path set outside the
    // test does not win. setenv copies the text, so the temporary string may end here.
    setenv(engine::kLibraryVariable, libraryPath().c_str(), 1);
}

void FakeEngine::reset() {
    m_calls.clear();
    m_answers.clear();
    floatAnswers.clear();
    for (auto& v : m_views) {
        // Moving the unique_ptr leaves the FakeView at its address, so old pointers to it stay
        // readable. view() searches m_views alone, so a retired handle counts as unknown from now
        // on.
        m_retiredViews.push_back(std::move(v));
    }
    m_views.clear();
    // Strings are freed here, unlike views, so text obtained through wkeGetStringW must not be
    // used after a reset.
    m_strings.clear();
    m_failNextCreate = false;
    initialized = false;
}

std::vector<Call> FakeEngine::callsTo(std::string_view function) const {
    std::vector<Call> found;
    // The copies keep the order of the calls and stay valid after clearCalls or reset.
    std::copy_if(m_calls.begin(), m_calls.end(), std::back_inserter(found),
                 [&](const Call& call) { return call.function == function; });
    return found;
}

std::vector<std::string> FakeEngine::callNames() const {
    std::vector<std::string> names;
    names.reserve(m_calls.size());
    for (const Call& call : m_calls) {
        names.push_back(call.function);
    }
    return names;
}

void FakeEngine::setAnswer(std::string_view function, std::int64_t value) {
    m_answers[std::string(function)] = value;
}

std::int64_t FakeEngine::answer(std::string_view function) const {
    // The map compares with std::less<>, so a string_view can be looked up without building a
    // std::string. A function without an entry gives 0.
    auto it = m_answers.find(function);
    return it != m_answers.end() ? it->second : 0;
}

// The handle is compared as an address and not read through until it matches, so a stale or
// made-up one gives null. A view destroyed through wkeDestroyWebView is still found, because it
// stays in m_views.
FakeView* FakeEngine::view(wkeWebView webView) {
    auto* candidate = reinterpret_cast<FakeView*>(webView);
    for (const auto& v : m_views) {
        if (v.get() == candidate) {
            return candidate;
        }
    }
    return nullptr;
}

wkeWebView FakeEngine::createView() {
    if (m_failNextCreate) {
        // The flag clears itself, so one failNextCreate fails one creation, and no view is added
        // for it.
        m_failNextCreate = false;
        return nullptr;
    }
    m_views.push_back(std::make_unique<FakeView>());
    return handleOf(m_views.back().get());
}

wkeString FakeEngine::makeString(std::u16string text) {
    // Each string sits in its own heap object because the handle is its address; growth of the
    // vector moves the unique_ptr, not the string.
    m_strings.push_back(std::make_unique<std::u16string>(std::move(text)));
    return reinterpret_cast<wkeString>(m_strings.back().get());
}

bool FakeEngine::ownsString(wkeString string) const {
    return std::any_of(m_strings.begin(), m_strings.end(), [&](const auto& s) {
        return reinterpret_cast<wkeString>(s.get()) == string;
    });
}

bool FakeEngine::deleteString(wkeString string) {
    auto it = std::find_if(m_strings.begin(), m_strings.end(), [&](const auto& s) {
        return reinterpret_cast<wkeString>(s.get()) == string;
    });
    // An unknown or already deleted handle changes nothing and gives false, so liveStrings drops
    // by one per real deletion.
    if (it == m_strings.end()) {
        return false;
    }
    m_strings.erase(it);
    return true;
}

namespace {

// Sorts an argument by its static type. The text and record pointers have to be tested before the
// general pointer branch, or their contents would be lost and just an address kept. Contents are
// copied because the caller's buffer may be gone when the test looks. Only the outer const is
// stripped, so a plain char* is recorded as Address, not as Text.
template <class T>
Argument argumentOf(T value) {
    Argument a;
    using Plain = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<Plain, const char*>) {
        a.kind = Argument::Kind::Text;
        a.address = reinterpret_cast<std::uintptr_t>(value);
        a.isNull = value == nullptr;
        if (value != nullptr) {
            a.text = value;
        }
    } else if constexpr (std::is_same_v<Plain, const wkeUtf16*>) {
        a.kind = Argument::Kind::Wide;
        a.address = reinterpret_cast<std::uintptr_t>(value);
        a.isNull = value == nullptr;
        if (value != nullptr) {
            a.wide = value;
        }
    } else if constexpr (std::is_same_v<Plain, const wkeProxy*> ||
                         std::is_same_v<Plain, const wkeUrlRequestCallbacks*> ||
                         std::is_same_v<Plain, const wkePoint*> ||
                         std::is_same_v<Plain, const wkePdfPage*>) {
        a.kind = Argument::Kind::Bytes;
        a.address = reinterpret_cast<std::uintptr_t>(value);
        a.isNull = value == nullptr;
        if (value != nullptr) {
            // Copies the raw bytes of the record, padding included. Pointers inside it are kept as
            // values; what they point to is not copied.
            a.text.assign(reinterpret_cast<const char*>(value), sizeof *value);
        }
    } else if constexpr (std::is_pointer_v<Plain>) {
        a.kind = Argument::Kind::Address;
        a.address = reinterpret_cast<std::uintptr_t>(value);
        a.isNull = value == nullptr;
    } else if constexpr (std::is_floating_point_v<Plain>) {
        a.kind = Argument::Kind::Real;
        a.real = value;
    } else {
        a.kind = Argument::Kind::Integer;
        // Takes integers, bools and enums: true becomes 1, and an unsigned 64-bit value of 2^63 or
        // more shows up negative.
        a.integer = static_cast<std::int64_t>(value);
    }
    return a;
}

// Callable with the argument list of an exported function, whatever its length. The fold over the
// comma operator runs from left to right, so arguments[0] is the first parameter; a function
// without parameters leaves the list empty.
struct Recorder {
    const char* function;
    template <class... Args>
    void operator()(Args... args) const {
        Call call{function, {}};
        (call.arguments.push_back(argumentOf(args)), ...);
        fakeEngine().record(std::move(call));
    }
};

// Picks the source of the answer by result type: floatAnswers for floating point, setAnswer values
// for integers, bools and enums, and an empty value for the rest. An answer of 2 set for a
// function returning bool therefore reads as true, while setAnswer has no effect on one returning
// float or a pointer.
template <class Result>
Result scriptedAnswer(const char* function) {
    if constexpr (std::is_void_v<Result>) {
        return;
    } else if constexpr (std::is_floating_point_v<Result>) {
        auto it = fakeEngine().floatAnswers.find(function);
        return it != fakeEngine().floatAnswers.end() ? it->second : Result{};
    } else if constexpr (std::is_integral_v<Result> || std::is_enum_v<Result>) {
        return static_cast<Result>(fakeEngine().answer(function));
    } else {
        return Result{};
    }
}

FakeView* viewOf(wkeWebView webView) {
    return fakeEngine().view(webView);
}

// Keeps one callback per function name and view: a second registration replaces the first together
// with its param, and a null callback removes the entry, so registered() then reports none. An
// unknown view is ignored.
void registerCallback(wkeWebView webView, const char* function, const void* callback, void* param) {
    if (FakeView* v = viewOf(webView)) {
        if (callback == nullptr) {
            v->registrations.erase(function);
        } else {
            v->registrations[function] = {callback, param};
        }
    }
}

// The pointer leads into the view's own map and holds until the test changes that entry. An entry
// with empty text gives a pointer to an empty string, which callers can tell from the null of a
// missing entry.
const char* textAnswer(wkeWebView webView, const char* function) {
    FakeView* v = viewOf(webView);
    if (v == nullptr) {
        return nullptr;
    }
    auto it = v->texts.find(function);
    return it != v->texts.end() ? it->second.c_str() : nullptr;
}

// Follows the same rules as textAnswer, reading wideTexts.
const wkeUtf16* wideAnswer(wkeWebView webView, const char* function) {
    FakeView* v = viewOf(webView);
    if (v == nullptr) {
        return nullptr;
    }
    auto it = v->wideTexts.find(function);
    return it != v->wideTexts.end() ? it->second.c_str() : nullptr;
}

}  // namespace

// Functions with behaviour of their own; every other one only records and answers from the
// script.
struct FakeCalls {
    // A member here takes precedence over the script, so a test changes this result through the
    // initialized field and not through setAnswer.
    static bool wkeIsInitialize() { return fakeEngine().initialized; }
    static void wkeInitialize() { fakeEngine().initialized = true; }
    static wkeWebView wkeCreateWebView() { return fakeEngine().createView(); }
    static void wkeDestroyWebView(wkeWebView webView) {
        if (FakeView* v = viewOf(webView)) {
            // The view is marked, not removed, so a test can still inspect its registrations and
            // keys, and viewCount does not drop.
            v->alive = false;
        }
    }
    static const wkeUtf16* wkeGetStringW(wkeString string) {
        // Ownership is checked before the cast, since reading through a handle that was deleted
        // would touch freed memory.
        if (!fakeEngine().ownsString(string)) {
            return nullptr;
        }
        return reinterpret_cast<const std::u16string*>(string)->c_str();
    }
    static wkeString wkeCreateStringW(const wkeUtf16* text, std::size_t length) {
        // The length is given in UTF-16 units, so the text needs no terminator and may contain
        // zeros. Null text still creates a live, empty string that the caller has to delete.
        return fakeEngine().makeString(text != nullptr ? std::u16string(text, length)
                                                       : std::u16string());
    }
    static void wkeDeleteString(wkeString string) { fakeEngine().deleteString(string); }
    static void wkeSetHandle(wkeWebView webView, WindowHandle window) {
        if (FakeView* v = viewOf(webView)) {
            v->host = window;
        }
    }
    static WindowHandle wkeGetHostHWND(wkeWebView webView) {
        FakeView* v = viewOf(webView);
        return v != nullptr ? v->host : 0;
    }
    static void wkeResize(wkeWebView webView, int width, int height) {
        if (FakeView* v = viewOf(webView)) {
            v->width = width;
            v->height = height;
        }
    }
    static int wkeGetWidth(wkeWebView webView) {
        FakeView* v = viewOf(webView);
        return v != nullptr ? v->width : 0;
    }
    static int wkeGetHeight(wkeWebView webView) {
        FakeView* v = viewOf(webView);
        return v != nullptr ? v->height : 0;
    }
    static int wkeGetContentWidth(wkeWebView webView) {
        FakeView* v = viewOf(webView);
        return v != nullptr ? v->contentWidth : 0;
    }
    static int wkeGetContentHeight(wkeWebView webView) {
        FakeView* v = viewOf(webView);
        return v != nullptr ? v->contentHeight : 0;
    }
    // Pixel (x, y) of the view: blue x, green y, red 0x80, alpha 0xFF (each modulo 256).
    static void fillPixels(unsigned char* bits, int width, int height, std::size_t stride) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Widening to size_t before multiplying keeps large offsets from overflowing int.
                // With a stride of 1280, pixel (300, 2) starts at byte 2 * 1280 + 300 * 4 = 3760
                // and has blue 44, which is 300 modulo 256. Row bytes beyond the width stay
                // untouched.
                unsigned char* pixel =
                    bits + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
                pixel[0] = static_cast<unsigned char>(x & 0xFF);
                pixel[1] = static_cast<unsigned char>(y & 0xFF);
                pixel[2] = 0x80;
                pixel[3] = 0xFF;
            }
        }
    }
    static void wkePaint(wkeWebView webView, void* bits, int pitch) {
        FakeView* v = viewOf(webView);
        if (v == nullptr || bits == nullptr) {
            return;
        }
        // A pitch of zero or less means rows without gaps: a view 10 pixels wide uses 40 bytes per
        // row. The caller's buffer must have room for the view's full height at this stride.
        const std::size_t stride =
            pitch > 0 ? static_cast<std::size_t>(pitch) : static_cast<std::size_t>(v->width) * 4;
        fillPixels(static_cast<unsigned char*>(bits), v->width, v->height, stride);
    }
    static DeviceContext wkeGetViewDC(wkeWebView webView) {
        FakeView* v = viewOf(webView);
        if (v == nullptr) {
            return nullptr;
        }
        // Negative sizes are raised to 0 before the casts, where they would otherwise turn into
        // huge byte counts.
        const int width = std::max(v->width, 0);
        const int height = std::max(v->height, 0);
        v->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
        fillPixels(v->pixels.data(), width, height, static_cast<std::size_t>(width) * 4);
        // The pixel address is taken after assign, which may move the buffer. Context, bitmap and
        // pixels belong to the view, and the next call for the same view fills them anew.
        v->bitmap = PixelBitmap{width, height, width * 4, v->pixels.data()};
        v->dc.bitmap = &v->bitmap;
        return &v->dc;
    }
    static wkeRect wkeGetCaretRect(wkeWebView webView) {
        FakeView* v = viewOf(webView);
        return v != nullptr ? v->caret : wkeRect{};
    }
    static void* wkeGetUserKeyValue(wkeWebView webView, const char* key) {
        FakeView* v = viewOf(webView);
        if (v == nullptr || key == nullptr) {
            return nullptr;
        }
        auto it = v->keys.find(key);
        return it != v->keys.end() ? it->second : nullptr;
    }
    static void wkeSetUserKeyValue(wkeWebView webView, const char* key, void* value) {
        if (FakeView* v = viewOf(webView); v != nullptr && key != nullptr) {
            // The pointer is stored without taking ownership. A stored null keeps its key, yet
            // reads back like a key that was never set.
            v->keys[key] = value;
        }
    }

// The member's own name is the key under which the callback is stored, so tests pass the exported
// name to registered(). The type is dropped to const void* here, so they must also ask for the
// same Callback type.
#define NIVRA_FAKE_REGISTRATION(name, Callback)                                   \
    static void name(wkeWebView webView, const Callback* callback, void* param) { \
        registerCallback(webView, #name, callback, param);                        \
    }
    NIVRA_FAKE_REGISTRATION(wkeOnPaintUpdated, wkePaintUpdatedCallback)
    NIVRA_FAKE_REGISTRATION(wkeOnTitleChanged, wkeTitleChangedCallback)
    NIVRA_FAKE_REGISTRATION(wkeOnURLChanged, wkeURLChangedCallback)
    NIVRA_FAKE_REGISTRATION(wkeOnURLChanged2, wkeURLChangedCallback2)
    NIVRA_FAKE_REGISTRATION(wkeOnAlertBox, wkeAlertBoxCallback)
    NIVRA_FAKE_REGISTRATION(wkeOnConfirmBox, wkeConfirmBoxCallback)
    NIVRA_FAKE_REGISTRATION(wkeOnPromptBox, wkePromptBoxCallback)
    NIVRA_FAKE_REGISTRATION(wkeOnNavigation, wkeNavigationCallback)
    NIVRA_FAKE_REGISTRATION(wkeOnCreateView, wkeCreateViewCallback)
    NIVRA_FAKE_REGISTRATION(wkeOnDocumentReady, wkeDocumentReadyCallback)
    NIVRA_FAKE_REGISTRATION(wkeOnDocumentReady2, wkeDocumentReady2Callback)
    NIVRA_FAKE_REGISTRATION(wkeOnLoadingFinish, wkeLoadingFinishCallback)
    NIVRA_FAKE_REGISTRATION(wkeOnDownload, wkeDownloadCallback)
    NIVRA_FAKE_REGISTRATION(wkeOnConsole, wkeConsoleCallback)
    NIVRA_FAKE_REGISTRATION(wkeOnLoadUrlBegin, wkeLoadUrlBeginCallback)
    NIVRA_FAKE_REGISTRATION(wkeOnLoadUrlEnd, wkeLoadUrlEndCallback)
    NIVRA_FAKE_REGISTRATION(wkeOnDidCreateScriptContext, wkeDidCreateScriptContextCallback)
    NIVRA_FAKE_REGISTRATION(wkeOnWillReleaseScriptContext, wkeWillReleaseScriptContextCallback)
    NIVRA_FAKE_REGISTRATION(wkeNetOnResponse, wkeNetResponseCallback)
    NIVRA_FAKE_REGISTRATION(wkeOnMouseOverUrlChanged, wkeMouseOverUrlChangedCallback)
    NIVRA_FAKE_REGISTRATION(wkeOnWillMediaLoad, wkeWillMediaLoadCallback)
#undef NIVRA_FAKE_REGISTRATION

    static void wkeVisitAllCookie(wkeWebView webView, void* params,
                                  const wkeCookieVisitor* visitor) {
        // Takes the param before the visitor, the reverse of the macro's order. The visitor is
        // stored and not called; a test fetches it through registered() and drives it itself.
        registerCallback(webView, "wkeVisitAllCookie", visitor, params);
    }
    static void wkeShowDevtools(wkeWebView webView, const wkeUtf16* /*path*/,
                                const wkeOnShowDevtoolsCallback* callback, void* param) {
        registerCallback(webView, "wkeShowDevtools", callback, param);
    }
    static int wkeNetGetFavicon(wkeWebView webView, const wkeNetGetFaviconCallback* callback,
                                void* param) {
        // The callback is stored before the scripted number is returned, so even a scripted
        // failure code leaves a registration behind.
        registerCallback(webView, "wkeNetGetFavicon", callback, param);
        return static_cast<int>(fakeEngine().answer("wkeNetGetFavicon"));
    }

#define NIVRA_FAKE_TEXT(name)                     \
    static const char* name(wkeWebView webView) { \
        return textAnswer(webView, #name);        \
    }
    NIVRA_FAKE_TEXT(wkeGetURL)
    NIVRA_FAKE_TEXT(wkeGetSource)
    NIVRA_FAKE_TEXT(wkeGetName)
    NIVRA_FAKE_TEXT(wkeGetUserAgent)
    NIVRA_FAKE_TEXT(wkeGetCookie)
    NIVRA_FAKE_TEXT(wkeUtilSerializeToMHTML)
#undef NIVRA_FAKE_TEXT
    static const wkeUtf16* wkeGetTitleW(wkeWebView webView) {
        return wideAnswer(webView, "wkeGetTitleW");
    }
    static const wkeUtf16* wkeGetCookieW(wkeWebView webView) {
        return wideAnswer(webView, "wkeGetCookieW");
    }
    static const char* wkeGetFrameUrl(wkeWebView webView, wkeWebFrameHandle /*frame*/) {
        // The frame is ignored here, so the frames of a view share one address; the recorded call
        // still shows which frame was asked for.
        return textAnswer(webView, "wkeGetFrameUrl");
    }
};

}  // namespace nivra::fake_engine

using nivra::DeviceContext;
using nivra::LParam;
using nivra::LResult;
using nivra::WindowHandle;
using nivra::WParam;

// Every exported function records its call, then runs its own behaviour or gives the
// scripted answer.
#define NIVRA_FAKE_DEFINE(Result, name, params, args)                       \
    extern "C" Result name params {                                         \
        nivra::fake_engine::Recorder{#name} args;                           \
        return [&]<class Calls = nivra::fake_engine::FakeCalls>()->Result { \
            if constexpr (requires { Calls::name args; }) {                 \
                return Calls::name args;                                    \
            } else {                                                        \
                return nivra::fake_engine::scriptedAnswer<Result>(#name);   \
            }                                                               \
        }                                                                   \
        ();                                                                 \
    }
// Defines one exported function per entry of the list. Calls is a template parameter, so the
// requires test gives false for a missing member instead of breaking the build. wkeResize, for
// example, has a FakeCalls member and runs it. A member whose parameters do not accept the listed
// arguments is passed over just as quietly in favour of the script, so keep both signatures in
// step.
NIVRA_ENGINE_FUNCTIONS(NIVRA_FAKE_DEFINE)
#undef NIVRA_FAKE_DEFINE

#pragma once

// A web engine for tests: a shared library implementing every engine function, loaded by the
// program's engine loader like the real one (install() points NIVRA_ENGINE_LIBRARY at it).
// It records each call with its arguments (texts and records copied at the time of the call),
// keeps what a view needs to behave (key store, registrations, size, host) and answers the
// rest from a script the test writes.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "browser/engine_types.h"

namespace nivra::fake_engine {

struct Argument {
    enum class Kind { Integer, Real, Address, Text, Wide, Bytes };
    Kind kind = Kind::Integer;
    std::int64_t integer = 0;
    double real = 0;
    std::uintptr_t address = 0;  // pointers, and the address of texts and records
    std::string text;            // Text: the zero-terminated text; Bytes: the record's bytes
    std::u16string wide;         // Wide: the zero-terminated UTF-16 text
    bool isNull = false;         // a null text or record
};

struct Call {
    std::string function;
    std::vector<Argument> arguments;
};

// What the fake keeps of one view.
struct FakeView {
    bool alive = true;
    WindowHandle host = 0;
    int width = 0;
    int height = 0;
    int contentWidth = 0;
    int contentHeight = 0;
    wkeRect caret{};
    std::map<std::string, void*, std::less<>> keys;
    // Registrations by engine function: callback and param.
    std::map<std::string, std::pair<const void*, void*>, std::less<>> registrations;
    // Answers of the text getters (wkeGetURL, wkeGetSource, ...); absent: null.
    std::map<std::string, std::string, std::less<>> texts;
    std::map<std::string, std::u16string, std::less<>> wideTexts;
    // wkeGetViewDC hands out this device context with a bitmap of the view's size.
    DeviceContextData dc;
    PixelBitmap bitmap;
    std::vector<unsigned char> pixels;
};

class FakeEngine {
public:
    // Points the engine loader at this library. Call before the first engine call.
    static void install();
    static std::string libraryPath();

    // Forgets views, strings, calls and answers; the engine counts as not started. Forgotten
    // views stay in memory until the process ends, so that what a test left registered in
    // them (the program's handler adapters) stays valid and reachable.
    void reset();

    const std::vector<Call>& calls() const { return m_calls; }
    std::vector<Call> callsTo(std::string_view function) const;
    std::vector<std::string> callNames() const;
    void clearCalls() { m_calls.clear(); }
    void record(Call call) { m_calls.push_back(std::move(call)); }

    // Result of the functions that give a number or a bool (default 0 / false).
    void setAnswer(std::string_view function, std::int64_t value);
    std::int64_t answer(std::string_view function) const;
    // The next wkeCreateWebView returns null.
    void failNextCreate() { m_failNextCreate = true; }

    FakeView* view(wkeWebView view);
    static wkeWebView handleOf(FakeView* view) { return reinterpret_cast<wkeWebView>(view); }
    std::size_t viewCount() const { return m_views.size(); }

    // Engine strings.
    wkeString makeString(std::u16string text);
    std::size_t liveStrings() const { return m_strings.size(); }
    bool deleteString(wkeString string);
    bool ownsString(wkeString string) const;

    // The callback and param registered through `function` for the view (null when none).
    template <class Callback>
    std::pair<const Callback*, void*> registered(wkeWebView webView, std::string_view function) {
        FakeView* v = view(webView);
        if (v == nullptr) {
            return {nullptr, nullptr};
        }
        auto it = v->registrations.find(function);
        if (it == v->registrations.end()) {
            return {nullptr, nullptr};
        }
        return {static_cast<const Callback*>(it->second.first), it->second.second};
    }

    // The engine's internal state.
    bool initialized = false;
    std::map<std::string, float, std::less<>> floatAnswers;

private:
    friend struct FakeCalls;
    wkeWebView createView();

    std::vector<Call> m_calls;
    std::map<std::string, std::int64_t, std::less<>> m_answers;
    std::vector<std::unique_ptr<FakeView>> m_views;
    std::vector<std::unique_ptr<FakeView>> m_retiredViews;
    std::vector<std::unique_ptr<std::u16string>> m_strings;
    bool m_failNextCreate = false;
};

FakeEngine& fakeEngine();

}  // namespace nivra::fake_engine

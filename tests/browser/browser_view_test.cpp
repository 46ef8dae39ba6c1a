// Operations of a browser view: conversions at the engine boundary, handler registration,
// the proxy record, the captured page image and the URL request record.

#include <cstring>
#include <memory>

#include "browser/engine.h"
#include "browser_test_support.h"

namespace nivra::testing {
namespace {

using fake_engine::Argument;

// Callers of the view give and get GBK, two bytes for each of these four characters, while the
// engine works with UTF-16 or UTF-8.
const std::string kWaitingGbk = "\xB5\xC8\xB4\xFD\xB5\xC7\xC2\xBD";  // 等待登陆

// Reads four bytes from the highest down, so 28 00 00 00 gives 40. The cast to unsigned char keeps
// bytes from 0x80 up from being extended with their sign. At least four bytes must follow the
// offset.
std::uint32_t le32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value =
            (value << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
    }
    return value;
}

using BrowserViewOperations = BrowserViewFixture;

TEST_F(BrowserViewOperations, RunScriptHandsTheEngineUtf16) {
    createView();
    view.runScript("");
    view.runScript("setName('" + kWaitingGbk + "')");
    const auto calls = fake().callsTo("wkeRunJSW");
    ASSERT_EQ(calls.size(), 2u);
    // An empty script must reach the engine as an empty string and not as a null pointer.
    EXPECT_FALSE(calls[0].arguments[1].isNull);
    EXPECT_EQ(calls[0].arguments[1].wide, u"");
    EXPECT_EQ(calls[1].arguments[1].wide, u"setName('等待登陆')");
}

TEST_F(BrowserViewOperations, LoadFileConvertsThePath) {
    createView();
    view.loadFile("/opt/nivra/public/" + kWaitingGbk + ".html");
    const auto calls = fake().callsTo("wkeLoadFileW");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments[1].wide, u"/opt/nivra/public/等待登陆.html");
}

// A new engine view has no texts set. The wide results are then wholly empty, without even the
// closing zero that a present text carries.
TEST_F(BrowserViewOperations, AbsentEngineTextsGiveEmptyResults) {
    createView();
    EXPECT_EQ(view.getUrl(), "");
    EXPECT_EQ(view.getUrlRaw(), "");
    EXPECT_EQ(view.getTitle(), "");
    EXPECT_EQ(view.getCookie(), "");
    EXPECT_TRUE(view.getTitleW().empty());
    EXPECT_TRUE(view.getCookieW().empty());
}

TEST_F(BrowserViewOperations, EngineTextsAreConverted) {
    createView();
    engineView().wideTexts["wkeGetTitleW"] = u"abc";
    // Three units and the zero make four, at two bytes each.
    EXPECT_EQ(view.getTitleW().size() * sizeof(char16_t), 8u);  // three characters and the zero
    EXPECT_EQ(view.getTitleW().back(), u'\0');
    engineView().wideTexts["wkeGetTitleW"] = u"等待登陆";
    EXPECT_EQ(view.getTitle(), kWaitingGbk);
    // The engine's address is UTF-8: E7 AD 89 becomes the GBK pair B5 C8 in getUrl, while
    // getUrlRaw gives the bytes unchanged.
    engineView().texts["wkeGetURL"] = "file:///p/\xE7\xAD\x89.html";  // 等 in UTF-8
    EXPECT_EQ(view.getUrl(), "file:///p/\xB5\xC8.html");
    EXPECT_EQ(view.getUrlRaw(), "file:///p/\xE7\xAD\x89.html");
}

TEST_F(BrowserViewOperations, ReplacingAHandlerReleasesTheOldAdapter) {
    createView();
    // Each handler captures one of these pointers, so a use count back at 1 shows that its adapter
    // and the handler in it are gone.
    auto first = std::make_shared<int>(0);
    auto second = std::make_shared<int>(0);
    int firstCalls = 0;
    int secondCalls = 0;
    view.setNavigationHandler(
        [first, &firstCalls](wkeWebView, void*, wkeNavigationType, wkeString) {
            ++firstCalls;
            return true;
        },
        nullptr);
    int param = 0;
    view.setNavigationHandler(
        [second, &secondCalls](wkeWebView, void* p, wkeNavigationType type, wkeString url) {
            ++secondCalls;
            const std::u16string address = engine::wkeGetStringW(url);
            // The engine's arguments reach the handler unchanged.
            EXPECT_EQ(type, WKE_NAVIGATION_TYPE_LINKCLICK);
            EXPECT_EQ(address, u"https://example.com/");
            return p == nullptr;
        },
        &param);
    // The replacement itself releases the old adapter; waiting for releaseHandlers would be too
    // late.
    EXPECT_EQ(first.use_count(), 1) << "the first adapter was not released";

    auto [callback, registeredParam] =
        fake().registered<wkeNavigationCallback>(view.getView(), "wkeOnNavigation");
    ASSERT_NE(callback, nullptr);
    EXPECT_EQ(registeredParam, &param);
    EXPECT_EQ(key("qvOnNavigation"), static_cast<const void*>(callback));
    // Called the way the engine does it, with the adapter as its own first argument. The handler
    // returns p == nullptr, and p is &param, so false is expected.
    const bool answer =
        callback->invoke(callback, view.getView(), registeredParam, WKE_NAVIGATION_TYPE_LINKCLICK,
                         fake().makeString(u"https://example.com/"));
    EXPECT_FALSE(answer) << "the handler's false must reach the engine";
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(secondCalls, 1);

    view.releaseHandlers();
    EXPECT_EQ(second.use_count(), 1);
    // The stored key is cleared along with the adapter, so a later release finds nothing to free.
    EXPECT_EQ(key("qvOnNavigation"), nullptr);
    const auto unregistrations = fake().callsTo("wkeOnNavigation");
    // Two registrations and one removal use the same engine function. The removal is the last,
    // with a null callback and a null parameter.
    ASSERT_EQ(unregistrations.size(), 3u);
    EXPECT_TRUE(unregistrations[2].arguments[1].isNull);
    EXPECT_EQ(unregistrations[2].arguments[2].address, 0u);
}

TEST_F(BrowserViewOperations, ReleaseHandlersUnregistersOnlyWhatIsRegistered) {
    createView();
    view.setTitleChangedHandler([](wkeWebView, void*, wkeString) {}, nullptr);
    auto cookies = std::make_shared<int>(0);
    // The visitor's adapter stays alive after this call, until the handlers are released.
    view.visitAllCookies([cookies](void*, const char*, const char*, const char*, const char*, int,
                                   int, int*) { return false; },
                         nullptr);
    fake().clearCalls();
    view.releaseHandlers();
    std::vector<std::string> unregistered;
    for (const auto& name : fake().callNames()) {
        // Keeps the names of registering calls only, so that reading and clearing of stored keys
        // does not count.
        if (name.rfind("wkeOn", 0) == 0 || name == "wkeNetOnResponse" ||
            name == "wkeVisitAllCookie") {
            unregistered.push_back(name);
        }
    }
    // The paint handler of the host binding is a registration too; the cookie visitor is
    // released without an engine call.
    EXPECT_EQ(unregistered, (std::vector<std::string>{"wkeOnTitleChanged", "wkeOnPaintUpdated"}));
    EXPECT_EQ(cookies.use_count(), 1);

    fake().clearCalls();
    // A second release may look up the stored keys but must not unregister or free anything again.
    view.releaseHandlers();
    for (const auto& name : fake().callNames()) {
        EXPECT_EQ(name, "wkeGetUserKeyValue") << "nothing left to release";
    }
}

// The order differs from the wkeOn functions, where the callback is argument 1 and the parameter
// argument 2. Swapped here, the engine would call the parameter as code.
TEST_F(BrowserViewOperations, VisitAllCookiesPassesTheParamBeforeTheCallback) {
    createView();
    int param = 0;
    view.visitAllCookies([](void*, const char*, const char*, const char*, const char*, int, int,
                            int*) { return true; },
                         &param);
    const auto calls = fake().callsTo("wkeVisitAllCookie");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments[1].address, reinterpret_cast<std::uintptr_t>(&param));
    EXPECT_EQ(calls[0].arguments[2].address,
              reinterpret_cast<std::uintptr_t>(key("qvCookieVisitorCallback")));
}

// The record is 208 bytes: a number at 0, 100 bytes of host name at 4, two bytes of port at 104,
// two texts of 50 bytes at 106 and 156, and two zero bytes at the end. Each text is UTF-8, filled
// up with zeros.
TEST_F(BrowserViewOperations, ProxyRecordHoldsCutUtf8Fields) {
    createView();
    std::string hostName;
    for (int i = 0; i < 40; ++i) {
        hostName += kWaitingGbk.substr(0, 2);  // 等: 3 bytes of UTF-8 each, 120 in all
    }
    view.setProxy(2, hostName, 0x12345, "", "pw");
    const auto calls = fake().callsTo("wkeSetViewProxy");
    ASSERT_EQ(calls.size(), 1u);
    const std::string& record = calls[0].arguments[1].text;
    ASSERT_EQ(record.size(), 208u);
    EXPECT_EQ(le32(record, 0), 2u);
    std::string utf8;
    for (int i = 0; i < 40; ++i) {
        utf8 += "\xE7\xAD\x89";
    }
    // Of the 120 bytes only 99 fit before the closing zero at 103. That is 33 whole characters, so
    // the cut does not split one here.
    EXPECT_EQ(record.substr(4, 99), utf8.substr(0, 99));
    EXPECT_EQ(record[103], '\0');
    // The port field has 16 bits: 0x12345 is cut to 0x2345 and stored low byte first.
    EXPECT_EQ(static_cast<unsigned char>(record[104]), 0x45);
    EXPECT_EQ(static_cast<unsigned char>(record[105]), 0x23);
    EXPECT_EQ(record.substr(106, 50), std::string(50, '\0'));
    EXPECT_EQ(record.substr(156, 50), std::string("pw") + std::string(48, '\0'));
    EXPECT_EQ(record.substr(206, 2), std::string(2, '\0'));
    EXPECT_EQ(windows.liveHeapBlocks(), 0u) << "the record is freed after the call";
}

// The page is painted at its full content size, larger than the host, and the view must be left at
// its old size afterwards.
TEST_F(BrowserViewOperations, CaptureFullPageGivesATopDownBitmapOfTheContent) {
    createView();
    engineView().contentWidth = 800;
    engineView().contentHeight = 600;
    const std::string image = view.captureFullPage();
    // 54 bytes are the file header of 14 and the information header of 40. The pixels take 800 *
    // 600 * 4 = 1920000 bytes, so the image has 1920054.
    ASSERT_EQ(image.size(), 54u + 800u * 600u * 4u);
    EXPECT_EQ(image.substr(0, 2), "BM");
    EXPECT_EQ(le32(image, 2), 54u + 800u * 600u * 4u);
    EXPECT_EQ(le32(image, 10), 54u);
    EXPECT_EQ(le32(image, 14), 40u);
    EXPECT_EQ(static_cast<std::int32_t>(le32(image, 18)), 800);
    // A negative height marks rows stored from the top down, so the engine's pixels need no
    // turning over.
    EXPECT_EQ(static_cast<std::int32_t>(le32(image, 22)), -600);
    // The plane count and the bit depth are fields of 16 bits, so only the low half of each four
    // bytes read is compared.
    EXPECT_EQ(le32(image, 26) & 0xFFFF, 1u);
    EXPECT_EQ(le32(image, 28) & 0xFFFF, 32u);
    EXPECT_EQ(le32(image, 30), 0u);
    EXPECT_EQ(le32(image, 34), 800u * 600u * 4u);
    EXPECT_EQ(le32(image, 38), 3780u);
    EXPECT_EQ(le32(image, 42), 3780u);
    // The engine painted at the content size: pixel (799, 599) of its pattern.
    const std::size_t last = 54 + (599u * 800u + 799u) * 4u;
    // This is the final pixel of the image. Its low bytes are 799 & 0xFF = 31 and 599 & 0xFF = 87,
    // which a view still at 640 by 480 has no pixel for.
    EXPECT_EQ(static_cast<unsigned char>(image[last]), 799 & 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(image[last + 1]), 599 & 0xFF);

    // Resized to the content and back; overflow hidden first, visible last.
    const auto resizes = fake().callsTo("wkeResize");
    ASSERT_EQ(resizes.size(), 2u);
    EXPECT_EQ(resizes[0].arguments[1].integer, 800);
    EXPECT_EQ(resizes[0].arguments[2].integer, 600);
    EXPECT_EQ(resizes[1].arguments[1].integer, kClientWidth);
    EXPECT_EQ(resizes[1].arguments[2].integer, kClientHeight);
    EXPECT_EQ(engineView().width, kClientWidth);
    const auto scripts = fake().callsTo("wkeRunJS");
    ASSERT_EQ(scripts.size(), 2u);
    // With overflow hidden the page shows no scroll bars, which would otherwise be in the picture.
    EXPECT_EQ(scripts[0].arguments[1].text, "document.body.style.overflow='hidden'");
    EXPECT_EQ(scripts[1].arguments[1].text, "document.body.style.overflow='visible'");
    EXPECT_EQ(fake().callNames().back(), "wkeRunJS");
}

// No view is created here, so each operation must stop before its first engine call; even a lookup
// of a stored key would fail the last check.
TEST_F(BrowserViewOperations, WithoutAViewNothingReachesTheEngine) {
    EXPECT_TRUE(view.captureFullPage().empty());
    view.destroy();
    view.releaseHandlers();
    view.runScript("msg('x')");
    EXPECT_TRUE(fake().calls().empty());
}

TEST_F(BrowserViewOperations, UrlRequestRecordHoldsTheGivenHandlersOnly) {
    createView();
    int finished = 0;
    fake().setAnswer("wkeNetStartUrlRequest", 7);
    // Empty handlers must become null entries in the record, so that the engine does not call
    // them.
    const int result = view.startUrlRequest(
        nullptr, nullptr, {}, {}, {}, {},
        [&finished](wkeWebView, void*, wkeWebUrlRequestPtr, double) { ++finished; });
    EXPECT_EQ(result, 7);
    const auto calls = fake().callsTo("wkeNetStartUrlRequest");
    ASSERT_EQ(calls.size(), 1u);
    const std::string& bytes = calls[0].arguments[3].text;
    ASSERT_EQ(bytes.size(), sizeof(wkeUrlRequestCallbacks));
    wkeUrlRequestCallbacks record;
    // Copied out because the bytes of a string need not be aligned for the structure.
    std::memcpy(&record, bytes.data(), sizeof record);
    EXPECT_EQ(record.willRedirectCallback, nullptr);
    EXPECT_EQ(record.didReceiveResponseCallback, nullptr);
    EXPECT_EQ(record.didReceiveDataCallback, nullptr);
    EXPECT_EQ(record.didFailCallback, nullptr);
    ASSERT_NE(record.didFinishLoadingCallback, nullptr);
    // The adapter outlives the call: the engine may finish the request later.
    record.didFinishLoadingCallback->invoke(record.didFinishLoadingCallback, view.getView(),
                                            nullptr, nullptr, 1.5);
    EXPECT_EQ(finished, 1);
}

TEST_F(BrowserViewOperations, DragFilesAreEngineStringsFreedAfterTheCall) {
    createView();
    // The last argument becomes an array of engine strings made for this call only.
    view.setDragFiles(1, 2, 3, 4, {"/a/" + kWaitingGbk, "/b"});
    const auto created = fake().callsTo("wkeCreateStringW");
    ASSERT_EQ(created.size(), 2u);
    ASSERT_EQ(created[0].arguments.size(), 2u);
    EXPECT_EQ(created[0].arguments[0].wide, u"/a/等待登陆");
    // Three units for "/a/" and one for each of the four characters; the GBK text has 11 bytes,
    // which would be the wrong length.
    EXPECT_EQ(created[0].arguments[1].integer, 7);  // UTF-16 units
    const auto drag = fake().callsTo("wkeSetDragFiles");
    ASSERT_EQ(drag.size(), 1u);
    EXPECT_EQ(drag[0].arguments[4].integer, 2);
    // Both strings are freed once the call returns, so none stays alive in the fake.
    EXPECT_EQ(fake().liveStrings(), 0u);
}

}  // namespace
}  // namespace nivra::testing

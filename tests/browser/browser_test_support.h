#pragma once

// A browser view on the recording fake engine, hosted in a window of the simulated window
// system.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/browser_view.h"
#include "fakes/engine/fake_engine.h"
#include "fakes/engine/simulated_window_system.h"

namespace nivra::testing {

inline fake_engine::FakeEngine& fake() {
    return fake_engine::fakeEngine();
}

class BrowserViewFixture : public ::testing::Test {
protected:
    static constexpr int kClientWidth = 640;
    static constexpr int kClientHeight = 480;
    static constexpr Point kScreenOrigin{100, 200};

    void SetUp() override {
        fake_engine::FakeEngine::install();
        fake().reset();
        BrowserView::forgetTabKeyHookForTesting();
        host = windows.createWindow(kClientWidth, kClientHeight, kScreenOrigin);
    }

    // Ends the view, which releases its handler adapters.
    void TearDown() override { view.destroy(); }

    // A view created in `host`, with the calls of its creation forgotten.
    void createView(bool transparent = true) {
        ASSERT_TRUE(view.createInWindow(host, transparent));
        fake().clearCalls();
        windows.clearCalls();
    }

    fake_engine::FakeView& engineView() { return *fake().view(view.getView()); }

    void* key(const char* name) { return engineView().keys[name]; }

    SimulatedWindowSystem windows;
    WindowHandle host = 0;
    BrowserView view{windows};
};

}  // namespace nivra::testing

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dazoduda/app.hpp"
#include "render_toolkit/input.hpp"
#include "velor_app/window.hpp"
#include "window_host.hpp"
// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace {

using dazoduda::app::AppDelegate;

struct XWindow {
    std::string title;
    int width = 0, height = 0;
    std::vector<unsigned long> icon;  // _NET_WM_ICON: width, height, ARGB pixels
};

// Every named window under the root, as the X server has them.
std::vector<XWindow> named_windows() {
    std::vector<XWindow> out;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return out;
    std::vector<::Window> pending = {DefaultRootWindow(display)};
    while (!pending.empty()) {
        const ::Window at = pending.back();
        pending.pop_back();
        char* name = nullptr;
        if (XFetchName(display, at, &name) && name != nullptr) {
            XWindowAttributes attributes{};
            XGetWindowAttributes(display, at, &attributes);
            XWindow found{name, attributes.width, attributes.height, {}};
            XFree(name);
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, left = 0;
            unsigned char* data = nullptr;
            const Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
            if (XGetWindowProperty(display, at, icon, 0, 1 << 20, False, AnyPropertyType, &type, &format, &items,
                                   &left, &data) == Success && data != nullptr) {
                const auto* cards = reinterpret_cast<const unsigned long*>(data);
                found.icon.assign(cards, cards + items);
                XFree(data);
            }
            out.push_back(std::move(found));
        }
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, at, &root, &parent, &children, &count)) {
            pending.insert(pending.end(), children, children + count);
            if (children != nullptr) XFree(children);
        }
    }
    XCloseDisplay(display);
    return out;
}

// Closes the application after three frames, noting what X shows in each;
// the window record turns borderless after the first frame (as F11 turns it)
// and windowed after the second.
struct ClosingHost final : dazoduda_test::FrameHost {
    bool asked_for_waiter = false;
    std::vector<std::vector<XWindow>> seen;
    std::optional<FrameWaiter> frame_waiter() override {
        asked_for_waiter = true;
        return std::nullopt;
    }
    void on_frame(velor_app::World& world, int frame) override {
        seen.push_back(named_windows());
        auto* window = world.get_mut<render_toolkit::Window>(*render_toolkit::primary_window_entity(world));
        if (frame == 1) window->mode = render_toolkit::WindowMode::BorderlessFullscreen;
        if (frame == 2) window->mode = render_toolkit::WindowMode::Windowed;
        if (frame == 3) world.insert_resource(velor_app::AppExit{});
    }
};

TEST(WindowedRun, OneWindowWithTheTitleAndClientAreaUntilTheDelegateCloses) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    auto host = std::make_unique<ClosingHost>();
    ClosingHost& h = *host;
    const auto app = dazoduda_test::run_windowed({}, std::move(host));
    ASSERT_EQ(h.frame, 3);
    EXPECT_FALSE(h.asked_for_waiter) << "the window layer runs the frames";
    auto titled = [](const std::vector<XWindow>& windows) {
        std::vector<XWindow> out;
        for (const XWindow& w : windows) {
            if (w.title == "Velor Sim 0.10.1") out.push_back(w);
        }
        return out;
    };
    const auto first = titled(h.seen[0]);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].width, 1280);
    EXPECT_EQ(first[0].height, 720);
    // Borderless fills the 1600 x 900 screen, then the window is back as it was.
    const auto full = titled(h.seen[1]);
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].width, 1600);
    EXPECT_EQ(full[0].height, 900);
    const auto back = titled(h.seen[2]);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].width, 1280);
    EXPECT_EQ(back[0].height, 720);
    // The embedded icon from the first frame on: 256 x 256, opaque inside, clear in the corners.
    const std::vector<unsigned long>& icon = back[0].icon;
    ASSERT_EQ(icon.size(), 2u + 256u * 256u);
    EXPECT_EQ(icon[0], 256u);
    EXPECT_EQ(icon[1], 256u);
    EXPECT_EQ((icon[2 + 128 * 256 + 128] & 0xffffffffu) >> 24, 0xffu);
    EXPECT_EQ((icon[2] & 0xffffffffu) >> 24, 0u);
    EXPECT_TRUE(titled(named_windows()).empty()) << "closed with the app";
}

}  // namespace

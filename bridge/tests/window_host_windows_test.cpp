// A host written against the Windows form of the bridge, as a Windows console program
// is: it loads tarvo_help.dll by name, resolves the exports it needs, and receives the
// notifications of slot 0 as message 2025 to a hidden window of its own, whose thread runs a
// message loop. Against the simulated phone behind a COM port, under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "simulated_phone.h"
#include "tarvo/tarvo_help.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tarvo::test::SimulatedPhone;

constexpr UINT kCellNotify = WM_USER + 1001;  // 2025
constexpr UINT kRunTask = WM_APP + 1;         // lParam: a std::function<void()> to run

struct Received {
    DWORD thread;
    WPARAM event;
    std::string caller;  // EventCallerId
    SmsRecord sms;       // EventSms
};

// A hidden window on a thread of its own, with a message loop.
class WindowHost {
  public:
    WindowHost() {
        std::promise<void> ready;
        thread_ = std::thread([this, &ready] {
            window_ = CreateWindowExA(0, ClassName(), "tarvo test host", WS_OVERLAPPEDWINDOW, 0, 0,
                                      100, 100, nullptr, nullptr, GetModuleHandleA(nullptr), this);
            threadId_ = GetCurrentThreadId();
            ready.set_value();
            MSG message;
            while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
        });
        ready.get_future().wait();
    }
    ~WindowHost() {
        if (window_ != nullptr) {
            PostMessageA(window_, WM_CLOSE, 0, 0);
        } else {
            PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
        }
        thread_.join();
    }
    WindowHost(const WindowHost &) = delete;
    WindowHost &operator=(const WindowHost &) = delete;

    HWND window() const { return window_; }
    DWORD threadId() const { return threadId_; }

    // Runs on the window's thread for each message 2025, after it has been recorded.
    void onNotification(std::function<void(WPARAM)> hook) {
        std::lock_guard<std::mutex> guard(mutex_);
        hook_ = std::move(hook);
    }

    // Runs task on the window's thread, from a posted message, and waits until it has run.
    void run(std::function<void()> task) {
        std::packaged_task<void()> packaged(std::move(task));
        std::future<void> done = packaged.get_future();
        std::function<void()> call = [&packaged] { packaged(); };
        PostMessageA(window_, kRunTask, 0, reinterpret_cast<LPARAM>(&call));
        done.wait();
    }

    // Waits until `count` messages of event `event` have come, at most `timeout`.
    bool waitFor(WPARAM event, size_t count, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> guard(mutex_);
        return changed_.wait_for(guard, timeout, [&] {
            size_t n = 0;
            for (const Received &r : received_) n += r.event == event ? 1 : 0;
            return n >= count;
        });
    }

    std::vector<Received> received() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return received_;
    }

  private:
    static const char *ClassName() {
        static const ATOM atom = [] {
            WNDCLASSA windowClass{};
            windowClass.lpfnWndProc = &WindowHost::Procedure;
            windowClass.hInstance = GetModuleHandleA(nullptr);
            windowClass.lpszClassName = "TarvoTestHost";
            return RegisterClassA(&windowClass);
        }();
        return atom != 0 ? "TarvoTestHost" : nullptr;
    }

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            const auto *create = reinterpret_cast<const CREATESTRUCTA *>(lParam);
            SetWindowLongPtrA(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto *host = reinterpret_cast<WindowHost *>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (host != nullptr && message == kCellNotify) {
            host->record(wParam, lParam);
            return 0;
        }
        if (message == kRunTask) {
            (*reinterpret_cast<std::function<void()> *>(lParam))();
            return 0;
        }
        if (message == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProcA(window, message, wParam, lParam);
    }

    void record(WPARAM event, LPARAM lParam) {
        Received received{GetCurrentThreadId(), event, {}, {}};
        // The bridge's data lives only while the message is handled: copied here.
        if (event == EventCallerId) received.caller = reinterpret_cast<const char *>(lParam);
        if (event == EventSms) received.sms = *reinterpret_cast<const SmsRecord *>(lParam);
        std::function<void(WPARAM)> hook;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            received_.push_back(received);
            hook = hook_;
        }
        changed_.notify_all();
        if (hook) hook(event);
    }

    std::thread thread_;
    HWND window_ = nullptr;
    DWORD threadId_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Received> received_;
    std::function<void(WPARAM)> hook_;
};

// tarvo_help.dll, loaded by name with the exports the host uses.
struct Bridge {
    HMODULE module = LoadLibraryA("tarvo_help.dll");
    decltype(&InitializeCellObject) initialize =
        Resolve<decltype(&InitializeCellObject)>("InitializeCellObject");
    decltype(&InvalidateCellObject) invalidate =
        Resolve<decltype(&InvalidateCellObject)>("InvalidateCellObject");
    decltype(&CellObjectSmsMemory) smsMemory =
        Resolve<decltype(&CellObjectSmsMemory)>("CellObjectSmsMemory");

    template <typename Function>
    Function Resolve(const char *name) const {
        if (module == nullptr) return nullptr;
        return reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(module, name)));
    }
    bool loaded() const { return initialize && invalidate && smsMemory; }
};

class WindowHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        port = SimulatedPhone::Port();
        ASSERT_FALSE(port.empty()) << "run with tests/windows/run-with-phone";
        ASSERT_TRUE(bridge.loaded()) << "tarvo_help.dll, error " << GetLastError();
        ASSERT_NE(host.window(), nullptr);
        ASSERT_EQ(bridge.initialize(0, port.c_str(), nullptr, host.window(), kCellNotify), 1);
    }
    void TearDown() override {
        bridge.invalidate(0);
        host.onNotification(nullptr);
    }

    // Messages that came after `count` had: none should.
    size_t later(size_t count) const { return host.received().size() - count; }

    std::string port;
    Bridge bridge;
    WindowHost host;
};

TEST_F(WindowHostTest, NotificationsComeAsMessage2025OnTheWindowsThread) {
    ASSERT_TRUE(SimulatedPhone::Tell("ring 79005555555"));
    ASSERT_TRUE(host.waitFor(EventRing, 1));
    ASSERT_TRUE(host.waitFor(EventCallerId, 1));
    ASSERT_TRUE(SimulatedPhone::Tell("stop"));
    ASSERT_TRUE(SimulatedPhone::Tell("sms 79007654321 Привет"));
    ASSERT_TRUE(host.waitFor(EventSms, 1));

    for (const Received &r : host.received()) {
        EXPECT_EQ(r.thread, host.threadId()) << "event " << r.event;
        if (r.event == EventCallerId) {
            EXPECT_EQ(r.caller, "79005555555");
        }
        if (r.event == EventSms) {
            EXPECT_EQ(r.sms.type, 0);
            EXPECT_STREQ(r.sms.number, "79007654321");
            EXPECT_STREQ(r.sms.text, "\xCF\xF0\xE8\xE2\xE5\xF2");
        }
    }
    // The operations go through to the driver.
    StorageInfo storage{};
    EXPECT_EQ(bridge.smsMemory(0, 0, &storage), 1);
    EXPECT_STREQ(storage.name, "SM");
}

TEST_F(WindowHostTest, AReleaseOnTheWindowsThreadWhileMessagesAreSentReturns) {
    // A slow receiver, and a phone that rings on: the dispatcher is as good as always in the
    // middle of a send when the window's own thread releases the slot.
    host.onNotification([](WPARAM) { Sleep(200); });
    ASSERT_TRUE(SimulatedPhone::Tell("ring 79005555555"));
    ASSERT_TRUE(host.waitFor(EventRing, 2));
    size_t handled = 0;
    const Clock::time_point start = Clock::now();
    auto released = std::async(std::launch::async, [&] {
        host.run([&] {
            bridge.invalidate(0);
            handled = host.received().size();
        });
    });
    ASSERT_EQ(released.wait_for(10s), std::future_status::ready) << "the release hangs";
    EXPECT_LT(Clock::now() - start, 5s);
    std::this_thread::sleep_for(1500ms);  // three more rings' time
    EXPECT_EQ(later(handled), 0u) << "a message came after the release had returned";
}

TEST_F(WindowHostTest, AReleaseFromInsideItsOwnMessageReturns) {
    std::atomic<bool> returned{false};
    host.onNotification([&](WPARAM) {
        if (returned) return;
        bridge.invalidate(0);
        returned = true;
    });
    ASSERT_TRUE(SimulatedPhone::Tell("ring 79005555555"));
    ASSERT_TRUE(host.waitFor(EventRing, 1));
    const Clock::time_point start = Clock::now();
    while (!returned && Clock::now() - start < 10s) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(returned) << "the release from inside the message hangs";
    size_t handled = host.received().size();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(later(handled), 0u);
    // The slot and the port are free again.
    ASSERT_TRUE(SimulatedPhone::Tell("stop"));
    host.onNotification(nullptr);
    EXPECT_EQ(bridge.initialize(0, port.c_str(), nullptr, host.window(), kCellNotify), 1);
}

TEST_F(WindowHostTest, FreeLibraryWithASlotOpenLeavesTheLibraryLoaded) {
    const Clock::time_point start = Clock::now();
    FreeLibrary(bridge.module);
    EXPECT_LT(Clock::now() - start, 1s);
    ASSERT_NE(GetModuleHandleA("tarvo_help.dll"), nullptr);
    // The slot still works, and is released by a host that loads the library again.
    ASSERT_TRUE(SimulatedPhone::Tell("ring 79005555555"));
    EXPECT_TRUE(host.waitFor(EventRing, 1));
    bridge.module = LoadLibraryA("tarvo_help.dll");
    ASSERT_NE(bridge.module, nullptr);
}

// No window, no slot: its notifications would all be lost. The port stays free for a slot
// opened with a window.
TEST(BridgeWindow, ANullWindowIsRefused) {
    const std::string port = SimulatedPhone::Port();
    ASSERT_FALSE(port.empty()) << "run with tests/windows/run-with-phone";
    Bridge bridge;
    ASSERT_TRUE(bridge.loaded());
    WindowHost host;
    EXPECT_EQ(bridge.initialize(0, port.c_str(), nullptr, nullptr, kCellNotify), 0);
    EXPECT_EQ(bridge.initialize(0, port.c_str(), nullptr, host.window(), kCellNotify), 1);
    bridge.invalidate(0);
}

TEST(BridgeLibrary, IsUnloadedWhenNoSlotWasEverOpened) {
    HMODULE module = LoadLibraryA("tarvo_help.dll");
    ASSERT_NE(module, nullptr);
    ASSERT_NE(GetModuleHandleA("tarvo.dll"), nullptr);
    const Clock::time_point start = Clock::now();
    FreeLibrary(module);
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(GetModuleHandleA("tarvo_help.dll"), nullptr);
    EXPECT_EQ(GetModuleHandleA("tarvo.dll"), nullptr);
}

}  // namespace

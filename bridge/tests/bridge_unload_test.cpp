// Unloading the real libtarvo_help.so with slots still open releases them, 0 to 31 in that
// order, and leaves no thread of the bridge or the driver behind. The library is loaded here
// at run time, as the console loads it, so that its unload really runs.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tarvo/tarvo_help.h"
#include "tarvo_sim/sim_phone.h"
#include "test_receiver.h"

namespace tarvo::bridge {
namespace {

using namespace std::chrono_literals;
using tarvo::sim::SimPhone;
using test::TestReceiver;
using Clock = std::chrono::steady_clock;

int threadCount() {
    int count = 0;
    DIR *tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    while (const dirent *entry = ::readdir(tasks)) {
        if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(tasks);
    return count;
}

// True while some descriptor of the process holds the port's exclusive lock, as the driver
// does for every port it has open.
bool portHeld(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;  // refused as an exclusive terminal: still open elsewhere
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// Watches ports on a thread of its own and notes the order in which they are let go.
class ReleaseOrder {
  public:
    explicit ReleaseOrder(std::vector<std::string> paths) : paths_(std::move(paths)) {
        thread_ = std::thread([this] { watch(); });
    }
    ~ReleaseOrder() {
        stop_ = true;
        thread_.join();
    }
    ReleaseOrder(const ReleaseOrder &) = delete;
    ReleaseOrder &operator=(const ReleaseOrder &) = delete;

    // True once every port has been seen held.
    bool waitAllHeld(std::chrono::milliseconds limit) {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, limit, [this] { return allHeld_; });
    }
    // The indices of the ports in the order they were seen let go, once all were or limit
    // passed.
    std::vector<size_t> waitAllFreed(std::chrono::milliseconds limit) {
        std::unique_lock guard(mutex_);
        changed_.wait_for(guard, limit, [this] { return freed_.size() == paths_.size(); });
        return freed_;
    }
    // When port i was first seen let go, after waitAllFreed.
    Clock::time_point freedAt(size_t i) {
        std::lock_guard guard(mutex_);
        return freedAt_[i];
    }

  private:
    void watch() {
        std::vector<bool> seenHeld(paths_.size(), false);
        std::vector<bool> seenFree(paths_.size(), false);
        while (!stop_.load()) {
            for (size_t i = 0; i < paths_.size(); ++i) {
                if (seenFree[i]) continue;
                const bool held = portHeld(paths_[i]);
                std::lock_guard guard(mutex_);
                if (held) {
                    seenHeld[i] = true;
                    allHeld_ = std::find(seenHeld.begin(), seenHeld.end(), false) == seenHeld.end();
                } else if (allHeld_) {
                    seenFree[i] = true;
                    freed_.push_back(i);
                    freedAt_[i] = Clock::now();
                }
                changed_.notify_all();
            }
            std::this_thread::sleep_for(1ms);
        }
    }

    const std::vector<std::string> paths_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool allHeld_ = false;                                   // guarded by mutex_
    std::vector<size_t> freed_;                              // guarded by mutex_
    std::vector<Clock::time_point> freedAt_{paths_.size()};  // guarded by mutex_
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(BridgeUnload, ReleasesTheOpenSlotsInSlotOrderAndLeavesNoThread) {
    SimPhone phone3;
    SimPhone phone17;
    TestReceiver receiver;
    const int threadsBefore = threadCount();

    void *library = ::dlopen(TARVO_HELP_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto initialize =
        reinterpret_cast<decltype(&InitializeCellObject)>(::dlsym(library, "InitializeCellObject"));
    ASSERT_NE(initialize, nullptr);

    // Opened in the other order, so that only the unload's own order can release 3 first.
    ASSERT_EQ(initialize(17, phone17.devicePath().c_str(), nullptr, receiver.window(), 2025), 1);
    ASSERT_EQ(initialize(3, phone3.devicePath().c_str(), nullptr, receiver.window(), 2025), 1);

    // Slot 3's driver is kept inside a slow transaction when the unload begins, so releasing
    // it takes a while: had slot 17 been released first, its port would be let go long
    // before slot 3's.
    phone3.answer("AT+CPMS=\"SM\"", {"\r\n", "+CPMS: 1,10,1,10,1,10\r\n\r\nOK\r\n"}, 400ms);
    phone3.send("+CMTI: \"SM\",1\r\n");
    ASSERT_TRUE(phone3.waitFor("AT+CPMS=\"SM\"\r", 2s));

    {
        ReleaseOrder order({phone3.devicePath(), phone17.devicePath()});
        ASSERT_TRUE(order.waitAllHeld(2s));
        ASSERT_EQ(::dlclose(library), 0);
        const std::vector<size_t> freed = order.waitAllFreed(5s);
        ASSERT_EQ(freed.size(), 2u);
        // Slot 17 goes a moment after slot 3, which a watcher that is itself held up for that
        // moment may see in either order; released first, it would go some 400 ms before.
        EXPECT_GT(order.freedAt(1) + 100ms, order.freedAt(0)) << "port 17 was let go before port 3";
    }
    EXPECT_EQ(threadCount(), threadsBefore);
}

}  // namespace
}  // namespace tarvo::bridge

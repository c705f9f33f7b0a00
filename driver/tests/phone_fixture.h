// Shared helpers of the driver tests: a simulated phone on a pseudo-terminal, a temporary
// traffic log, and a callback that records every notification with its thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tarvo/tarvo.h"
#include "tarvo_sim/sim_phone.h"

namespace tarvo::test {

using namespace std::chrono_literals;

// A folder that is removed with everything in it at the end of the test.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string &path() const { return path_; }
    std::string file(const char *name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string ReadFile(const std::string &path);

// The traffic log without its time stamps: one "<mark> <bytes>" entry per line. Fails the
// test when a line does not have the exact time-stamp form.
std::vector<std::string> LogEntries(const std::string &path);

struct Notification {
    int32_t event = -1;
    intptr_t param = 0;
    std::string text;         // EventCallerId: the number
    SmsRecord sms{};          // EventSms: a copy of the record
    LongSmsRecord longSms{};  // EventLongSms: a copy of the record
    std::thread::id thread;
};

// The event codes of the notifications, in order.
std::vector<int32_t> Events(const std::vector<Notification> &seen);

class Recorder {
  public:
    static void Callback(int32_t event, intptr_t param, void *userData);
    // True once at least n notifications have come; false after the timeout.
    bool WaitFor(size_t n, std::chrono::milliseconds timeout = 5s);
    std::vector<Notification> Take();
    size_t Count();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Notification> seen_;
};

// A context opened on a fresh simulated phone, closed at the end of the test.
class PhoneTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    void Open();  // InitializeCell on the phone, logging into log()
    void Close();
    std::string log() const { return dir.file("traffic.log"); }

    TempDir dir;
    std::unique_ptr<tarvo::sim::SimPhone> phone;
    Recorder recorder;
    CellHandle cell = nullptr;
};

}  // namespace tarvo::test

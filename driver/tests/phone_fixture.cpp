/*
 * Gives each driver test a fresh simulated phone, a temporary folder for the traffic log and a
 * recorder of notifications. SetUp makes the phone, and Open connects a context to its device path
 * with Recorder::Callback as the callback. Notifications then gather under the recorder's mutex,
 * and its condition variable wakes a waiting test. TearDown closes the context while the recorder,
 * phone and folder it was given still exist.
 */
#include "phone_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

namespace tarvo::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs the string's own writable buffer.
    path_ = ::mkdtemp(pattern.data());
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> LogEntries(const std::string &path) {
    // Group 1 drops the stamp: "01.02.2024 | 10:20:30 >> AT" yields ">> AT".
    static const std::regex line(R"(\d\d\.\d\d\.\d{4} \| \d\d:\d\d:\d\d ((>>|<<|!!) [^\r\n]*))");
    std::vector<std::string> entries;
    const std::string content = ReadFile(path);
    size_t start = 0;
    while (start < content.size()) {
        const size_t end = content.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "log line without CR LF: " << content.substr(start);
            break;
        }
        const std::string text = content.substr(start, end - start);
        std::smatch match;
        if (std::regex_match(text, match, line)) {
            entries.push_back(match[1]);
        } else {
            ADD_FAILURE() << "malformed log line: " << text;
        }
        start = end + 2;
    }
    return entries;
}

std::vector<int32_t> Events(const std::vector<Notification> &seen) {
    std::vector<int32_t> events;
    for (const auto &n : seen) events.push_back(n.event);
    return events;
}

void Recorder::Callback(int32_t event, intptr_t param, void *userData) {
    auto *self = static_cast<Recorder *>(userData);
    Notification n;
    n.event = event;
    n.param = param;
    n.thread = std::this_thread::get_id();
    // For these three events param is an address, so the data is copied while the callback runs.
    if (event == EventCallerId) n.text = reinterpret_cast<const char *>(param);
    if (event == EventSms) n.sms = *reinterpret_cast<const SmsRecord *>(param);
    if (event == EventLongSms) n.longSms = *reinterpret_cast<const LongSmsRecord *>(param);
    {
        std::lock_guard<std::mutex> guard(self->mutex_);
        self->seen_.push_back(n);
    }
    self->changed_.notify_all();
}

bool Recorder::WaitFor(size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(mutex_);
    // Counts what is held now, so after Take the count starts again from zero.
    return changed_.wait_for(guard, timeout, [&] { return seen_.size() >= n; });
}

std::vector<Notification> Recorder::Take() {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<Notification> taken;
    taken.swap(seen_);
    return taken;
}

size_t Recorder::Count() {
    std::lock_guard<std::mutex> guard(mutex_);
    return seen_.size();
}

void PhoneTest::SetUp() {
    phone = std::make_unique<tarvo::sim::SimPhone>();
}

void PhoneTest::TearDown() {
    Close();
    // What went over the line, to see why.
    if (HasFailure()) std::cerr << "traffic log:\n" << ReadFile(log());
}

void PhoneTest::Open() {
    cell =
        InitializeCell(phone->devicePath().c_str(), log().c_str(), &Recorder::Callback, &recorder);
    // A fatal assertion returns from Open alone; the calling test body goes on.
    ASSERT_NE(cell, nullptr);
}

void PhoneTest::Close() {
    if (cell == nullptr) return;
    InvalidateCell(cell);
    cell = nullptr;
}

}  // namespace tarvo::test

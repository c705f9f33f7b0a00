// The phone's behaviour: what it answers to each command line. Pure logic, no I/O and no
// locking; SimPhone calls it from under its own lock.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "tarvo_sim/sim_phone.h"

namespace tarvo::sim {

struct Reply {
    std::vector<std::string> chunks;  // each one write to the line
    std::chrono::milliseconds gap{};  // between chunks
};

class PhoneModel {
  public:
    explicit PhoneModel(const Options &options);

    Reply answer(std::string_view line);
    bool echo() const { return echo_; }

  private:
    Options options_;
    bool echo_;
};

}  // namespace tarvo::sim

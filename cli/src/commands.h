// The tool's commands. Each checks its arguments before it opens the port, so a refused
// argument sends nothing; each returns the exit status or throws Failure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "event_queue.h"
#include "output.h"

namespace tarvo::cli {

struct Run {
    std::string port;
    std::string log;
    double timeout = 60;        // seconds, for every wait without a time of its own
    bool timeoutGiven = false;  // --timeout was on the command line
    Printer &printer;
    EventQueue &queue;
};

int Ports(Run &run);
int Info(Run &run);
int Status(Run &run);
int Dial(Run &run, const std::string &number, std::optional<double> hold);
int Hangup(Run &run);
int Send(Run &run, const std::string &number, const std::string &text, bool report, int validity,
         std::optional<double> waitReport);
int List(Run &run, const std::vector<std::string> &storages);
int Read(Run &run, const std::string &storage, int index);
int Delete(Run &run, const std::string &storage, int index);
int Watch(Run &run, std::optional<double> forSeconds, std::optional<int> count);
int Dtmf(Run &run, const std::string &tones, int duration);
int Mute(Run &run, bool mute);
int Volume(Run &run, int level);
// Each of `commands` is one command; "-" stands for the lines of standard input.
int At(Run &run, const std::vector<std::string> &commands, bool keepGoing);

}  // namespace tarvo::cli

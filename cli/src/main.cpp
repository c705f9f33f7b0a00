// tarvo: the test bench from the command line. Parses the arguments, runs one command and
// turns its outcome into the exit status.
#include <CLI/CLI.hpp>
#include <iostream>
#include <optional>

#include "commands.h"
#include "exit_codes.h"
#include "platform.h"
#include "results_output.h"
#include "signal_watcher.h"

namespace {

using namespace tarvo::cli;

constexpr char kDescription[] =
    "tarvo: a GSM phone or modem on a serial port from the command line, for scripts and CI.\n"
    "Texts are UTF-8; time stamps are ISO 8601 with their offset. With --json every result\n"
    "and event is one JSON object on a line of its own, its \"kind\" field naming what it is.";

// Shown at the end of the general help. The numbers are those of ExitCode in exit_codes.h, written
// out by hand, so a new or changed status has to be entered in both.
constexpr char kExitStatus[] =
    "Exit status: 0 done; 1 the phone refused or failed the operation (also: the delivery\n"
    "report does not say delivered, the dialled call was not set up); 2 bad arguments or\n"
    "input, nothing sent; 3 the port cannot be opened (missing, in use, no permission,\n"
    "connection refused) or the line to the phone was lost; 4 a wait timed out;\n"
    "130 interrupted (Ctrl-C or SIGTERM).\n";

// An example of the tool on the platform's port: "tarvo --port COM3 " + rest.
std::string OnPort(const std::string &rest) {
    // The std::string in front makes each "+" a string join; two C strings cannot be added.
    return std::string("tarvo --port ") + kHelpWords.port + " " + rest;
}

// An argument in the platform shell's quotes.
std::string Quoted(const char *argument) {
    return std::string(kHelpWords.quote) + argument + kHelpWords.quote;
}

// The returned pointer belongs to `app` and is good as long as `app` lives, so callers do not free
// it. The footer set here is only a default: a later footer() call on the command replaces it
// whole.
CLI::App *Command(CLI::App &app, const char *name, const char *description,
                  const std::string &example) {
    CLI::App *command = app.add_subcommand(name, description);
    command->footer("Example:\n  " + example);
    return command;
}

}  // namespace

// Binds the options to locals, parses, then sets up the queue, the signal watcher and the output,
// and hands them to the one command chosen. The parser writes into the locals by reference, so
// they are declared in main's own scope and hold their defaults until app.parse runs.
int main(int argc, char **argv) {
    // Before any thread exists, so that every later thread (the driver's monitor among them)
    // leaves Ctrl-C and SIGTERM to the watcher.
    SignalWatcher::BlockSignals();
    // Ahead of the parse, which may itself print the help or an error.
    PrepareOutput();

    // With the name given, the help says "tarvo" whatever path the program was started by.
    CLI::App app(kDescription, "tarvo");
    app.footer(std::string(kExitStatus) + "\nExamples:\n" + kHelpWords.examples + "\n" +
               kHelpWords.moreHelp);
    // Exactly one command: the chain of got_subcommand tests at the end relies on it.
    app.require_subcommand(1);
    // Global options may also follow the command: tarvo send 123 hi --json.
    app.fallthrough();

    std::string port;
    std::string log;
    bool json = false;
    // The default is repeated by hand in the help of --timeout below.
    double timeout = 60;
    // TARVO_PORT is read only when --port is absent, so the command line wins over the
    // environment. The option is not marked as required, since "tarvo ports" is run without one.
    app.add_option("--port", port,
                   std::string("serial device of the phone, e.g. ") + kHelpWords.port +
                       ", or a port served over the network: rfc2217://HOST:PORT, "
                       "tcp://HOST:PORT")
        ->type_name("PATH")
        ->envname("TARVO_PORT");
    app.add_option("--log", log, "append the traffic with the phone to FILE")->type_name("FILE");
    app.add_flag("--json", json, "one JSON object per line instead of text");
    // The pointer is kept for its count(): "--timeout 60" and no --timeout both leave 60 in
    // `timeout`, and only the count tells them apart. The at command needs that, as its own
    // default is 2 seconds.
    CLI::Option *timeoutOption =
        app.add_option("--timeout", timeout,
                       "longest wait, in seconds, where a command has no time of its own "
                       "(default 60); for at, the silence allowed before each byte of an "
                       "answer (default 2, more for commands that wait for the network, such "
                       "as 180 for AT+COPS=?; at most 600)")
            ->type_name("SECONDS")
            ->check(CLI::PositiveNumber);

    // Commands without arguments of their own, such as ports, info and hangup, are looked up by
    // name after the parse, so the name must be spelt the same in both places.
    Command(app, "ports", "list the serial devices found, with their description", "tarvo ports");
    Command(app, "info", "print the phone's message storages with used and total counts",
            OnPort("info"));
    CLI::App *status = Command(app, "status",
                               "print what the phone says of itself and of its network: maker, "
                               "model, revision, IMEI, IMSI, own number, signal, registration, "
                               "operator, battery",
                               OnPort("status --json"));
    // This replaces the footer that Command set, which is why the example is given again at its
    // end. The same goes for dial, send and at.
    status->footer(
        "A field the phone does not answer (it refuses the command, stays silent or answers\n"
        "what cannot be read) is said as unknown, and left out of the JSON object. Exits 1\n"
        "when the phone answers none of them.\n"
        "\n"
        "Example:\n  " +
        OnPort("status --json"));

    CLI::App *dial = Command(app, "dial",
                             "dial NUMBER and print the call's events until it ends; exits 0 "
                             "once the call was set up",
                             OnPort("dial 0611 --hold 20"));
    dial->footer(
        "The call must be set up within --timeout seconds, and without --hold it must also end\n"
        "within them; otherwise it is hung up and tarvo exits 4. Ctrl-C hangs it up too.\n"
        "\n"
        "Example:\n  " +
        OnPort("dial 0611 --hold 20"));
    std::string dialNumber;
    // Optional rather than a number with a default, because 0 is a valid value: --hold 0 asks for
    // a hang-up as soon as the call is set up, while no --hold leaves the call to end by itself
    // within --timeout.
    std::optional<double> hold;
    dial->add_option("NUMBER", dialNumber, "digits, * and #, optionally a leading +")->required();
    dial->add_option("--hold", hold, "hang up this many seconds after the call is set up")
        ->type_name("SECONDS")
        ->check(CLI::NonNegativeNumber);

    Command(app, "hangup", "hang up", OnPort("hangup"));

    CLI::App *send = Command(app, "send",
                             "send one message and print its reference (a long text goes in "
                             "parts: every part's); with --wait-report, wait for the delivery "
                             "report of each part and print it",
                             OnPort("send +79161234567 \"Привет\" --wait-report 60"));
    // These figures are typed in, while MessageText works out those of its refusal from the
    // library's constants. If the size or number of parts changes, this text has to follow.
    send->footer(
        "One message holds 160 characters of plain Latin text, 70 when the text has Cyrillic\n"
        "letters or other characters. A longer text goes as a long message in up to 8 parts\n"
        "of 153 or 67 characters, which the receiving phone joins; a text longer than 8 parts\n"
        "hold (1224 or 536 characters) is refused, and nothing is sent (exit 2).\n"
        "\n"
        "Example:\n  " +
        OnPort("send +79161234567 \"Привет\" --wait-report 60"));
    std::string sendNumber;
    std::string text;
    bool report = false;
    int validity = 360;
    // Empty when the option is absent. Send gets it beside `report`, so a wait without --report is
    // still seen by Send as a request of its own.
    std::optional<double> waitReport;
    send->add_option("NUMBER", sendNumber,
                     "digits, optionally a leading + (an international number)")
        ->required();
    // A lone "-" is an ordinary argument to the parser; it reaches Send as the text "-", and
    // nothing is read from standard input here.
    send->add_option("TEXT", text,
                     "the message in UTF-8, up to 8 parts long; - reads it from standard input")
        ->required();
    send->add_flag("--report", report, "ask for a delivery report");
    // The range is checked during the parse, so 1441 ends with exit 2 before a port is opened.
    send->add_option("--validity", validity,
                     "validity period in minutes, 0 to 1440 (default 360; the longest period "
                     "asked for is 23 h 30 min)")
        ->type_name("MINUTES")
        ->check(CLI::Range(0, 1440));
    send->add_option("--wait-report", waitReport,
                     "wait this long for the delivery report of each part (asks for them); "
                     "exits 0 only when each says delivered")
        ->type_name("SECONDS")
        ->check(CLI::PositiveNumber);

    CLI::App *list = Command(app, "list",
                             "print every message stored in the storages named (all when none "
                             "is), decoded, the parts of a long message joined into one",
                             OnPort("list SM"));
    // Not required: with no STORAGE named the vector stays empty, which stands for all storages.
    // Several names are kept in the order typed.
    std::vector<std::string> listStorages;
    list->add_option("STORAGE", listStorages, "storage names as the phone names them: SM, ME, ...");

    // Shared by read and delete. Only one command is accepted in a run, so the two cannot
    // overwrite each other's values.
    std::string storage;
    int index = 0;
    CLI::App *read = Command(
        app, "read", "print one stored message; of a part of a long message, which part it is",
        OnPort("read SM 1"));
    read->add_option("STORAGE", storage, "storage name as the phone names it: SM, ME, ...")
        ->required();
    read->add_option("INDEX", index, "location in the storage")
        ->required()
        ->check(CLI::Range(0, 65535));
    CLI::App *remove = Command(app, "delete", "delete one stored message", OnPort("delete SM 1"));
    remove->add_option("STORAGE", storage, "storage name as the phone names it: SM, ME, ...")
        ->required();
    remove->add_option("INDEX", index, "location in the storage")
        ->required()
        ->check(CLI::Range(0, 65535));

    CLI::App *watch = Command(app, "watch",
                              "print every event the phone reports by itself (ring, caller, "
                              "call result and status, new message, delivery report) until "
                              "interrupted, the time is up or N events came; the parts of a long "
                              "message as one message",
                              OnPort("watch --count 1 --for 120 --json"));
    // Both limits are optional and reach Watch as given, so an empty one means "no such limit" and
    // needs no reserved number. The checks below keep out 0 for either.
    std::optional<double> forSeconds;
    std::optional<int> count;
    watch->add_option("--for", forSeconds, "stop after this many seconds (exit 0)")
        ->type_name("SECONDS")
        ->check(CLI::PositiveNumber);
    watch
        ->add_option("--count", count,
                     "stop after N events; exit 4 when they have not come within --for or "
                     "--timeout")
        ->type_name("N")
        ->check(CLI::Range(1, 1000000));

    CLI::App *dtmf = Command(app, "dtmf", "send DTMF tones", OnPort("dtmf 123#"));
    std::string tones;
    int duration = 1;
    // The parser only sees to it that the argument is there; which characters count as tones is
    // the business of Tones in input.cpp.
    dtmf->add_option("TONES", tones, "0-9, *, #, A-D")->required();
    dtmf->add_option("--duration", duration,
                     "duration of each tone as the phone counts it "
                     "(default 1)")
        ->type_name("N")
        ->check(CLI::Range(0, 255));

    CLI::App *mute =
        Command(app, "mute", "switch the microphone mute on or off", OnPort("mute on"));
    std::string muteState;
    // The match is exact, so "ON" is refused. With only two values possible, the comparison with
    // "on" at the dispatch is enough: anything else there is "off".
    mute->add_option("STATE", muteState, "on or off")
        ->required()
        ->check(CLI::IsMember({"on", "off"}));

    CLI::App *volume = Command(app, "volume", "set the loudspeaker level", OnPort("volume 3"));
    int level = 0;
    // As the argument is required, the initial 0 of `level` does not pass for a level the user
    // chose.
    volume->add_option("LEVEL", level, "0 to 4")->required()->check(CLI::Range(0, 4));

    // The second command of the example is quoted because "?" is a file name pattern in Unix
    // shells.
    CLI::App *at = Command(app, "at",
                           "send AT commands as they stand, one after the other, and print "
                           "each answer",
                           OnPort("at AT+CSQ " + Quoted("AT+CREG?")));
    // The 255 is written out, while AtCommand checks against CellCommandMax; the two have to be
    // kept in step.
    at->footer(
        "Each COMMAND is one command line: it starts with AT (either case), holds no control\n"
        "character (a line end would send another command) and has at most 255 characters;\n"
        "one that breaks these rules is refused before the port is opened, and nothing is\n"
        "sent (exit 2). The answers are printed as the phone sent them, with their final\n"
        "line (OK, ERROR, +CME ERROR: ..., +CMS ERROR: ...). The first command not answered\n"
        "OK ends the run, unless --keep-going: exit 1 for a refusal, 4 when no final line came\n"
        "in time. The silence allowed before each byte of an answer is 2 seconds, and more\n"
        "for commands that wait for the network: 180 for a network scan or an operator's\n"
        "selection (AT+COPS=), 150 for AT+CGACT=, 140 for AT+CGATT=, 120 for a USSD\n"
        "request (AT+CUSD=) and AT+CMSS=; --timeout sets one time for every command, at\n"
        "most 600. The whole answer may take twice that. While a command waits, a line on\n"
        "standard error says so every few seconds when that is a terminal; Ctrl-C ends it\n"
        "(exit 130). A command that asks for text after a prompt (AT+CMGS) is cancelled, as\n"
        "at sends none.\n"
        "\n"
        "Examples:\n" +
        std::string(kHelpWords.atExamples));
    // Takes one or more commands in the order typed: "at AT+CSQ AT+CREG?" gives two elements. An
    // option such as --keep-going is still recognised after them.
    std::vector<std::string> atCommands;
    bool keepGoing = false;
    at->add_option("COMMAND", atCommands,
                   "an AT command, e.g. AT+CSQ; - reads commands from standard input, one a "
                   "line (blank lines and lines starting with # are passed over)")
        ->required();
    at->add_flag("--keep-going", keepGoing,
                 "send every command even after one was refused or timed out; the exit status "
                 "is that of the first such");

    std::vector<std::string> arguments = Utf8Arguments(argc, argv);
    // Holds pointers into the strings of `arguments`, so that vector must neither change nor go
    // away before the parse is over.
    std::vector<char *> utf8Argv;
    for (std::string &argument : arguments) utf8Argv.push_back(argument.data());
    try {
        app.parse(static_cast<int>(utf8Argv.size()), utf8Argv.data());
    } catch (const CLI::ParseError &e) {
        // A request for help arrives as a ParseError too, with exit code 0, and must go on to
        // app.exit below. Otherwise, with no command recognised, the first leftover word decides
        // the message: "tarvo foo" gives unknown command "foo", and a bare "tarvo" gives "no
        // command given".
        if (app.get_subcommands().empty() && e.get_exit_code() != 0) {
            // CLI11 would only say that a subcommand is required.
            std::vector<std::string> words = app.remaining();
            // The list of commands is typed in, so a new command has to be added here as well.
            std::cerr << "tarvo: "
                      << (words.empty() ? "no command given"
                                        : "unknown command \"" + words[0] + "\"")
                      << "; the commands are ports, info, status, dial, hangup, send, list, "
                         "read, delete, watch, dtmf, mute, volume, at\nRun with --help for more "
                         "information.\n";
            return kExitBadInput;
        }
        // Prints the help or the error. CLI11 has exit codes of its own, such as 106 for a
        // required argument left out; they become 2 so that scripts see only the documented
        // statuses.
        const int code = app.exit(e);
        return code == 0 ? kExitOk : kExitBadInput;
    }

    // The order of these declarations matters, as locals are destroyed in reverse: the watcher
    // goes before the queue it was given, and the printer before the `results` whose stream it
    // writes to. Nothing here is created when the parse ends the run, as it does for --help.
    EventQueue queue;
    SignalWatcher watcher(queue);
    ResultsOutput results;
    Printer printer(results.stream(), json);
    // The values are matched to Run's members by position, so a change in the order of either must
    // be made in both. The fourth says whether --timeout was typed.
    Run run{port, log, timeout, timeoutOption->count() > 0, printer, queue};
    try {
        // Each command's return value becomes the exit status of the program. A new command needs
        // a line here besides its registration above.
        if (app.got_subcommand("ports")) return Ports(run);
        if (app.got_subcommand("info")) return Info(run);
        if (app.got_subcommand(status)) return Status(run);
        if (app.got_subcommand(dial)) return Dial(run, dialNumber, hold);
        if (app.got_subcommand("hangup")) return Hangup(run);
        if (app.got_subcommand(send)) {
            return Send(run, sendNumber, text, report, validity, waitReport);
        }
        if (app.got_subcommand(list)) return List(run, listStorages);
        if (app.got_subcommand(read)) return Read(run, storage, index);
        if (app.got_subcommand(remove)) return Delete(run, storage, index);
        if (app.got_subcommand(watch)) return Watch(run, forSeconds, count);
        if (app.got_subcommand(dtmf)) return Dtmf(run, tones, duration);
        if (app.got_subcommand(mute)) return Mute(run, muteState == "on");
        if (app.got_subcommand(volume)) return Volume(run, level);
        if (app.got_subcommand(at)) return At(run, atCommands, keepGoing);
    } catch (const Failure &failure) {
        std::cerr << "tarvo: " << failure.what() << '\n';
        return failure.code();
    } catch (const std::exception &e) {
        std::cerr << "tarvo: " << e.what() << '\n';
        return kExitRefused;
    }
    // A successful parse has chosen one command and its branch above has returned, so control gets
    // here only for a command that was registered without a line in the chain.
    return kExitBadInput;
}

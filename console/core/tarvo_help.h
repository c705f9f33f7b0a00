// The console's binding of the notification bridge: loads the bridge and the driver library
// by file name at run time (library.h), resolves the bridge's seventeen exports, and turns every
// refusal of the bridge into an ETarvoError whose Russian message names the operation and its
// arguments. Every exception that leaves an operation carries the operation's context
// ("|TarvoHelp.TTarvoHelp.<operation>"), see HandleEx. Texts come and go in UTF-8; the bridge
// gets code page 1251 (bridge_text.h), ports and file names the platform's encoding.
//
// The call and SMS operations run on the console's window thread. The storage, status and
// command operations may also run on a worker thread of another window: the object holds no
// state that a call changes, and the driver serialises all traffic on the phone. A slot is
// opened and released only while no such call runs on it: the bridge takes nothing else then.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "exception.h"
#include "library.h"
#include "tarvo/tarvo_help.h"

namespace tarvo::console {

// What receives a slot's notifications: the window's handle on Windows, the receiver's
// CellWindow elsewhere (tarvo_help.h).
#if defined(_WIN32)
using CellReceiver = HWND;
#else
using CellReceiver = CellWindow *;
#endif

class ETarvoError : public Exception {
  public:
    using Exception::Exception;
    TARVO_EXCEPTION_CLASS(ETarvoError)
};

// A refusal before anything was sent: a number, text or command cannot go to the phone as it
// stands (characters that code page 1251 lacks, a command the driver would refuse). Its
// message says why, so the window shows it even where it hides other reasons.
class ETarvoTextError : public ETarvoError {
  public:
    using ETarvoError::ETarvoError;
    TARVO_EXCEPTION_CLASS(ETarvoTextError)
};

class TTarvoHelp {
  public:
    // The file names to load; messages name the file as given here.
    struct LibraryFiles {
        std::string bridge = kBridgeFileName;
        std::string driver = kDriverFileName;
    };

    TTarvoHelp();  // Create
    explicit TTarvoHelp(const LibraryFiles &files);
    virtual ~TTarvoHelp();  // Destroy
    TTarvoHelp(const TTarvoHelp &) = delete;
    TTarvoHelp &operator=(const TTarvoHelp &) = delete;

    // The configuration-file path is accepted for the window's sake and handed on to nothing:
    // neither the bridge nor the driver reads a configuration file.
    void InitializeCellObject(std::uint32_t slot, const std::string &portName,
                              const std::string &configurationPath,
                              const std::string &trafficLogPath, CellReceiver window,
                              std::uint32_t message);
    void InvalidateCellObject(std::uint32_t slot);
    void CellObjectDial(std::uint32_t slot, const std::string &number);
    void CellObjectHup(std::uint32_t slot);
    void CellObjectMute(std::uint32_t slot, bool mute);
    void CellObjectSpVolume(std::uint32_t slot, std::int32_t level);
    void CellObjectMessage(std::uint32_t slot, const std::string &number, bool report,
                           std::int32_t validity, const std::string &text, std::int32_t &reference);
    // A text of up to CellLongPartsMax parts, each its own message with the concatenation
    // header (one that fits one message goes as CellObjectMessage sends it). `references` gets
    // the phone's number of every part sent and `sent` how many went, also when the phone
    // refuses a part midway and this raises. A text longer than the parts can hold, or with
    // characters code page 1251 lacks, raises ETarvoTextError and reaches nothing.
    using PartReferences = std::array<std::int32_t, CellLongPartsMax>;
    void CellObjectLongMessage(std::uint32_t slot, const std::string &number, bool report,
                               std::int32_t validity, const std::string &text,
                               PartReferences &references, std::int32_t &sent);
    // Whether the parts of long messages the phone announces come joined, as one EventLongSms,
    // or each alone as EventSms (as a slot starts).
    void CellObjectJoinMessages(std::uint32_t slot, bool join);
    // The phone's message storages, addressed by their index in the list the driver learned
    // when the slot was opened.
    void CellObjectSmsMemory(std::uint32_t slot, std::int32_t storage, StorageInfo &info) const;
    void CellObjectReadSms(std::uint32_t slot, std::int32_t storage, std::int32_t index,
                           SmsRecord &record) const;
    // CellObjectReadSms, and `part` gets the message's concatenation header (all 0 for a
    // message that is no part of a long one).
    void CellObjectReadSmsPart(std::uint32_t slot, std::int32_t storage, std::int32_t index,
                               SmsRecord &record, SmsPartInfo &part) const;
    void CellObjectDeleteSms(std::uint32_t slot, std::int32_t storage, std::int32_t index) const;
    // What the phone says of itself and of its network; fields it did not answer are unknown
    // (their bit in `known` clear).
    void CellObjectPhoneStatus(std::uint32_t slot, PhoneStatus &status) const;

    // One AT command of the operator's and the phone's whole answer (code page 1251 bytes as
    // the phone sent them, final line included). A phone that refuses the command, or does not
    // answer within the time-out, is no failure of the binding: `ok` is false and the answer
    // tells which (ClassifyAnswer). A command the driver would refuse unsent (CommandRefusal)
    // raises ETarvoTextError and reaches nothing.
    struct CommandResult {
        bool ok = false;
        std::string answer;
        bool cut = false;  // the answer was longer than kCommandAnswerMax and ends early
    };
    static constexpr std::uint32_t kCommandAnswerMax = 64 * 1024;
    CommandResult CellObjectCommand(std::uint32_t slot, const std::string &command,
                                    std::int32_t timeoutMs) const;
    // Ends the CellObjectCommand of the slot that runs on another thread, at once: it comes
    // back without its final line, as after its time-out, and the phone's answer, should it
    // still come, is passed over. True when one was running in the driver and was told to stop;
    // false when none was (one on its way there has not reached it yet). Raises nothing and
    // waits for nothing: the window's thread calls it while a worker waits in
    // CellObjectCommand.
    bool CellObjectCancelCommand(std::uint32_t slot) const noexcept;

  private:
    void Create(const LibraryFiles &files);

    // The seventeen bridge exports, resolved by name in this order.
    decltype(&::InitializeCellObject) InitializeCellObject_ = nullptr;
    decltype(&::InvalidateCellObject) InvalidateCellObject_ = nullptr;
    decltype(&::CellObjectDial) CellObjectDial_ = nullptr;
    decltype(&::CellObjectDtmf) CellObjectDtmf_ = nullptr;
    decltype(&::CellObjectHup) CellObjectHup_ = nullptr;
    decltype(&::CellObjectMute) CellObjectMute_ = nullptr;
    decltype(&::CellObjectSpVolume) CellObjectSpVolume_ = nullptr;
    decltype(&::CellObjectMessage) CellObjectMessage_ = nullptr;
    decltype(&::CellObjectSmsMemory) CellObjectSmsMemory_ = nullptr;
    decltype(&::CellObjectReadSms) CellObjectReadSms_ = nullptr;
    decltype(&::CellObjectDeleteSms) CellObjectDeleteSms_ = nullptr;
    decltype(&::CellObjectPhoneStatus) CellObjectPhoneStatus_ = nullptr;
    decltype(&::CellObjectCommand) CellObjectCommand_ = nullptr;
    decltype(&::CellObjectCancelCommand) CellObjectCancelCommand_ = nullptr;
    decltype(&::CellObjectLongMessage) CellObjectLongMessage_ = nullptr;
    decltype(&::CellObjectJoinMessages) CellObjectJoinMessages_ = nullptr;
    decltype(&::CellObjectReadSmsPart) CellObjectReadSmsPart_ = nullptr;

    // Declared last so that they are unloaded first: the bridge before the driver.
    Library driverLibrary_;
    Library bridgeLibrary_;
};

}  // namespace tarvo::console

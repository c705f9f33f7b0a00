// The console's binding of the notification bridge: loads the bridge and the driver library
// by file name at run time, resolves the bridge's seventeen exports, and turns every refusal of
// the bridge into an ETarvoError whose Russian message names the operation and its
// arguments. Every exception that leaves an operation carries the operation's context
// ("|TarvoHelp.TTarvoHelp.<operation>"), see HandleEx.
//
// The call and SMS operations run on the console's window thread. The storage, status and
// command operations may also run on a worker thread of another window: the object holds no
// state that a call changes, and the driver serialises all traffic on the phone. A slot is
// opened and released only while no such call runs on it: the bridge takes nothing else then.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

#include "exception.h"
#include "tarvo/tarvo_help.h"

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
    // The file names to load. Each is looked up in the program's own folder first, then by
    // the system's standard search, a name ending in ".so" first with the interface version
    // appended (libtarvo.so.1); messages name the file as given here.
    struct LibraryFiles {
        QString bridge = QStringLiteral("libtarvo_help.so");
        QString driver = QStringLiteral("libtarvo.so");
    };

    TTarvoHelp();  // Create
    explicit TTarvoHelp(const LibraryFiles &files);
    virtual ~TTarvoHelp();  // Destroy
    TTarvoHelp(const TTarvoHelp &) = delete;
    TTarvoHelp &operator=(const TTarvoHelp &) = delete;

    // The configuration-file path is accepted for the window's sake and handed on to nothing:
    // neither the bridge nor the driver reads a configuration file.
    void InitializeCellObject(std::uint32_t slot, const QString &portName,
                              const QString &configurationPath, const QString &trafficLogPath,
                              CellWindow *window, std::uint32_t message);
    void InvalidateCellObject(std::uint32_t slot);
    void CellObjectDial(std::uint32_t slot, const QString &number);
    void CellObjectHup(std::uint32_t slot);
    void CellObjectMute(std::uint32_t slot, bool mute);
    void CellObjectSpVolume(std::uint32_t slot, std::int32_t level);
    void CellObjectMessage(std::uint32_t slot, const QString &number, bool report,
                           std::int32_t validity, const QString &text, std::int32_t &reference);
    // A text of up to CellLongPartsMax parts, each its own message with the concatenation
    // header (one that fits one message goes as CellObjectMessage sends it). `references` gets
    // the phone's number of every part sent and `sent` how many went, also when the phone
    // refuses a part midway and this raises. A text longer than the parts can hold, or with
    // characters code page 1251 lacks, raises ETarvoTextError and reaches nothing.
    using PartReferences = std::array<std::int32_t, CellLongPartsMax>;
    void CellObjectLongMessage(std::uint32_t slot, const QString &number, bool report,
                               std::int32_t validity, const QString &text,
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
        QByteArray answer;
        bool cut = false;  // the answer was longer than kCommandAnswerMax and ends early
    };
    static constexpr std::uint32_t kCommandAnswerMax = 64 * 1024;
    CommandResult CellObjectCommand(std::uint32_t slot, const QString &command,
                                    std::int32_t timeoutMs) const;
    // Ends the CellObjectCommand of the slot that runs on another thread, at once: it returns
    // with no final line, as after its time-out, and the phone's answer, should it still come,
    // is passed over. True when one was running and was told to stop. Raises nothing and waits
    // for nothing, so the window's thread calls it while a worker waits in CellObjectCommand.
    bool CellObjectCancelCommand(std::uint32_t slot) const;

  private:
    // A library loaded with dlopen, unloaded when the handle goes.
    class Library {
      public:
        Library() = default;
        explicit Library(void *handle) : handle_(handle) {}
        Library(Library &&other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
        Library &operator=(Library &&other) noexcept;
        ~Library() { Reset(); }
        void Reset();
        void *get() const { return handle_; }
        explicit operator bool() const { return handle_ != nullptr; }

      private:
        void *handle_ = nullptr;
    };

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

/*
 * Loads the driver and bridge libraries, binds the bridge's functions by name, and wraps them so
 * that a refusal becomes an exception with a Russian text. A wrapper converts its texts to the
 * encoding the bridge takes, calls through the stored pointer and treats a zero result as failure;
 * WithContext then adds the operation's name to whatever is thrown. CellObjectCommand and
 * CellObjectCancelCommand differ: they hand the bridge's result back to the caller. Construction
 * either binds every function or throws, so the wrappers call the pointers without checking them.
 */
#include "tarvo_help.h"

#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "at_command.h"
#include "bridge_text.h"
#include "handle_ex.h"
#include "tarvo_text/message_parts.h"

namespace tarvo::console {
namespace {

const std::string kUnit = "TarvoHelp";
// The class name in contexts; TTarvoHelp has no subclasses, so a fixed text serves.
const std::string kClass = "TTarvoHelp";

// Runs one operation under the context convention: whatever leaves it gets the operation's
// context appended.
template <typename Body>
void WithContext(const char *operation, Body &&body) {
    try {
        body();
    } catch (...) {
        // Called inside the handler, while the exception is still the current one. For
        // "CellObjectDial" the context is "TTarvoHelp.CellObjectDial".
        RaiseWithContext(kUnit, kClass + "." + operation);
    }
}

[[noreturn]] void RaiseLoadFailure(const std::string &fileName) {
    throw ETarvoError("Не удалось загрузить библиотеку \"" + fileName + "\"");
}

template <typename Function>
bool Resolve(const Library &library, const char *name, Function &entry) {
    // The function type comes from the entry passed in, and only the name is looked up: the type
    // declared for the entry has to match the export, as nothing at run time compares them.
    entry = reinterpret_cast<Function>(library.Export(name));
    return entry != nullptr;
}

std::string Unsigned(std::uint32_t value) {
    return std::to_string(value);
}

std::string Signed(std::int32_t value) {
    return std::to_string(value);
}

// A text for the bridge, or the refusal `failure` followed by what cannot be sent: a text the
// phone would get with characters silently dropped is not sent at all.
std::string Sendable(const std::string &text, const std::string &failure, const char *what) {
    // The conversion reports what it could not represent instead of only dropping it, and those
    // characters are named in the exception. The failure text comes first, so the operator sees
    // which action did not happen and then why.
    BridgeText converted = ToBridgeText(text);
    if (!converted.ok()) {
        throw ETarvoTextError(
            failure + ": " + what +
            " содержит символы, которых нет в кодовой странице 1251: " + converted.unsendable);
    }
    return std::move(converted.bytes);
}

// A port or file name for the driver, or the refusal `failure`: a name the driver would read
// as another one is not handed over.
std::string FileName(const std::string &name, const std::string &failure, const char *what) {
    // Filled by FileSystemName and used only when it reports success, so a partly converted name
    // never gets out.
    std::string bytes;
    if (!FileSystemName(name, bytes)) {
        throw ETarvoTextError(failure + ": " + what +
                              " содержит символы, которых нет в кодовой странице системы");
    }
    return bytes;
}

}  // namespace

TTarvoHelp::TTarvoHelp() : TTarvoHelp(LibraryFiles{}) {}

TTarvoHelp::TTarvoHelp(const LibraryFiles &files) {
    // If Create throws, the members already built are destroyed, so a library loaded before the
    // failure does not depend on the destructor of this class, which would not run.
    WithContext("Create", [&] { Create(files); });
}

void TTarvoHelp::Create(const LibraryFiles &files) {
    // The driver is loaded before the bridge: the bridge needs it at load time, and once it is
    // in the process the bridge finds it even where the loader's search would not.
    driverLibrary_ = Library::Load(files.driver);
    // The bridge is not tried without the driver, so a missing driver gives one failure, about the
    // driver.
    if (driverLibrary_) bridgeLibrary_ = Library::Load(files.bridge);
    // Without the driver the bridge cannot load either; the driver is named, not the bridge.
    if (!driverLibrary_) RaiseLoadFailure(files.driver);
    if (!bridgeLibrary_) RaiseLoadFailure(files.bridge);

    const Library &bridge = bridgeLibrary_;
    // Gathered with &= rather than &&, so a missing export does not stop the lookup of the rest.
    // One miss is enough to refuse the library as a whole.
    bool all = true;
    all &= Resolve(bridge, "InitializeCellObject", InitializeCellObject_);
    all &= Resolve(bridge, "InvalidateCellObject", InvalidateCellObject_);
    all &= Resolve(bridge, "CellObjectDial", CellObjectDial_);
    all &= Resolve(bridge, "CellObjectDtmf", CellObjectDtmf_);
    all &= Resolve(bridge, "CellObjectHup", CellObjectHup_);
    all &= Resolve(bridge, "CellObjectMute", CellObjectMute_);
    all &= Resolve(bridge, "CellObjectSpVolume", CellObjectSpVolume_);
    all &= Resolve(bridge, "CellObjectMessage", CellObjectMessage_);
    all &= Resolve(bridge, "CellObjectSmsMemory", CellObjectSmsMemory_);
    all &= Resolve(bridge, "CellObjectReadSms", CellObjectReadSms_);
    all &= Resolve(bridge, "CellObjectDeleteSms", CellObjectDeleteSms_);
    all &= Resolve(bridge, "CellObjectPhoneStatus", CellObjectPhoneStatus_);
    all &= Resolve(bridge, "CellObjectCommand", CellObjectCommand_);
    all &= Resolve(bridge, "CellObjectCancelCommand", CellObjectCancelCommand_);
    all &= Resolve(bridge, "CellObjectLongMessage", CellObjectLongMessage_);
    all &= Resolve(bridge, "CellObjectJoinMessages", CellObjectJoinMessages_);
    all &= Resolve(bridge, "CellObjectReadSmsPart", CellObjectReadSmsPart_);
    // Past this check each entry is non-null for the life of the object; a new function needs its
    // own Resolve line above to be covered by it.
    if (!all) {
        throw ETarvoError("Не соответствие прототипов функций в загружаемой библиотеке \"" +
                          files.bridge + "\"");
    }
}

// Destroy: the members unload the bridge, then the driver. Unloading has nothing to report
// that the operator could act on, so nothing can leave the destructor.
TTarvoHelp::~TTarvoHelp() = default;

void TTarvoHelp::InitializeCellObject(std::uint32_t slot, const std::string &portName,
                                      const std::string & /*configurationPath*/,
                                      const std::string &trafficLogPath, CellReceiver window,
                                      std::uint32_t message) {
    WithContext("InitializeCellObject", [&] {
        // Built before the conversions, because a refused port or log name starts with the same
        // text as a refusal by the bridge.
        const std::string failure =
            "Невозможно инициализировать объект (" + Unsigned(slot) + ", " + portName + ")";
        // Port and log are file names: they go in the file system's encoding, so that a path
        // with Cyrillic letters names the same file the operator chose.
        const std::string port = FileName(portName, failure, "имя порта");
        const std::string log = FileName(trafficLogPath, failure, "путь журнала работы");
        // The converted names are locals that outlive the call; the pointers given to the bridge
        // are good only until this body ends.
        if (InitializeCellObject_(slot, port.c_str(), log.c_str(), window, message) == 0) {
            throw ETarvoError(failure);
        }
    });
}

void TTarvoHelp::InvalidateCellObject(std::uint32_t slot) {
    // The outcome is not examined, so a caller learns nothing from here about whether the slot was
    // in use.
    WithContext("InvalidateCellObject", [&] { InvalidateCellObject_(slot); });
}

void TTarvoHelp::CellObjectDial(std::uint32_t slot, const std::string &number) {
    WithContext("CellObjectDial", [&] {
        const std::string failure =
            "Набор номера не был осуществлен (" + Unsigned(slot) + ", " + number + ")";
        // Converted before the call, so a number with characters outside code page 1251 throws and
        // nothing is dialled. The failure text keeps the number as the caller gave it.
        const std::string text = Sendable(number, failure, "номер");
        if (CellObjectDial_(slot, text.c_str()) == 0) throw ETarvoError(failure);
    });
}

void TTarvoHelp::CellObjectHup(std::uint32_t slot) {
    WithContext("CellObjectHup", [&] {
        if (CellObjectHup_(slot) == 0) {
            throw ETarvoError("Не удалось положить трубку (" + Unsigned(slot) + ")");
        }
    });
}

void TTarvoHelp::CellObjectMute(std::uint32_t slot, bool mute) {
    WithContext("CellObjectMute", [&] {
        // The flag crosses the bridge as an integer, 1 to mute and 0 to restore the sound.
        if (CellObjectMute_(slot, mute ? 1 : 0) == 0) {
            throw ETarvoError("Не удалось приглушить звук (" + Unsigned(slot) + ")");
        }
    });
}

void TTarvoHelp::CellObjectSpVolume(std::uint32_t slot, std::int32_t level) {
    WithContext("CellObjectSpVolume", [&] {
        // The bridge takes an unsigned level, and the exception shows the value that was really
        // passed: -1 wraps to 4294967295 and is reported as that.
        const auto bridgeLevel = static_cast<std::uint32_t>(level);
        if (CellObjectSpVolume_(slot, bridgeLevel) == 0) {
            throw ETarvoError("Не удалось установить уровень громкости динамика (" +
                              Unsigned(slot) + ", " + Unsigned(bridgeLevel) + ")");
        }
    });
}

void TTarvoHelp::CellObjectMessage(std::uint32_t slot, const std::string &number, bool report,
                                   std::int32_t validity, const std::string &text,
                                   std::int32_t &reference) {
    WithContext("CellObjectMessage", [&] {
        const std::string failure =
            "Не удалось отправить сообщение (" + Unsigned(slot) + ", " + number + ")";
        // Number and text are both converted before the bridge is called, so if either is refused
        // nothing is sent and the caller's reference keeps its old value.
        const std::string bridgeNumber = Sendable(number, failure, "номер");
        const std::string bridgeText = Sendable(text, failure, "текст");
        if (CellObjectMessage_(slot, bridgeNumber.c_str(), report ? 1 : 0, validity,
                               bridgeText.c_str(), &reference) == 0) {
            throw ETarvoError(failure);
        }
    });
}

void TTarvoHelp::CellObjectLongMessage(std::uint32_t slot, const std::string &number, bool report,
                                       std::int32_t validity, const std::string &text,
                                       PartReferences &references, std::int32_t &sent) {
    // Cleared before anything can throw, so after a refused number or text the caller reads zero
    // parts sent and not the numbers of an earlier message.
    references.fill(0);
    sent = 0;
    WithContext("CellObjectLongMessage", [&] {
        const std::string failure =
            "Не удалось отправить сообщение (" + Unsigned(slot) + ", " + number + ")";
        const std::string bridgeNumber = Sendable(number, failure, "номер");
        const std::string bridgeText = Sendable(text, failure, "текст");
        // The driver refuses it too, but without saying why.
        const tarvo::text::MessageParts count = tarvo::text::CountMessageParts(bridgeText);
        // Counted on the converted text, the same bytes that go to the bridge. The limit named in
        // the exception is the number of parts times the room in each: 5 parts of 67 characters
        // would read 335.
        if (!count.fits()) {
            throw ETarvoTextError(
                failure + ": текст длиннее " + std::to_string(tarvo::text::kMaxMessageParts) +
                " частей: символов " + std::to_string(count.characters) + ", а в кодировке " +
                (count.ucs2 ? "UCS2" : "GSM 7 бит") + " — не больше " +
                std::to_string(tarvo::text::kMaxMessageParts * count.perPart));
        }
        // Both outputs are passed as bare pointers with no length, so the bridge and
        // PartReferences have to agree on the number of references. What the bridge wrote stays
        // with the caller even when the result is 0 and this throws, so the parts sent before a
        // failure can still be read from sent.
        const std::int32_t result =
            CellObjectLongMessage_(slot, bridgeNumber.c_str(), report ? 1 : 0, validity,
                                   bridgeText.c_str(), references.data(), &sent);
        if (result == 0) throw ETarvoError(failure);
    });
}

void TTarvoHelp::CellObjectJoinMessages(std::uint32_t slot, bool join) {
    WithContext("CellObjectJoinMessages", [&] {
        // The choice is made per slot, with the flag passed as 1 or 0.
        if (CellObjectJoinMessages_(slot, join ? 1 : 0) == 0) {
            throw ETarvoError("Не удалось включить сборку длинных сообщений (" + Unsigned(slot) +
                              ")");
        }
    });
}

void TTarvoHelp::CellObjectSmsMemory(std::uint32_t slot, std::int32_t storage,
                                     StorageInfo &info) const {
    WithContext("CellObjectSmsMemory", [&] {
        // ReadStorage finds the end of the list by this exception: it asks for 0, 1, 2 and so on
        // until one is refused, so a refusal must keep throwing and not return a blank record.
        if (CellObjectSmsMemory_(slot, storage, &info) == 0) {
            throw ETarvoError("Не удалось выбрать память сообщений (" + Unsigned(slot) + ", " +
                              Signed(storage) + ")");
        }
    });
}

void TTarvoHelp::CellObjectReadSms(std::uint32_t slot, std::int32_t storage, std::int32_t index,
                                   SmsRecord &record) const {
    WithContext("CellObjectReadSms", [&] {
        // The record is the caller's and is filled in place by the bridge; after an exception its
        // contents are not to be used.
        if (CellObjectReadSms_(slot, storage, index, &record) == 0) {
            throw ETarvoError("Не удалось прочитать сообщение (" + Unsigned(slot) + ", " +
                              Signed(storage) + ", " + Signed(index) + ")");
        }
    });
}

void TTarvoHelp::CellObjectReadSmsPart(std::uint32_t slot, std::int32_t storage, std::int32_t index,
                                       SmsRecord &record, SmsPartInfo &part) const {
    WithContext("CellObjectReadSmsPart", [&] {
        if (CellObjectReadSmsPart_(slot, storage, index, &record, &part) == 0) {
            // The text equals that of CellObjectReadSms; only the context added by WithContext
            // tells which of the two calls failed.
            throw ETarvoError("Не удалось прочитать сообщение (" + Unsigned(slot) + ", " +
                              Signed(storage) + ", " + Signed(index) + ")");
        }
    });
}

void TTarvoHelp::CellObjectDeleteSms(std::uint32_t slot, std::int32_t storage,
                                     std::int32_t index) const {
    WithContext("CellObjectDeleteSms", [&] {
        // Throws for each refused location; DeleteLocations relies on this to report it and go on
        // to the next.
        if (CellObjectDeleteSms_(slot, storage, index) == 0) {
            throw ETarvoError("Не удалось удалить сообщение (" + Unsigned(slot) + ", " +
                              Signed(storage) + ", " + Signed(index) + ")");
        }
    });
}

void TTarvoHelp::CellObjectPhoneStatus(std::uint32_t slot, PhoneStatus &status) const {
    WithContext("CellObjectPhoneStatus", [&] {
        // Wiped first, so nothing from an earlier reading survives a failed call. The size is set
        // after that, since the wipe would overwrite it, and before the call, so that the bridge
        // finds it filled.
        status = PhoneStatus{};
        status.size = sizeof status;
        if (CellObjectPhoneStatus_(slot, &status) == 0) {
            throw ETarvoError("Не удалось получить состояние телефона (" + Unsigned(slot) + ")");
        }
    });
}

TTarvoHelp::CommandResult TTarvoHelp::CellObjectCommand(std::uint32_t slot,
                                                        const std::string &command,
                                                        std::int32_t timeoutMs) const {
    // Declared outside the body so that it outlives it; when the body throws, nothing is returned.
    // A command that was sent but failed does not throw: it comes back with ok false and whatever
    // answer there was.
    CommandResult result;
    WithContext("CellObjectCommand", [&] {
        // The driver refuses these too, but its refusal looks like a phone that stays silent;
        // here the operator learns why.
        const std::string refusal = CommandRefusal(command);
        if (!refusal.empty()) {
            throw ETarvoTextError("Команда не отправлена (" + Unsigned(slot) + ", " +
                                  VisibleCommand(command) + "): " + refusal);
        }
        const std::string bytes = ToBridgeText(command).bytes;
        // Zero-filled, so an answer buffer the bridge never touches reads as an empty string.
        std::vector<char> answer(kCommandAnswerMax, '\0');
        result.ok = CellObjectCommand_(slot, bytes.c_str(), answer.data(),
                                       static_cast<std::uint32_t>(answer.size()), timeoutMs) != 0;
        answer.back() = '\0';  // whatever the bridge left there
        // The terminator set above bounds this search. An answer with a zero byte inside ends at
        // that byte.
        const std::size_t length = std::strlen(answer.data());
        result.answer.assign(answer.data(), length);
        // A buffer filled up to its terminator is taken as a shortened answer: in a buffer of 16
        // bytes, 15 characters set the flag and 14 do not. An answer that fits exactly is flagged
        // too, as the two cases look the same here.
        result.cut = length == answer.size() - 1;
    });
    return result;
}

// Made without WithContext, as nothing may leave a noexcept function. Only a result of exactly 1
// counts as a cancelled command; any other value gives false, with no exception to say why.
bool TTarvoHelp::CellObjectCancelCommand(std::uint32_t slot) const noexcept {
    return CellObjectCancelCommand_(slot) == 1;
}

}  // namespace tarvo::console

#include "tarvo_help.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "at_command.h"
#include "bridge_text.h"
#include "handle_ex.h"
#include "tarvo_text/message_parts.h"

namespace {

const QString kUnit = QStringLiteral("TarvoHelp");
// The class name in contexts; TTarvoHelp has no subclasses, so a fixed text serves.
const QString kClass = QStringLiteral("TTarvoHelp");

QString Context(const char *operation) {
    return kClass + QLatin1Char('.') + QLatin1String(operation);
}

// Runs one operation under the context convention: whatever leaves it gets the operation's
// context appended.
template <typename Body>
void WithContext(const char *operation, Body &&body) {
    try {
        body();
    } catch (...) {
        RaiseWithContext(kUnit, Context(operation));
    }
}

void *TryOpen(const QString &path) {
    return dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
}

void *Open(const QString &fileName) {
    // An installed system holds the libraries under their versioned names (libtarvo.so.1);
    // the plain name is only a link for building programs and may lead to another major
    // version. So the interface version this console was built for comes first, then the
    // name as given.
    QStringList names;
    if (fileName.endsWith(QLatin1String(".so"))) {
        names << fileName + QLatin1Char('.') + QLatin1String(TARVO_ABI_VERSION);
    }
    names << fileName;
    // The program's own folder first, as a Windows program finds its DLLs beside it; then the
    // system's standard search (LD_LIBRARY_PATH, the loader cache).
    if (!fileName.contains(QLatin1Char('/')) && QCoreApplication::instance() != nullptr) {
        const QString folder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
        for (const QString &name : names) {
            if (void *handle = TryOpen(folder + name)) return handle;
        }
    }
    for (const QString &name : names) {
        if (void *handle = TryOpen(name)) return handle;
    }
    // The operator's message is fixed; the loader's reason helps whoever installs it.
    qWarning("%s", dlerror());
    return nullptr;
}

[[noreturn]] void RaiseLoadFailure(const QString &fileName) {
    throw ETarvoError(QStringLiteral("Не удалось загрузить библиотеку \"%1\"").arg(fileName));
}

template <typename Function>
bool Resolve(void *library, const char *name, Function &entry) {
    entry = reinterpret_cast<Function>(dlsym(library, name));
    return entry != nullptr;
}

QString Unsigned(std::uint32_t value) {
    return QString::number(value);
}

QString Signed(std::int32_t value) {
    return QString::number(value);
}

// A text for the bridge, or the refusal `failure` followed by what cannot be sent: a text the
// phone would get with characters silently dropped is not sent at all.
QByteArray Sendable(const QString &text, const QString &failure, const char *what) {
    BridgeText converted = ToBridgeText(text);
    if (!converted.ok()) {
        throw ETarvoTextError(failure + QStringLiteral(": ") + QString::fromUtf8(what) +
                              QStringLiteral(" содержит символы, которых нет в кодовой странице "
                                             "1251: ") +
                              converted.unsendable);
    }
    return std::move(converted.bytes);
}

}  // namespace

TTarvoHelp::Library &TTarvoHelp::Library::operator=(Library &&other) noexcept {
    if (this != &other) {
        Reset();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void TTarvoHelp::Library::Reset() {
    if (handle_ != nullptr) dlclose(std::exchange(handle_, nullptr));
}

TTarvoHelp::TTarvoHelp() : TTarvoHelp(LibraryFiles{}) {}

TTarvoHelp::TTarvoHelp(const LibraryFiles &files) {
    WithContext("Create", [&] { Create(files); });
}

void TTarvoHelp::Create(const LibraryFiles &files) {
    // The driver is loaded before the bridge: the bridge needs it at load time, and once it is
    // in the process the bridge finds it even where the loader's search would not.
    driverLibrary_ = Library(Open(files.driver));
    if (driverLibrary_) bridgeLibrary_ = Library(Open(files.bridge));
    // Without the driver the bridge cannot load either; the driver is named, not the bridge.
    if (!driverLibrary_) RaiseLoadFailure(files.driver);
    if (!bridgeLibrary_) RaiseLoadFailure(files.bridge);

    void *bridge = bridgeLibrary_.get();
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
    if (!all) {
        throw ETarvoError(
            QStringLiteral("Не соответствие прототипов функций в загружаемой библиотеке \"%1\"")
                .arg(files.bridge));
    }
}

// Destroy: the members unload the bridge, then the driver. dlclose has nothing to report that
// the operator could act on, so nothing can leave the destructor.
TTarvoHelp::~TTarvoHelp() = default;

void TTarvoHelp::InitializeCellObject(std::uint32_t slot, const QString &portName,
                                      const QString & /*configurationPath*/,
                                      const QString &trafficLogPath, CellWindow *window,
                                      std::uint32_t message) {
    WithContext("InitializeCellObject", [&] {
        // Port and log are file names: they go in the file system's encoding, so that a path
        // with Cyrillic letters names the same file the operator chose.
        const QByteArray port = QFile::encodeName(portName);
        const QByteArray log = QFile::encodeName(trafficLogPath);
        if (InitializeCellObject_(slot, port.constData(), log.constData(), window, message) == 0) {
            throw ETarvoError(QStringLiteral("Невозможно инициализировать объект (%1, %2)")
                                  .arg(Unsigned(slot), portName));
        }
    });
}

void TTarvoHelp::InvalidateCellObject(std::uint32_t slot) {
    WithContext("InvalidateCellObject", [&] { InvalidateCellObject_(slot); });
}

void TTarvoHelp::CellObjectDial(std::uint32_t slot, const QString &number) {
    WithContext("CellObjectDial", [&] {
        const QString failure =
            QStringLiteral("Набор номера не был осуществлен (%1, %2)").arg(Unsigned(slot), number);
        const QByteArray text = Sendable(number, failure, "номер");
        if (CellObjectDial_(slot, text.constData()) == 0) throw ETarvoError(failure);
    });
}

void TTarvoHelp::CellObjectHup(std::uint32_t slot) {
    WithContext("CellObjectHup", [&] {
        if (CellObjectHup_(slot) == 0) {
            throw ETarvoError(
                QStringLiteral("Не удалось положить трубку (%1)").arg(Unsigned(slot)));
        }
    });
}

void TTarvoHelp::CellObjectMute(std::uint32_t slot, bool mute) {
    WithContext("CellObjectMute", [&] {
        if (CellObjectMute_(slot, mute ? 1 : 0) == 0) {
            throw ETarvoError(
                QStringLiteral("Не удалось приглушить звук (%1)").arg(Unsigned(slot)));
        }
    });
}

void TTarvoHelp::CellObjectSpVolume(std::uint32_t slot, std::int32_t level) {
    WithContext("CellObjectSpVolume", [&] {
        const auto bridgeLevel = static_cast<std::uint32_t>(level);
        if (CellObjectSpVolume_(slot, bridgeLevel) == 0) {
            throw ETarvoError(
                QStringLiteral("Не удалось установить уровень громкости динамика (%1, %2)")
                    .arg(Unsigned(slot), Unsigned(bridgeLevel)));
        }
    });
}

void TTarvoHelp::CellObjectMessage(std::uint32_t slot, const QString &number, bool report,
                                   std::int32_t validity, const QString &text,
                                   std::int32_t &reference) {
    WithContext("CellObjectMessage", [&] {
        const QString failure =
            QStringLiteral("Не удалось отправить сообщение (%1, %2)").arg(Unsigned(slot), number);
        const QByteArray bridgeNumber = Sendable(number, failure, "номер");
        const QByteArray bridgeText = Sendable(text, failure, "текст");
        if (CellObjectMessage_(slot, bridgeNumber.constData(), report ? 1 : 0, validity,
                               bridgeText.constData(), &reference) == 0) {
            throw ETarvoError(failure);
        }
    });
}

void TTarvoHelp::CellObjectLongMessage(std::uint32_t slot, const QString &number, bool report,
                                       std::int32_t validity, const QString &text,
                                       PartReferences &references, std::int32_t &sent) {
    references.fill(0);
    sent = 0;
    WithContext("CellObjectLongMessage", [&] {
        const QString failure =
            QStringLiteral("Не удалось отправить сообщение (%1, %2)").arg(Unsigned(slot), number);
        const QByteArray bridgeNumber = Sendable(number, failure, "номер");
        const QByteArray bridgeText = Sendable(text, failure, "текст");
        // The driver refuses it too, but without saying why.
        const tarvo::text::MessageParts count = tarvo::text::CountMessageParts(
            std::string_view(bridgeText.constData(), static_cast<std::size_t>(bridgeText.size())));
        if (!count.fits()) {
            throw ETarvoTextError(
                failure +
                QStringLiteral(": текст длиннее %1 частей: символов %2, а в кодировке "
                               "%3 — не больше %4")
                    .arg(tarvo::text::kMaxMessageParts)
                    .arg(count.characters)
                    .arg(count.ucs2 ? QStringLiteral("UCS2") : QStringLiteral("GSM 7 бит"))
                    .arg(tarvo::text::kMaxMessageParts * count.perPart));
        }
        const std::int32_t result =
            CellObjectLongMessage_(slot, bridgeNumber.constData(), report ? 1 : 0, validity,
                                   bridgeText.constData(), references.data(), &sent);
        if (result == 0) throw ETarvoError(failure);
    });
}

void TTarvoHelp::CellObjectJoinMessages(std::uint32_t slot, bool join) {
    WithContext("CellObjectJoinMessages", [&] {
        if (CellObjectJoinMessages_(slot, join ? 1 : 0) == 0) {
            throw ETarvoError(QStringLiteral("Не удалось включить сборку длинных сообщений (%1)")
                                  .arg(Unsigned(slot)));
        }
    });
}

void TTarvoHelp::CellObjectSmsMemory(std::uint32_t slot, std::int32_t storage,
                                     StorageInfo &info) const {
    WithContext("CellObjectSmsMemory", [&] {
        if (CellObjectSmsMemory_(slot, storage, &info) == 0) {
            throw ETarvoError(QStringLiteral("Не удалось выбрать память сообщений (%1, %2)")
                                  .arg(Unsigned(slot), Signed(storage)));
        }
    });
}

void TTarvoHelp::CellObjectReadSms(std::uint32_t slot, std::int32_t storage, std::int32_t index,
                                   SmsRecord &record) const {
    WithContext("CellObjectReadSms", [&] {
        if (CellObjectReadSms_(slot, storage, index, &record) == 0) {
            throw ETarvoError(QStringLiteral("Не удалось прочитать сообщение (%1, %2, %3)")
                                  .arg(Unsigned(slot), Signed(storage), Signed(index)));
        }
    });
}

void TTarvoHelp::CellObjectReadSmsPart(std::uint32_t slot, std::int32_t storage, std::int32_t index,
                                       SmsRecord &record, SmsPartInfo &part) const {
    WithContext("CellObjectReadSmsPart", [&] {
        if (CellObjectReadSmsPart_(slot, storage, index, &record, &part) == 0) {
            throw ETarvoError(QStringLiteral("Не удалось прочитать сообщение (%1, %2, %3)")
                                  .arg(Unsigned(slot), Signed(storage), Signed(index)));
        }
    });
}

void TTarvoHelp::CellObjectDeleteSms(std::uint32_t slot, std::int32_t storage,
                                     std::int32_t index) const {
    WithContext("CellObjectDeleteSms", [&] {
        if (CellObjectDeleteSms_(slot, storage, index) == 0) {
            throw ETarvoError(QStringLiteral("Не удалось удалить сообщение (%1, %2, %3)")
                                  .arg(Unsigned(slot), Signed(storage), Signed(index)));
        }
    });
}

void TTarvoHelp::CellObjectPhoneStatus(std::uint32_t slot, PhoneStatus &status) const {
    WithContext("CellObjectPhoneStatus", [&] {
        status = PhoneStatus{};
        status.size = sizeof status;
        if (CellObjectPhoneStatus_(slot, &status) == 0) {
            throw ETarvoError(
                QStringLiteral("Не удалось получить состояние телефона (%1)").arg(Unsigned(slot)));
        }
    });
}

TTarvoHelp::CommandResult TTarvoHelp::CellObjectCommand(std::uint32_t slot, const QString &command,
                                                        std::int32_t timeoutMs) const {
    CommandResult result;
    WithContext("CellObjectCommand", [&] {
        // The driver refuses these too, but its refusal looks like a phone that stays silent;
        // here the operator learns why.
        const QString refusal = CommandRefusal(command);
        if (!refusal.isEmpty()) {
            throw ETarvoTextError(QStringLiteral("Команда не отправлена (%1, %2): %3")
                                      .arg(Unsigned(slot), VisibleCommand(command), refusal));
        }
        const QByteArray bytes = ToBridgeText(command).bytes;
        std::vector<char> answer(kCommandAnswerMax, '\0');
        result.ok = CellObjectCommand_(slot, bytes.constData(), answer.data(),
                                       static_cast<std::uint32_t>(answer.size()), timeoutMs) != 0;
        answer.back() = '\0';  // whatever the bridge left there
        const std::size_t length = std::strlen(answer.data());
        result.answer = QByteArray(answer.data(), static_cast<qsizetype>(length));
        result.cut = length == answer.size() - 1;
    });
    return result;
}

bool TTarvoHelp::CellObjectCancelCommand(std::uint32_t slot) const {
    return CellObjectCancelCommand_(slot) == 1;
}

/*
 * Turns the phone's status record and its numeric codes into the Russian label and value pairs
 * that the window shows. A bit mask in the record tells which fields the phone answered; the
 * others get a fixed placeholder in place of their value. The same label table serves the rows
 * before any status was asked for and the filled ones, so both lists have the same rows in the
 * same order.
 */
#include "status_text.h"

#include "bridge_text.h"

namespace tarvo::console {
namespace {

// The field's value is a bit position, not a mask: field 3 tests bit 8. It has to stay below 32
// for the shift to be defined.
bool Known(const PhoneStatus &status, PhoneStatusField field) {
    return (status.known & (std::uint32_t{1} << field)) != 0;
}

// StatusFields pairs these with its values by index, so a row added, removed or moved here needs
// the same change there.
constexpr const char *kLabels[] = {
    "Производитель:", "Модель:",          "Версия ПО:",   "IMEI:",     "IMSI:",   "Свой номер:",
    "Сигнал:",        "Ошибки (RXQUAL):", "Регистрация:", "Оператор:", "Батарея:"};

}  // namespace

std::string RegistrationText(std::int32_t registration) {
    switch (registration) {
        case RegistrationNone:
            return "не зарегистрирован, сеть не ищет";
        case RegistrationHome:
            return "зарегистрирован в домашней сети";
        case RegistrationSearching:
            return "не зарегистрирован, ищет сеть";
        case RegistrationDenied:
            return "в регистрации отказано";
        case RegistrationUnknown:
            return "телефону неизвестно";
        case RegistrationRoaming:
            return "зарегистрирован в роуминге";
        default:
            // A code outside the named ones is shown as its number, so the operator can still look
            // it up.
            return "код " + std::to_string(registration);
    }
}

std::string SignalText(std::int32_t rssi, std::int32_t dbm) {
    std::string level = std::to_string(dbm) + " дБм";
    // TS 27.007: 0 is -113 dBm or less, 31 is -51 dBm or more.
    if (rssi == 0) level += " или слабее";
    // The two end levels are open ranges, hence the extra words: level 31 at -51 reads "-51 дБм
    // или сильнее (уровень 31 из 31)". The dBm figure is taken as given, not computed from the
    // level.
    if (rssi == 31) level += " или сильнее";
    return level + " (уровень " + std::to_string(rssi) + " из 31)";
}

std::string BatteryText(std::int32_t level, std::int32_t charging) {
    const std::string percent = std::to_string(level) + " %";
    // +CBC <bcs> (TS 27.007).
    switch (charging) {
        // With -1 the charge stands alone, with nothing said about the power supply.
        case -1:
            return percent;
        case 0:
            return percent + ", питание от батареи";
        case 1:
            return percent + ", заряжается или питание от сети";
        case 2:
            return percent + ", батарея не подключена";
        case 3:
            return percent + ", неисправность питания";
        default:
            return percent + ", состояние питания " + std::to_string(charging);
    }
}

std::string OperatorText(const std::string &name, std::int32_t format) {
    // Format 2 is the numeric form in TS 27.007, so the operator's name is then a network code and
    // is marked as one.
    return format == 2 ? name + " (код сети)" : name;
}

std::string StatusUpdatedText(const std::string &time) {
    return "Обновлено в " + time;
}

std::string StatusRefusedText(const std::string &time) {
    return "Телефон не дал состояния в " + time;
}

std::vector<StatusField> StatusLabels() {
    std::vector<StatusField> fields;
    for (const char *label : kLabels) fields.push_back({label, false, kNotAskedValue});
    return fields;
}

std::vector<StatusField> StatusFields(const PhoneStatus &status, int &signalLevel) {
    const auto text = [](const char *field, std::size_t width) {
        // The width is passed in because the array's size is lost once it becomes a pointer; each
        // caller takes sizeof on the field itself.
        return FromBridgeText(field, width);
    };
    // The known bit alone is not enough: a level of 99, which TS 27.007 uses for "not known",
    // falls outside 0 to 31 and is treated as unknown. The caller then gets -1 as the level.
    const bool signal = Known(status, StatusFieldSignal) && status.rssi >= 0 && status.rssi <= 31;
    signalLevel = signal ? status.rssi : -1;
    // Every text is built here whether or not its field is known, so the helpers must cope with
    // whatever an unanswered field holds; the flag decides below if the text is used.
    const std::vector<std::pair<bool, std::string>> values = {
        {Known(status, StatusFieldManufacturer),
         text(status.manufacturer, sizeof status.manufacturer)},
        {Known(status, StatusFieldModel), text(status.model, sizeof status.model)},
        {Known(status, StatusFieldRevision), text(status.revision, sizeof status.revision)},
        {Known(status, StatusFieldImei), text(status.imei, sizeof status.imei)},
        {Known(status, StatusFieldImsi), text(status.imsi, sizeof status.imsi)},
        {Known(status, StatusFieldOwnNumber), text(status.ownNumber, sizeof status.ownNumber)},
        {signal, SignalText(status.rssi, status.signalDbm)},
        {Known(status, StatusFieldBitErrorRate),
         std::to_string(status.bitErrorRate) + " (0 — лучшее, 7 — худшее)"},
        {Known(status, StatusFieldRegistration), RegistrationText(status.registration)},
        {Known(status, StatusFieldOperator),
         OperatorText(text(status.operatorName, sizeof status.operatorName),
                      status.operatorFormat)},
        {Known(status, StatusFieldBattery),
         BatteryText(status.batteryLevel, status.batteryCharging)},
    };
    std::vector<StatusField> fields;
    for (std::size_t i = 0; i < values.size(); ++i) {
        fields.push_back({kLabels[i], values[i].first,
                          values[i].first ? values[i].second : std::string(kUnknownValue)});
    }
    return fields;
}

}  // namespace tarvo::console

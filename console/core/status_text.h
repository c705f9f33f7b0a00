// What the window "Телефон и сеть" says of the phone and its network, field by field, in words:
// the same in both consoles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarvo/tarvo.h"

namespace tarvo::console {

std::string RegistrationText(std::int32_t registration);
// The signal of AT+CSQ: "-73 дБм (уровень 20 из 31)"; the ends of the scale stand for
// everything beyond them.
std::string SignalText(std::int32_t rssi, std::int32_t dbm);
// "80 %, питание от батареи"; `charging` is +CBC's <bcs>, -1 when not known.
std::string BatteryText(std::int32_t level, std::int32_t charging);
// The operator's name; a numeric code (MCC and MNC) says that it is one.
std::string OperatorText(const std::string &name, std::int32_t format);

// One line of the window: its label, and its value when the phone gave one (`known` false:
// "неизвестно", greyed).
struct StatusField {
    const char *label;
    bool known = false;
    std::string value;
};
// The eleven fields in the window's order, from what the phone said; the signal's level for
// the bar is `signalLevel` (0 to 31, -1 when not known).
std::vector<StatusField> StatusFields(const PhoneStatus &status, int &signalLevel);
// The labels alone, for a window not yet filled.
std::vector<StatusField> StatusLabels();

// The window's state line, and how often it asks while it is on show.
inline constexpr const char *kStatusAsking = "Обновление…";
inline constexpr const char *kStatusWaitsForDial =
    "Ждёт результат набора номера: состояние будет прочитано после него";
std::string StatusUpdatedText(const std::string &time);  // "Обновлено в 14:02:11"
std::string StatusRefusedText(const std::string &time);
inline constexpr int kStatusRefreshMs = 5000;

inline constexpr const char *kUnknownValue = "неизвестно";
inline constexpr const char *kNotAskedValue = "—";

}  // namespace tarvo::console

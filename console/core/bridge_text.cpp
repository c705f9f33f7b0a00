/*
 * Thin layer over tarvo_text's conversions; the description of unsendable characters is filled
 * only when the conversion is not ok, which is what BridgeText::ok() tests.
 */
#include "bridge_text.h"

#include "tarvo_text/cp1251.h"

namespace tarvo::console {

BridgeText ToBridgeText(std::string_view utf8) {
    tarvo::text::Cp1251Text converted = tarvo::text::ToCp1251(utf8);
    BridgeText out;
    out.bytes = std::move(converted.bytes);
    if (!converted.ok()) out.unsendable = tarvo::text::DescribeCharacters(converted.unsendable);
    return out;
}

std::string FromBridgeText(const char *text, std::size_t width) {
    return tarvo::text::FromCp1251(text, width);
}

}  // namespace tarvo::console

// The control interface of the fake bridge, for the tests that load it.
#pragma once

#include <cstdint>

#define FAKE_BRIDGE_EXPORT __attribute__((visibility("default")))

extern "C" {
// Forget every call; from now on every export returns `result`.
FAKE_BRIDGE_EXPORT void FakeBridgeReset(std::int32_t result);
// What a successful CellObjectMessage writes as the message reference; CellObjectLongMessage
// writes it and the numbers after it as the references of the parts it says went.
FAKE_BRIDGE_EXPORT void FakeBridgeSetReference(std::int32_t reference);
// How many parts CellObjectLongMessage says went, whatever it returns.
FAKE_BRIDGE_EXPORT void FakeBridgeSetSent(std::int32_t sent);
// What CellObjectCommand writes as the phone's answer, whatever it returns.
FAKE_BRIDGE_EXPORT void FakeBridgeSetAnswer(const char *answer);
FAKE_BRIDGE_EXPORT std::int32_t FakeBridgeCallCount();
// One recorded call, "Name(arg, ...)", texts in double quotes as the bytes received.
FAKE_BRIDGE_EXPORT const char *FakeBridgeCall(std::int32_t index);
// Delivers a notification to the window of the last successful InitializeCellObject.
FAKE_BRIDGE_EXPORT void FakeBridgeNotify(std::uintptr_t wParam, std::intptr_t lParam);
}

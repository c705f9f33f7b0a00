// A stand-in for the driver library: the console only checks that it loads.
#define FAKE_DRIVER_EXPORT __attribute__((visibility("default")))

extern "C" FAKE_DRIVER_EXPORT int FakeDriverPresent() {
    return 1;
}

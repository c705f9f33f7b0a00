// Shared pieces of the console's tests: a main() that runs a Qt Test class under the
// console's own application object, and a handle on the fake bridge.
#pragma once

#include <dlfcn.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <cstdint>

#include "fake_bridge.h"
#include "qt_text.h"
#include "tarvo_application.h"
#include "tarvo_help.h"

using tarvo::console::ETarvoError;
using tarvo::console::TTarvoHelp;

#define TARVO_TEST_MAIN(TestClass)              \
    int main(int argc, char **argv) {           \
        TarvoApplication app(argc, argv);       \
        TestClass test;                         \
        return QTest::qExec(&test, argc, argv); \
    }

// Runs the event loop until `done` holds or `timeoutMs` has passed; returns `done`. Unlike
// QTRY_*, which only polls for events, this lets the loop block between checks, so work that
// the window does when its thread goes idle runs as it does in the program.
// The named child of a form; a missing one ends the test program, since every later step
// would only fail on it.
template <typename T>
T *FindChild(QObject *form, const char *name) {
    auto *child = form->findChild<T *>(QLatin1String(name));
    if (child == nullptr) qFatal("no %s", name);
    return child;
}

template <typename Predicate>
bool RunLoopUntil(Predicate done, int timeoutMs) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start(10);
    if (!done()) loop.exec();
    return done();
}

// The fake libraries, as TTarvoHelp is to load them.
inline TTarvoHelp::LibraryFiles FakeLibraries() {
    return {"libfake_bridge.so", "libfake_driver.so"};
}

// The test's own reference to the fake bridge: the same loaded library that TTarvoHelp
// loads from the program's folder, so its record and controls are shared.
class FakeBridge {
  public:
    FakeBridge() {
        const QByteArray path =
            QFile::encodeName(QCoreApplication::applicationDirPath() + "/libfake_bridge.so");
        handle_ = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) qFatal("cannot load the fake bridge: %s", dlerror());
        reset_ = Resolve<decltype(&FakeBridgeReset)>("FakeBridgeReset");
        setReference_ = Resolve<decltype(&FakeBridgeSetReference)>("FakeBridgeSetReference");
        setSent_ = Resolve<decltype(&FakeBridgeSetSent)>("FakeBridgeSetSent");
        setAnswer_ = Resolve<decltype(&FakeBridgeSetAnswer)>("FakeBridgeSetAnswer");
        count_ = Resolve<decltype(&FakeBridgeCallCount)>("FakeBridgeCallCount");
        call_ = Resolve<decltype(&FakeBridgeCall)>("FakeBridgeCall");
        notify_ = Resolve<decltype(&FakeBridgeNotify)>("FakeBridgeNotify");
    }
    ~FakeBridge() { dlclose(handle_); }
    FakeBridge(const FakeBridge &) = delete;
    FakeBridge &operator=(const FakeBridge &) = delete;

    void Reset(std::int32_t result = 1) { reset_(result); }
    void SetReference(std::int32_t reference) { setReference_(reference); }
    void SetSent(std::int32_t sent) { setSent_(sent); }
    void SetAnswer(const QByteArray &answer) { setAnswer_(answer.constData()); }
    void Notify(std::uintptr_t wParam, std::intptr_t lParam) { notify_(wParam, lParam); }

    // The recorded calls; texts are shown as code page 1251 bytes read as Latin-1, so a test
    // compares them with Cp1251() of the text it expects.
    QStringList Calls() const {
        QStringList calls;
        for (std::int32_t i = 0; i < count_(); ++i) calls.append(QString::fromLatin1(call_(i)));
        return calls;
    }
    QString LastCall() const { return Calls().value(Calls().size() - 1); }

  private:
    template <typename Function>
    Function Resolve(const char *name) {
        auto function = reinterpret_cast<Function>(dlsym(handle_, name));
        if (function == nullptr) qFatal("fake bridge lacks %s", name);
        return function;
    }

    void *handle_ = nullptr;
    decltype(&FakeBridgeReset) reset_ = nullptr;
    decltype(&FakeBridgeSetReference) setReference_ = nullptr;
    decltype(&FakeBridgeSetSent) setSent_ = nullptr;
    decltype(&FakeBridgeSetAnswer) setAnswer_ = nullptr;
    decltype(&FakeBridgeCallCount) count_ = nullptr;
    decltype(&FakeBridgeCall) call_ = nullptr;
    decltype(&FakeBridgeNotify) notify_ = nullptr;
};

// A text as the fake bridge records it: its code page 1251 bytes, read as Latin-1.
inline QString Cp1251(const QString &text) {
    return QString::fromLatin1(ToBridgeText(text).bytes);
}

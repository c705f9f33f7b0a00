#include "context_registry.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "cell_context.h"

namespace tarvo {
namespace {

struct Entry {
    uintptr_t handle;
    CellContext *cell;
    std::thread::id monitor;
    bool closing;
};

struct Registry {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Entry> entries;
    std::vector<std::thread> parked;
    uintptr_t lastHandle = 0;
};

// Made on first use and freed by the library's unload once no context is left; never
// destroyed behind the back of a context that is still open.
std::atomic<Registry *> theRegistry{nullptr};

Registry &TheRegistry() {
    Registry *registry = theRegistry.load();
    if (registry != nullptr) return *registry;
    auto *made = new Registry;
    if (theRegistry.compare_exchange_strong(registry, made)) return *made;
    delete made;  // another thread was first
    return *registry;
}

uintptr_t HandleValue(CellHandle handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

Entry *Find(Registry &registry, uintptr_t handle) {
    for (Entry &entry : registry.entries) {
        if (entry.handle == handle) return &entry;
    }
    return nullptr;
}

}  // namespace

void FinishClosesForUnload() {
    Registry *registry = theRegistry.load();
    if (registry == nullptr) return;
    bool empty;
    {
        std::unique_lock<std::mutex> guard(registry->mutex);
        registry->changed.wait_for(guard, std::chrono::seconds(20), [&] {
            for (const Entry &entry : registry->entries) {
                if (entry.closing) return false;
            }
            return true;
        });
        empty = registry->entries.empty();
    }
    JoinParkedThreads();
    if (!empty) return;  // a context the host left open keeps what it uses
    theRegistry.store(nullptr);
    delete registry;
}

CellHandle RegisterCell(CellContext *cell, std::thread::id monitor) {
    Registry &registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    // Odd numbers, counted up: never an address a context could have, never reused.
    registry.lastHandle += 2;
    const uintptr_t handle = registry.lastHandle | 1;
    registry.entries.push_back(Entry{handle, cell, monitor, false});
    return reinterpret_cast<CellHandle>(handle);
}

CellContext *AcquireCell(CellHandle handle) {
    Registry &registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    Entry *entry = Find(registry, HandleValue(handle));
    if (entry == nullptr || entry->closing) return nullptr;
    entry->cell->activeCalls.fetch_add(1);
    return entry->cell;
}

void ReleaseCell(CellContext *cell) {
    cell->activeCalls.fetch_sub(1);
}

CellContext *BeginClose(CellHandle handle) {
    Registry &registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    Entry *entry = Find(registry, HandleValue(handle));
    if (entry == nullptr || entry->closing) return nullptr;
    entry->closing = true;
    return entry->cell;
}

void AwaitClose(CellHandle handle) {
    Registry &registry = TheRegistry();
    {
        std::unique_lock<std::mutex> guard(registry.mutex);
        const Entry *entry = Find(registry, HandleValue(handle));
        // From inside the context (its monitor, or an export whose notification asked for the
        // close) the close cannot be waited for: it is finished once this thread returns.
        if (entry != nullptr &&
            (entry->monitor == std::this_thread::get_id() || ExportScope::Inside(*entry->cell))) {
            return;
        }
        registry.changed.wait(guard,
                              [&] { return Find(registry, HandleValue(handle)) == nullptr; });
    }
    JoinParkedThreads();
}

void ForgetCell(uintptr_t cell) {
    Registry &registry = TheRegistry();
    {
        std::lock_guard<std::mutex> guard(registry.mutex);
        for (size_t i = 0; i < registry.entries.size(); ++i) {
            if (reinterpret_cast<uintptr_t>(registry.entries[i].cell) != cell) continue;
            registry.entries.erase(registry.entries.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    registry.changed.notify_all();
}

void ParkThread(std::thread thread) {
    Registry &registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    registry.parked.push_back(std::move(thread));
}

void JoinParkedThreads() {
    Registry &registry = TheRegistry();
    std::vector<std::thread> parked;
    {
        std::lock_guard<std::mutex> guard(registry.mutex);
        parked.swap(registry.parked);
    }
    for (std::thread &thread : parked) {
        if (thread.get_id() == std::this_thread::get_id()) {
            ParkThread(std::move(thread));  // cannot join itself: the next one will
        } else if (thread.joinable()) {
            thread.join();
        }
    }
}

CellContext *ContextOf(CellHandle handle) {
    Registry &registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    Entry *entry = Find(registry, HandleValue(handle));
    return entry != nullptr ? entry->cell : nullptr;
}

}  // namespace tarvo

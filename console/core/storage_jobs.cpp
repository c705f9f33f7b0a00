/*
 * Reads and deletes stored messages through the binding, one call at a time, on the thread that
 * calls in. ReadStorage gathers the storages, hands them over, then walks the chosen one;
 * DeleteLocations walks a given list. Exceptions from the binding are caught at each call and
 * passed on through callbacks, so one refused location ends neither walk.
 */
#include "storage_jobs.h"

#include "storage_listing.h"

namespace tarvo::console {
namespace {

// The driver keeps at most three storages; asking past the last one is refused. A few more
// are asked for, so that a driver that keeps more is shown whole.
constexpr std::int32_t kMostStorages = 8;

}  // namespace

void ReadStorage(const TTarvoHelp &binding, std::uint32_t slot, const std::string &storageName,
                 const BackgroundJob &job, const StorageReadSteps &steps) {
    std::vector<StorageInfo> storages;
    for (std::int32_t i = 0; i < kMostStorages && !job.Cancelled(); ++i) {
        StorageInfo info{};
        try {
            binding.CellObjectSmsMemory(slot, i, info);
        } catch (...) {
            // Only a refusal of the first storage is news; a later one just marks the end of the
            // list.
            if (i == 0) steps.failure(std::current_exception());
            break;
        }
        storages.push_back(info);
    }
    if (storages.empty() || job.Cancelled()) return;
    // Stays 0 when no name matches; of several equal names the last one wins.
    int chosen = 0;
    for (std::size_t i = 0; i < storages.size(); ++i) {
        if (storages[i].name == storageName) chosen = static_cast<int>(i);
    }
    // Copied before the list is moved away: the loop below still needs total and used.
    const StorageInfo storage = storages[static_cast<std::size_t>(chosen)];
    steps.storages(std::move(storages), chosen);

    // Locations count from 1.
    int found = 0;
    // With total 20, used 3 and messages in 1, 2 and 5, the walk ends after location 5.
    for (std::int32_t index = 1; index <= storage.total && found < storage.used; ++index) {
        if (job.Cancelled()) return;
        SmsRecord record{};
        SmsPartInfo part{};
        try {
            binding.CellObjectReadSmsPart(slot, chosen, index, record, part);
        } catch (...) {
            steps.failure(std::current_exception());
            steps.location(index, std::nullopt, SmsPartInfo{});
            continue;
        }
        if (!IsEmptyRecord(record)) ++found;
        steps.location(index, record, part);
    }
}

void DeleteLocations(const TTarvoHelp &binding, std::uint32_t slot, std::int32_t storage,
                     const std::vector<std::int32_t> &indexes, const BackgroundJob &job,
                     const std::function<void(std::exception_ptr error)> &failure,
                     const std::function<void(int done)> &progress) {
    int done = 0;
    for (const std::int32_t index : indexes) {
        if (job.Cancelled()) return;
        try {
            binding.CellObjectDeleteSms(slot, storage, index);
        } catch (...) {
            failure(std::current_exception());
        }
        // Refused locations count too, so progress reaches the size of the list unless the job is
        // cancelled.
        progress(++done);
    }
}

}  // namespace tarvo::console

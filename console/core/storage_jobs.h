// What the storages window does beside itself, on its background job: reading the storages
// and the chosen one's messages, and deleting locations. Each step is reported on the job's
// thread; the window posts it to its own.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "background_job.h"
#include "tarvo_help.h"

namespace tarvo::console {

struct StorageReadSteps {
    // The phone's storages, and the index of the one read: the one named, else the first.
    std::function<void(std::vector<StorageInfo> storages, int chosen)> storages;
    // A location read; no record when it could not be read.
    std::function<void(std::int32_t index, std::optional<SmsRecord> record, SmsPartInfo part)>
        location;
    // A refusal the operator is to see (in the journal).
    std::function<void(std::exception_ptr error)> failure;
};

// The storages (past the last one the driver refuses; a refusal of the first one, a call in
// progress, is reported), then the chosen storage's locations from 1 until as many messages as
// it holds were found, so a storage with few messages is read quickly. Stops between calls
// once `job` is cancelled.
void ReadStorage(const TTarvoHelp &binding, std::uint32_t slot, const std::string &storageName,
                 const BackgroundJob &job, const StorageReadSteps &steps);

// Deletes the locations of `storage`, reporting each refusal and how many were done.
void DeleteLocations(const TTarvoHelp &binding, std::uint32_t slot, std::int32_t storage,
                     const std::vector<std::int32_t> &indexes, const BackgroundJob &job,
                     const std::function<void(std::exception_ptr error)> &failure,
                     const std::function<void(int done)> &progress);

}  // namespace tarvo::console

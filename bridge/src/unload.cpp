// The library's unload: slots still open are released, 0 to 31 in that order, as the owner
// would have done, so no driver thread or dispatcher outlives the code it runs.
#include "cell_object.h"

namespace {

__attribute__((destructor)) void releaseOpenSlotsOnUnload() {
    tarvo::bridge::invalidateAllCellObjects();
}

}  // namespace

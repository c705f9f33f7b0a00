/*
 * tarvo-storages PORT: opens the phone on PORT, lists its SMS storages with the number of
 * messages each holds and can hold, and closes the phone. Exit status 0 when at least one
 * storage was read.
 */
#include <stdint.h>
#include <stdio.h>
#include <tarvo/tarvo_help.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s PORT\n", argv[0]);
        return 2;
    }
    /* No traffic log, no notifications. */
    CellHandle cell = InitializeCell(argv[1], NULL, NULL, NULL);
    if (cell == NULL) {
        fprintf(stderr, "cannot open the phone on %s\n", argv[1]);
        return 1;
    }
    int storages = 0;
    StorageInfo info;
    /* The driver learned the storages when it opened the phone: indices 0, 1, ... */
    for (int32_t index = 0; CellSmsMemory(cell, index, &info) == 1; ++index) {
        printf("%s %d/%d\n", info.name, (int)info.used, (int)info.total);
        ++storages;
    }
    InvalidateCell(cell);
    /* The bridge holds nothing here; releasing its empty slot 0 shows it is linked. */
    InvalidateCellObject(0);
    return storages > 0 ? 0 : 1;
}

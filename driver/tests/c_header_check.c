/* The public headers compile as plain C. */
#include "tarvo/tarvo.h"
#include "tarvo/tarvo_help.h"

/* A separate prototype ahead of the definition keeps compilers that warn about missing prototypes
   quiet. */
int tarvo_c_header_check(void);

int tarvo_c_header_check(void) {
    SmsRecord record = {{0}, {0}, {0}, EventSms, 0, 0};
    StorageInfo info = {{'S', 'M', 0, 0}, 0, 0};
#if defined(_WIN32)
    HWND window = NULL; /* the bridge's receiver on Windows */
#else
    CellWindow window = {0, 0};
#endif
    LongSmsRecord joined = {{0}, {0}, {0}, 0, 0, 0, 0, 0, {{{0}, 0}}};
    SmsPartInfo part = {0, 0, 0};
    (void)window;
    /* Reading the last element, CellLongPartsMax - 1, ties the array size to the constant; the sum
       has no meaning. */
    return record.type + info.used + (int)sizeof(CellHandle) + CallRemoteCancelled + StatusWaiting +
           joined.locations[CellLongPartsMax - 1].index + part.part + EventLongSms;
}

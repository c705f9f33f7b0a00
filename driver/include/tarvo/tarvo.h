/*
 * tarvo: driver for a GSM phone or modem on a serial port, driven by AT commands.
 *
 * Contract
 * - One context per serial port. InitializeCell opens the port exclusively, runs the
 *   initialisation dialogue, learns the phone's SMS storages and starts the context's
 *   monitor thread. InvalidateCell stops that thread, closes the traffic log and the port
 *   and frees the context. Whoever opens a context closes it.
 * - A handle names one context for ever: it is a number, never reused, not the context's
 *   address. Once its context is closing or closed every export given it returns 0 at once
 *   and touches nothing, and so does an export given any value that is no live handle.
 * - Every export except the two life-cycle ones returns 1 for success and 0 for failure or
 *   refusal.
 * - Texts are zero-terminated 8-bit strings in Windows code page 1251. They are read only
 *   during the call; the caller keeps ownership.
 * - Notifications arrive through the callback, always with the context's lock held: a
 *   callback must return promptly and must not wait for another thread that calls into the
 *   same context. They come on the context's monitor thread, with two exceptions on the thread
 *   of an export: EventCallResult with CallCancelled from CellHup, EventLongSms for the sets
 *   held when CellJoinMessages switches the joining off, and a ring or a dialled call's result
 *   that was waiting on the line when an export began, or came while it brought the dialogue
 *   back in step, which that export raises before its command goes out. Addresses
 *   passed with EventCallerId, EventSms and EventLongSms are valid only until the callback
 *   returns. Callbacks may come before InitializeCell has
 *   returned; none comes after InvalidateCell has returned.
 * - A null callback is a request for no notifications: nothing is called.
 *
 * Closing from a callback
 * - InvalidateCell may be called from inside a notification of the same context (on the
 *   monitor thread, or inside a notification an export raised on its caller's thread). It
 *   then returns at once and only marks the context to close: no notification follows, no
 *   command is sent any more, and the context is closed and freed (monitor stopped, log and
 *   port closed) as soon as the operation that raised the notification has returned: the
 *   monitor's current step, or the export. The handle is dead from the call on, as after any
 *   InvalidateCell.
 * - InvalidateCell called again with that handle from inside the context returns at once;
 *   from any other thread it returns once the close is over: the context freed, the port
 *   released and the monitor's thread ended (joined). A host that closed a context from a
 *   callback and is about to unload the library calls InvalidateCell once more with the
 *   handle; the library's unload itself also waits for such closes (at most 20 s) and joins
 *   their threads (Linux; for Windows see below).
 *
 * Windows (tarvo.dll)
 * - A port name is Windows' own: "COM3" (the driver opens "\\.\COM3", which reaches COM10 and
 *   up too), or any device name such as "\\.\COM12"; rfc2217:// and tcp:// as everywhere.
 *   Time-outs, the line settings and the exclusive open are those described here.
 * - Once a port has been opened the DLL stays loaded until the process ends, however often
 *   FreeLibrary is called: its monitor threads run its code, and they cannot be waited for
 *   while Windows unloads a DLL. Close the contexts before freeing the library. At process
 *   exit nothing is done (Windows has ended the threads; the traffic log is flushed line by
 *   line).
 *
 * Answers in step
 * - Each command gets its own answer, or fails. The context starts on an empty line: what was
 *   waiting on the port before InitializeCell (an earlier program's leftovers, a phone that
 *   talked while nobody listened) is discarded. Bytes found waiting before a command is written
 *   are no answer to it: they get the monitor's handling (rings, a dial's result,
 *   announcements). They are read without waiting; only when some are found does the driver wait
 *   for the rest of the burst, until 20 ms pass without a byte, 100 ms at most.
 * - A phone answers one command at a time, in order, each with one final result code (a whole
 *   line: "OK", "ERROR", "+CME ERROR: <err>", "+CMS ERROR: <err>", and for a dial also "BUSY",
 *   "NO CARRIER", "NO DIALTONE", "NO DIAL TONE", "NO ANSWER", "CONNECT"). The driver counts
 *   them. A transaction that ends without its final code (a time-out: a slow network, a busy or
 *   stalled phone, a command the phone ignores) leaves its command's answer owed: when it comes,
 *   it is passed over, whoever reads it.
 * - Before the next command the driver writes a check, a read whose answer it knows: "ATS3?"
 *   (answered "013"), or "AT+CMGF?" ("+CMGF: 0") on a phone that answers "ATS3?" without its
 *   value; which one is learned once, at the end of the initialisation, and said in the traffic
 *   log. The command goes out as soon as every owed answer has been counted, or the check's value
 *   has come (what came before it answered commands the phone dropped). Owed answers are waited
 *   for behind the check for twice the owed commands' longest read time-out (or, once the phone
 *   has answered something, twice the longest it lately took to answer a command), at least 1 s
 *   and never more than 6 s after the check.
 * - Then they are given up, and the dialogue is uncertain: an answer given up may still come,
 *   and nothing could tell it from the next command's. So is a final code that no command owes
 *   (a phone that sends a second one). While uncertain, nothing but the check is written, and
 *   only a check's value brings the dialogue back in step; time does not, and neither does a
 *   bare final code. An export that finds the dialogue uncertain writes the check and waits for
 *   its value as above (only 0.3 s when the phone has said nothing at all since its last check
 *   went unanswered), then runs, or returns 0 without writing its command. The monitor then
 *   holds its own work (announced messages are read, and a tracked call polled, once the
 *   dialogue is in step; it writes the check for them itself, without waiting). CellDial
 *   returns 0, sending nothing. CellHup goes out whatever the state; its answer counts only
 *   where the count can be trusted. The traffic log (mark "!!") says when the dialogue becomes
 *   uncertain and when it is back in step.
 * - A check given up is remembered: its answer, recognised by its value, is passed over wherever
 *   it turns up later, until a later command has had its own answer (answers come in order). A
 *   command that asks for the same value ("ATS3?" or "AT+CMGF?" of the host's own) is counted
 *   with the checks, so that a late check's answer cannot be taken for its answer.
 * - A refused command's second final code (a phone that refuses an empty location with ERROR,
 *   then sends OK) cannot be told from the next command's answer unless the driver looks: a
 *   command answered with a bare OK within 1 s after a refusal (twice as long as a second code
 *   took to come, up to 10 s, once the phone has sent one) is confirmed by a check before its
 *   result counts, and fails when another final code comes before the check's value. A dial is
 *   not written inside that time at all: it waits it out.
 * - Unsolicited lines inside an answer ("RING", "+CRING:", "+CLIP:", "+CMTI:", "+CDSI:",
 *   "+CREG:", "+CUSD:" ..., and a call's "NO CARRIER", "BUSY", "NO ANSWER", "NO DIALTONE" in any
 *   answer but a dial's) are the monitor's, never part of the answer a caller gets, unless the
 *   command asks for that line itself ("+CREG: 0,1" to "AT+CREG?").
 * - Nothing is written while the phone may be waiting for a message's text after its "> "
 *   prompt (a command that prompts, "AT+CMGS", "AT+CMGW", "AT+CMGC", timed out, or its prompt was
 *   not followed by text): ESC and a carriage return go first, so that no command becomes the
 *   text of a message, and a phone that keeps a stray ESC as the start of a line ends that line
 *   there. ESC goes out nowhere else. A prompt that turns up outside a command that waits for one
 *   is answered the same way at once.
 * - While a dialled call waits for its result (the dial command is written, no final result
 *   yet) the monitor sends nothing of its own: a phone may drop a dial on any character it
 *   receives. Announced messages are held aside (up to 128 locations, one announced twice held
 *   once) and read once the result is in, or 60 s after the dial should it never come; rings
 *   and caller numbers announced meanwhile are reported at once. Past 128 held messages the
 *   next one waits at the head of the queue with everything after it, and once the queue is
 *   full the monitor leaves the line alone (the terminal keeps what comes) until the result.
 *   CellHup while the dial waits goes out at once; the dial's result, should the phone still
 *   send one, is counted before the hang-up's answer and not reported.
 *
 * Time bounds, whatever the phone sends (slowly, without end, or nothing at all)
 * - Every command transaction takes at most 100 ms for the bytes waiting before it; when the
 *   dialogue is out of step at most 6 s more for one or two checks (ESC and each check written
 *   within the command's write time-out); a dial then waits out the refusal window (at most
 *   10 s); then it writes for at most its write time-out and reads the answer for at most twice
 *   its read time-out; an answer that has not ended by then counts as no answer, and is owed. A
 *   bare OK within the refusal window is confirmed by one more check, at most 6 s. A real answer
 *   arrives well inside that: the phone may stay silent for one read time-out, and the longest
 *   answer takes milliseconds at 115200 bit/s. A refusal ends the transaction at once.
 * - InitializeCell returns within 88 s of opening the port (over the network 7 s more: the
 *   connection 5 s, the serial-port options 2 s): the first command 1 s + 2 x 1 s, four more
 *   each 0.1 s + 6 s + 1 s + 2 x 1 s + 6 s, the check learned within 6.1 s, and the storage query
 *   0.1 s + 6 s + 2 s + 2 x 2 s + 6 s. A phone that answers nothing costs about 5 s (the first
 *   command's 1 s, its answer waited for 2 s behind a check, then a short check for each
 *   command, which does not go out); one that answers every command a little after its time-out
 *   about 3 s a command.
 * - The monitor holds the context's lock for one step at a time: one read of at most 100 ms
 *   with the reading of at most one announced message (selection and read, each a
 *   transaction as above: 18.1 s, and 26.1 s), or one call-status poll (AT+CLCC and AT+CHUP,
 *   each 18.1 s), and at most 64 rings. It lets every export that waits for the lock in before
 *   its next step. So an export waits for the lock at most 44.3 s before its own commands run,
 *   whatever floods the line: a flood of rings is reported 64 a step, with the exports let in
 *   between. While exports run, the monitor leaves them the line and the lock (what comes is
 *   read with their answers), looking again every 10 ms and for at most 100 ms in a row;
 *   announcements an export finds in its answers are handled as soon as it returns.
 * - InvalidateCell from outside the context returns within 1 s: a close ends every wait on the
 *   port at once, the monitor's and those of exports running on other threads (which then
 *   return 0), and no transaction starts after it.
 * - CellDtmf takes a duration in tenths of a second (TS 27.007), 0 to 255, and refuses any
 *   other unsent; its time-outs are duration x 2 s, at most 30 s.
 *
 * A lost line
 * - When the line to the phone goes (a USB modem pulled out, the far end of a terminal closed,
 *   a network connection closed by its server or dead), the driver raises EventLineLost once,
 *   on the monitor thread, and the monitor ends. From then on every export but InvalidateCell
 *   returns 0 at once, sending nothing; a call that was tracked is forgotten without a
 *   result. The context still has to be closed with InvalidateCell.
 * - A local line that goes is noticed at once. So is a network connection that its server
 *   closes; one that dies without a word (a cable pulled between the machines) is noticed
 *   within about 15 s, by TCP's keep-alive probes (from 5 s of silence, three 2 s apart) or
 *   by data left unacknowledged for 10 s. An "rfc2217://" server that opens a telnet
 *   subnegotiation and does not end it within 64 bytes, or within 2 s (a subnegotiation is a
 *   few bytes sent at once), has lost the telnet framing: the line counts as lost at that
 *   byte, or 2 s after the subnegotiation began, whatever little the phone said meanwhile.
 * - A port name "rfc2217://HOST:PORT" or "tcp://HOST:PORT" opens a serial port served over
 *   the network: "rfc2217://" speaks telnet with the serial-port options (RFC 2217, as ser2net
 *   does) and sets the line up as a local one; "tcp://" speaks no telnet at all and passes
 *   every byte unchanged both ways (255 too), the port keeping the server's settings. The
 *   connection is given 5 s, the serial-port options 2 s; a server that refuses, cannot be
 *   found, does not answer or closes the connection during the initialisation makes
 *   InitializeCell return none. Neither speaks authentication or encryption.
 *
 * Announcements
 * - Every "+CMTI:", "+CDSI:" and "+CLIP:" line and every ring ("RING", or "+CRING:" from a
 *   phone in extended ring mode) is handled once, in the order the phone sent them, however its
 *   bytes are split over reads and also when it comes inside the answer to any command (which
 *   that command's caller still gets unchanged). Within one read of the monitor, rings and the
 *   final results of a dialled call are acted on first, in the order OK, RING, +CRING,
 *   ERROR, +CME ERROR, NO DIALTONE, NO DIAL TONE, BUSY, NO CARRIER, NO ANSWER; final results
 *   inside a command's answer belong to that command.
 * - Up to 32 announcements wait to be handled (rings in a row count as one). One that finds
 *   them all waiting is dropped, and a line in the traffic log (mark "!!") says so: a message
 *   or report stays in the phone's storage unread. The monitor's own reads never overflow the
 *   queue (it reads no more than the queue has room for, and leaves the rest in the terminal);
 *   only a flood inside one answer can.
 * - The traffic log also tells (mark "!!") of answers given up, of final codes no command
 *   waited for and of commands cancelled by their caller (CellCancelCommand).
 *
 * Long messages
 * - CellLongMessage sends a text as up to CellLongPartsMax concatenated parts.
 * - A host that calls CellJoinMessages(cell, 1) gets the parts of a long message that the phone
 *   announces ("+CMTI:") as one EventLongSms with a LongSmsRecord: the parts' texts joined in
 *   their order, the originator, the set's reference and part count, the parts that came and
 *   where each was read. A set is the parts with the same originator, reference and part
 *   count; they may come in any order, mixed with other messages and other sets, and a part
 *   that comes twice counts once. A set is reported once: complete as soon as its last part is
 *   read; incomplete (complete 0, the missing parts' texts left out and their locations empty)
 *   120 s after its first part came, or when a ninth set needs the place of the oldest of the 8
 *   held. Sets of more than 8 parts, and messages that are no parts, are reported as EventSms.
 *   Sets still held when the context closes are not reported (CellJoinMessages(cell, 0) first
 *   reports them); the parts stay in the phone.
 * - Without CellJoinMessages every message and every part is one EventSms, as ever.
 */
#ifndef TARVO_TARVO_H
#define TARVO_TARVO_H

#include <stddef.h>
#include <stdint.h>

/* On Windows the driver is tarvo.dll: programs import these functions from it (through its
 * import library), the DLL itself exports them (it is built with TARVO_BUILD_DLL). The records
 * are the same, byte for byte, on every platform. */
#if defined(_WIN32)
#if defined(TARVO_BUILD_DLL)
#define TARVO_EXPORT __declspec(dllexport)
#else
#define TARVO_EXPORT __declspec(dllimport)
#endif
#else
#define TARVO_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CellContext *CellHandle; /* opaque */
typedef void (*CellCallback)(int32_t event, intptr_t param, void *userData);

enum CellEvent {
    EventCallerId = 0,   /* param: const char * caller number (may be empty) */
    EventRing = 1,       /* param: 0 */
    EventCallResult = 2, /* param: a CallResult */
    EventCallStatus = 3, /* param: a CallStatus, or any other number (0 or more) the phone
                            sent; a state that is not a plain number is not reported */
    EventSms = 4,        /* param: const SmsRecord * */
    EventLineLost = 5,   /* param: 0; see "A lost line" above */
    EventLongSms = 6     /* param: const LongSmsRecord * */
};

/* CallError: "ERROR" or "+CME ERROR: <err>" while dialling. */
enum CallResult {
    CallSuccess = 0,
    CallCancelled = 1,
    CallError = 2,
    CallBusy = 3,
    CallServiceError = 4,
    CallRemoteCancelled = 5,
    CallNoAnswer = 6 /* "NO ANSWER": the called party did not answer (also after CallSuccess,
                        from phones that take the dial at once) */
};

enum CallStatus {
    StatusActive = 0,
    StatusHeld = 1,
    StatusDialing = 2,
    StatusProcessing = 3,
    StatusIncoming = 4,
    StatusWaiting = 5
};

/* One received message or status report: 196 bytes, offsets fixed. */
typedef struct SmsRecord {
    char number[21];    /*   0: address digits, zero-filled */
    char text[161];     /*  21: text in code page 1251, zero-filled */
    uint8_t filler[2];  /* 182: not written */
    int32_t type;       /* 184: TP-MTI: 0 deliver, 1 submit, 2 status report */
    int32_t messageRef; /* 188: TP-MR */
    int32_t status;     /* 192: TP-ST of a status report */
} SmsRecord;

/* Long messages: the parts of one message (TS 23.040 concatenation), joined. See "Long
 * messages" above. */
#define CellLongPartsMax 8
#define CellLongTextMax 1280 /* 8 parts of at most 160 characters */
typedef struct SmsLocation { /* 8 bytes */
    char storage[4];         /* storage name, zero-filled; empty when the part did not come */
    int32_t index;           /* its location there; 0 when the part did not come */
} SmsLocation;
typedef struct LongSmsRecord {               /* 1388 bytes, offsets fixed */
    char number[21];                         /*    0: originator, as in SmsRecord */
    char text[CellLongTextMax + 1];          /*   21: the parts' texts in order, code page 1251 */
    uint8_t filler[2];                       /* 1302 */
    int32_t type;                            /* 1304: TP-MTI, 0 deliver */
    int32_t reference;                       /* 1308: the concatenation reference */
    int32_t parts;                           /* 1312: parts in the set */
    int32_t received;                        /* 1316: parts that came */
    int32_t complete;                        /* 1320: 1 when every part came */
    SmsLocation locations[CellLongPartsMax]; /* 1324: part n at [n - 1] */
} LongSmsRecord;
/* Reading one stored location with its concatenation header. */
typedef struct SmsPartInfo { /* 12 bytes */
    int32_t reference;       /* concatenation reference; 0 when the message is no part */
    int32_t parts;           /* parts in its set; 0 when the message is no part */
    int32_t part;            /* its number in the set, from 1; 0 when the message is no part */
} SmsPartInfo;

/* One SMS storage of the phone: 12 bytes. Only storages whose names are 1 to 3 letters and
 * digits are kept, in the order the phone lists them, at most three. */
typedef struct StorageInfo {
    char name[4];  /* 1 to 3 letters and digits, zero-filled */
    int32_t used;  /* messages stored */
    int32_t total; /* capacity */
} StorageInfo;

/* What the phone says of itself and of its network, filled by CellPhoneStatus. Bit n of
 * `known` is set when field n of PhoneStatusField was answered; a field the phone did not
 * answer (refused, silent, or an answer that cannot be read) is left unknown: texts empty,
 * numbers -1. Texts are the phone's own, zero-terminated, cut to their field, with control
 * characters (and DEL) replaced by '?'. The caller sets `size` to sizeof(PhoneStatus) before the
 * call; the driver fills no more than that many bytes and sets `size` to what it filled, so
 * that the record can grow at its end without breaking callers built against an older one.
 * Offsets fixed. */
enum PhoneStatusField {
    StatusFieldManufacturer = 0, /* AT+CGMI */
    StatusFieldModel = 1,        /* AT+CGMM */
    StatusFieldRevision = 2,     /* AT+CGMR, a "Revision:" prefix left out */
    StatusFieldImei = 3,         /* AT+CGSN */
    StatusFieldImsi = 4,         /* AT+CIMI */
    StatusFieldOwnNumber = 5,    /* AT+CNUM: the first number listed */
    StatusFieldSignal = 6,       /* AT+CSQ: rssi, signalDbm; 99 (not known) leaves it unknown */
    StatusFieldBitErrorRate = 7, /* AT+CSQ: ber 0 to 7; 99 leaves it unknown */
    StatusFieldRegistration = 8, /* AT+CREG? */
    StatusFieldOperator = 9,     /* AT+COPS?: operatorName with operatorFormat */
    StatusFieldBattery = 10      /* AT+CBC: batteryLevel with batteryCharging */
};

/* +CREG <stat> (TS 27.007), as registration holds it. */
enum Registration {
    RegistrationNone = 0,      /* not registered, not searching */
    RegistrationHome = 1,      /* registered, home network */
    RegistrationSearching = 2, /* not registered, searching */
    RegistrationDenied = 3,    /* registration denied */
    RegistrationUnknown = 4,   /* the phone does not know */
    RegistrationRoaming = 5    /* registered, roaming */
};

typedef struct PhoneStatus { /* 352 bytes, offsets fixed */
    uint32_t size;           /*   0: bytes of the record, see above */
    uint32_t known;          /*   4: bit n set: PhoneStatusField n was answered */
    char manufacturer[48];   /*   8 */
    char model[48];          /*  56 */
    char revision[64];       /* 104 */
    char imei[24];           /* 168 */
    char imsi[24];           /* 192 */
    char ownNumber[32];      /* 216 */
    char operatorName[64];   /* 248 */
    int32_t operatorFormat;  /* 312: 0 long name, 1 short name, 2 numeric code (MCC MNC) */
    int32_t rssi;            /* 316: 0 to 31 */
    int32_t signalDbm;       /* 320: -113 + 2 x rssi (-113 means -113 or less, -51 or more) */
    int32_t bitErrorRate;    /* 324: 0 to 7 (RXQUAL, TS 45.008) */
    int32_t registration;    /* 328: a Registration */
    int32_t batteryLevel;    /* 332: percent, 0 to 100 */
    int32_t batteryCharging; /* 336: +CBC <bcs>: 0 on battery, 1 charging or on mains, ... */
    uint8_t reserved[12];    /* 340: zero */
} PhoneStatus;

TARVO_EXPORT CellHandle InitializeCell(const char *portName, const char *trafficLogPath,
                                       CellCallback callback, void *userData);
TARVO_EXPORT void InvalidateCell(CellHandle cell);
TARVO_EXPORT int32_t CellDial(CellHandle cell, const char *number);
TARVO_EXPORT int32_t CellDtmf(CellHandle cell, int32_t tone, int32_t duration);
TARVO_EXPORT int32_t CellHup(CellHandle cell);
TARVO_EXPORT int32_t CellMute(CellHandle cell, int32_t mute);
TARVO_EXPORT int32_t CellSpVolume(CellHandle cell, uint32_t level);
/* reference: the phone's "+CMGS:" number, or 0 when the answer has none it can read. A null
 * number or text is refused (0, nothing sent); an empty text is a message without text. */
TARVO_EXPORT int32_t CellMessage(CellHandle cell, const char *number, int32_t report,
                                 int32_t validity, const char *text, int32_t *reference);
/* Selects the storage and reads its counts; a refusal still gives 1, with counts 0. No answer
 * (a time-out, a lost line) gives 0. */
TARVO_EXPORT int32_t CellSmsMemory(CellHandle cell, int32_t storage, StorageInfo *info);
/* 1 only when the phone answered with a "+CMGR:" line and a PDU line after it. An empty
 * location, which most phones refuse with "+CMS ERROR: 321" and some answer with the header
 * and OK alone, gives 0 as soon as the answer is in, and the record is left untouched whenever
 * the result is 0. */
TARVO_EXPORT int32_t CellReadSms(CellHandle cell, int32_t storage, int32_t index,
                                 SmsRecord *record);
TARVO_EXPORT int32_t CellDeleteSms(CellHandle cell, int32_t storage, int32_t index);
/* Asks the phone the commands named in PhoneStatusField (each with a read time-out of 2 s) and
 * fills the record. 1 when the record was filled, even with every field unknown; 0 when status
 * is null, its size is below 8, or a dial waits for its result (nothing is sent then). */
TARVO_EXPORT int32_t CellPhoneStatus(CellHandle cell, PhoneStatus *status);
/* Sends one AT command of the caller's as it stands (the driver adds the "\r") and puts its
 * whole answer, as the phone sent it, final line included, into answer (at most answerSize - 1
 * bytes, zero-terminated; may be null with answerSize 0). timeoutMs is the longest the phone may
 * stay silent before each byte of its answer, 1 to CellCommandTimeoutMax ms (0 means 2000; other
 * values are taken as the nearer bound); the whole answer takes at most twice that. 1 when the
 * answer ends in OK; 0 for a refusal ("ERROR", "+CME ERROR: <err>", "+CMS ERROR: <err>"), for a
 * time-out (the answer then has no final line), for a command cancelled by CellCancelCommand,
 * and for a command refused before anything is written: one that does not start with "AT"
 * (either case), holds a control character (a carriage return or line feed would add a command
 * of its own), is longer than CellCommandMax characters, or comes while a dial waits for its
 * result. Announcements inside the answer reach the monitor as for every command.
 * - What a short time-out costs: a command that is still being worked on when its time-out
 *   passes (a network scan, AT+COPS=?, takes 30 s to 3 minutes; a registration or a USSD
 *   request tens of seconds) leaves its answer owed. When the phone sends it, it is passed over;
 *   until then the next commands, of this caller or of the driver, first wait for it with the
 *   check (see "Answers in step") and fail when it does not come in time, so the phone is of no
 *   use until it is in step again. Give a slow command the time the phone takes for it, and
 *   cancel it (CellCancelCommand) rather than cut it short.
 * - While the command runs it holds the line: the context's other exports and the monitor's
 *   reads of announced messages wait for it (announcements inside its answer are kept and
 *   handled once it returns). */
#define CellCommandMax 255
#define CellCommandTimeoutMax 600000 /* 10 minutes: the slowest network operation, and room */
TARVO_EXPORT int32_t CellCommand(CellHandle cell, const char *command, char *answer,
                                 uint32_t answerSize, int32_t timeoutMs);
/* Ends a CellCommand of this context that runs on another thread, at once: it returns 0 as
 * after a time-out, with what had come of its answer, which stays owed (see CellCommand); one
 * that has not written its command yet (it waits for the line, or for answers owed before it)
 * writes nothing. Every CellCommand of the context that runs when the cancel comes ends so, and
 * so does one that begins before they have all returned. 1 when a CellCommand was running and
 * was told to stop; 0 when none was (then nothing changes: no later command and no other
 * operation is cut short) or for a handle that is not live. It waits for nothing and may be
 * called from any thread, a callback too. */
TARVO_EXPORT int32_t CellCancelCommand(CellHandle cell);

/* Sends a text of up to CellLongPartsMax parts: one that fits one message goes as CellMessage
 * sends it; a longer one as concatenated parts (153 characters of the default alphabet or 67 of
 * any other a part, 8-bit reference, a new one for every message), each with its own
 * "AT+CMGS", each asking for a delivery report when report is 1. references (may be null) has
 * room for CellLongPartsMax numbers and gets the phone's "+CMGS:" number of each part sent, 0
 * for the rest; sent (may be null) gets how many parts went. 1 when every part went; 0 for a
 * text longer than 8 parts (nothing is sent), while a call is tracked, or when the phone
 * refuses a part or does not answer it: the parts before it went (sent says how many), none
 * after it. A null number or text is refused, as by CellMessage. */
TARVO_EXPORT int32_t CellLongMessage(CellHandle cell, const char *number, int32_t report,
                                     int32_t validity, const char *text, int32_t *references,
                                     int32_t *sent);
/* join 1: the parts of long messages announced from now on are joined and reported as one
 * EventLongSms; 0 (as a context starts): each part is reported alone as EventSms. Switching the
 * joining off reports the sets held, as they are, on the caller's thread before it returns (a
 * host that is about to close has them that way). 1; 0 only for a handle that is not live. */
TARVO_EXPORT int32_t CellJoinMessages(CellHandle cell, int32_t join);
/* CellReadSms, and part (may be null) gets the message's concatenation header: its reference,
 * the parts of its set and its number there, all 0 for a message that is no part. */
TARVO_EXPORT int32_t CellReadSmsPart(CellHandle cell, int32_t storage, int32_t index,
                                     SmsRecord *record, SmsPartInfo *part);

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
#define TARVO_STATIC_ASSERT static_assert
#else
#define TARVO_STATIC_ASSERT _Static_assert
#endif
TARVO_STATIC_ASSERT(sizeof(SmsRecord) == 196, "SmsRecord is 196 bytes");
TARVO_STATIC_ASSERT(offsetof(SmsRecord, text) == 21, "SmsRecord.text at 21");
TARVO_STATIC_ASSERT(offsetof(SmsRecord, filler) == 182, "SmsRecord.filler at 182");
TARVO_STATIC_ASSERT(offsetof(SmsRecord, type) == 184, "SmsRecord.type at 184");
TARVO_STATIC_ASSERT(offsetof(SmsRecord, messageRef) == 188, "SmsRecord.messageRef at 188");
TARVO_STATIC_ASSERT(offsetof(SmsRecord, status) == 192, "SmsRecord.status at 192");
TARVO_STATIC_ASSERT(sizeof(StorageInfo) == 12, "StorageInfo is 12 bytes");
TARVO_STATIC_ASSERT(sizeof(PhoneStatus) == 352, "PhoneStatus is 352 bytes");
TARVO_STATIC_ASSERT(offsetof(PhoneStatus, manufacturer) == 8, "manufacturer at 8");
TARVO_STATIC_ASSERT(offsetof(PhoneStatus, operatorName) == 248, "operatorName at 248");
TARVO_STATIC_ASSERT(offsetof(PhoneStatus, operatorFormat) == 312, "operatorFormat at 312");
TARVO_STATIC_ASSERT(offsetof(PhoneStatus, batteryCharging) == 336, "batteryCharging at 336");
TARVO_STATIC_ASSERT(offsetof(StorageInfo, used) == 4, "StorageInfo.used at 4");
TARVO_STATIC_ASSERT(offsetof(StorageInfo, total) == 8, "StorageInfo.total at 8");
TARVO_STATIC_ASSERT(sizeof(SmsLocation) == 8, "SmsLocation is 8 bytes");
TARVO_STATIC_ASSERT(offsetof(SmsLocation, index) == 4, "SmsLocation.index at 4");
TARVO_STATIC_ASSERT(sizeof(LongSmsRecord) == 1388, "LongSmsRecord is 1388 bytes");
TARVO_STATIC_ASSERT(offsetof(LongSmsRecord, text) == 21, "LongSmsRecord.text at 21");
TARVO_STATIC_ASSERT(offsetof(LongSmsRecord, filler) == 1302, "LongSmsRecord.filler at 1302");
TARVO_STATIC_ASSERT(offsetof(LongSmsRecord, type) == 1304, "LongSmsRecord.type at 1304");
TARVO_STATIC_ASSERT(offsetof(LongSmsRecord, reference) == 1308, "LongSmsRecord.reference at 1308");
TARVO_STATIC_ASSERT(offsetof(LongSmsRecord, parts) == 1312, "LongSmsRecord.parts at 1312");
TARVO_STATIC_ASSERT(offsetof(LongSmsRecord, received) == 1316, "LongSmsRecord.received at 1316");
TARVO_STATIC_ASSERT(offsetof(LongSmsRecord, complete) == 1320, "LongSmsRecord.complete at 1320");
TARVO_STATIC_ASSERT(offsetof(LongSmsRecord, locations) == 1324, "LongSmsRecord.locations at 1324");
TARVO_STATIC_ASSERT(sizeof(SmsPartInfo) == 12, "SmsPartInfo is 12 bytes");
TARVO_STATIC_ASSERT(offsetof(SmsPartInfo, parts) == 4, "SmsPartInfo.parts at 4");
TARVO_STATIC_ASSERT(offsetof(SmsPartInfo, part) == 8, "SmsPartInfo.part at 8");
#undef TARVO_STATIC_ASSERT

#endif /* TARVO_TARVO_H */

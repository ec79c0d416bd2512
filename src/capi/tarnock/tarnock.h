/*
 * Tarnock's C interface: flash a serial-connected device with a flash file, follow the run
 * through events, cancel it, list the machine's serial ports and describe a flash file without
 * a device. It is the run tarnock-cli makes, with the same events as its JSON lines.
 *
 * Conventions of every call:
 * - Texts given and returned are UTF-8, NUL-terminated.
 * - What a call returns a pointer to belongs to the library unless the call says otherwise,
 *   and stays valid as long as the call says.
 * - Handles are opaque. A NULL handle, one never made by the library or one already freed is
 *   a usage error (TARNOCK_USAGE_ERROR, or NULL / 0 where the call returns those), never a
 *   crash; tarnock_last_error then says what was wrong.
 * - Codes are tarnock-cli's exit statuses: 0 success; a run's result code (1, 100-113,
 *   200-211); TARNOCK_USAGE_ERROR; TARNOCK_CONVERSION_ERROR; TARNOCK_INTERRUPTED; and the
 *   library's own TARNOCK_NO_PORT_LIST and TARNOCK_FAILED. tarnock_code_name and
 *   tarnock_code_text name and tell every one.
 * - Every call may be made from any thread. Handles of their own may run at the same time on
 *   several threads, one run per handle (the console flashes several ports at once this way).
 *   Run, cancel, outcome and free on one handle from several threads are safe: a call on a
 *   handle another thread freed is a usage error.
 * - No call lets an exception or a failed allocation out: it returns TARNOCK_FAILED (NULL or 0
 *   where the call returns those) with tarnock_last_error saying what failed.
 *
 * Structures the library hands out may gain fields at their ends in later versions of this
 * interface (same soname); a program only reads them and never makes one itself.
 */
#ifndef TARNOCK_TARNOCK_H
#define TARNOCK_TARNOCK_H

#include <stddef.h>

#if defined(_WIN32)
#if defined(TARNOCK_BUILDING_LIBRARY)
#define TARNOCK_API __declspec(dllexport)
#else
#define TARNOCK_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define TARNOCK_API __attribute__((visibility("default")))
#else
#define TARNOCK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The codes besides a run's result codes. */
#define TARNOCK_OK 0
#define TARNOCK_USAGE_ERROR 2 /* a bad argument or handle; tarnock_last_error says which */
#define TARNOCK_CONVERSION_ERROR                                                               \
  3                             /* a text of the flash file or of a device reply was no number \
                                 */
#define TARNOCK_INTERRUPTED 130 /* the run was cancelled; the port was released first */
#define TARNOCK_NO_PORT_LIST 7  /* the system's list of serial ports cannot be read */
#define TARNOCK_FAILED 8        /* the library failed inside (memory ran out); see last_error */

/*
 * The name of `code` as this header spells it, without a run: "TARNOCK_OK",
 * "TARNOCK_FILE_NOT_APPROVED" (211), "TARNOCK_SERIAL_CANNOT_OPEN" (100), "TARNOCK_USAGE_ERROR";
 * NULL for a number that is no code. Static.
 */
TARNOCK_API const char* tarnock_code_name(int code);

/*
 * What `code` means, in English, as tarnock_outcome's code_text says it: "the flash was
 * successful", "Tarnock (00211): This flashfile is not approved by its maker.\nPlease contact
 * your dealer!"; NULL for a number that is no code. Static.
 */
TARNOCK_API const char* tarnock_code_text(int code);

/* The library's version, as tarnock-cli --version gives it ("1.0.4.6"). Never NULL; static. */
TARNOCK_API const char* tarnock_version(void);

/*
 * Why the last call on the calling thread that failed with a usage error failed, in English;
 * "" when none has. Valid until the thread's next call into the library.
 */
TARNOCK_API const char* tarnock_last_error(void);

/* The fields of the loader's version reply that the device check reads, as the device sent
 * them. */
typedef struct tarnock_device {
  const char* loader;
  const char* product;
  const char* variant;
  const char* software;
} tarnock_device;

/* How a flash ended. */
typedef struct tarnock_outcome {
  int code;                /* the exit status of its last attempt (0 success) */
  const char* code_text;   /* what the code means, as the help of tarnock-cli lists it */
  const char* const* text; /* the closing message's lines */
  size_t text_count;
  const char* const* detail; /* its detail lines */
  size_t detail_count;
  const char* lost_port;        /* the port (its device path) found gone on the way; "" none */
  int enable_mode;              /* the enable mode whose loader answered; 0 none */
  const tarnock_device* device; /* what the loader's version reply said; NULL none */
  int attempts;                 /* how many attempts ran, from 1 */
  const char* port;             /* the port the flash ran on */
} tarnock_outcome;

/* What an event is: one a JSON line of tarnock-cli --json carries, and the end. */
typedef enum tarnock_event_kind {
  TARNOCK_EVENT_SIGNED = 1, /* text: the signer's key id; comment: the trusted comment */
  TARNOCK_EVENT_PROJECT,    /* text: the flash file's project */
  TARNOCK_EVENT_DEVICE,     /* device: the loader's version reply */
  TARNOCK_EVENT_STATUS,     /* text: the status line; gauge, percent, left_s */
  TARNOCK_EVENT_PROGRESS,   /* gauge, percent, left_s */
  TARNOCK_EVENT_MESSAGE,    /* error; lines and detail: the closing message or a note */
  TARNOCK_EVENT_ATTEMPT,    /* attempt of attempts starts after pause_s seconds */
  TARNOCK_EVENT_FINISHED,   /* outcome: the flash has ended; always the last event */
  TARNOCK_EVENT_FOLLOWED    /* text: the port the next attempt opens, where the device came back;
                               comment: its USB serial number, or its USB path without one;
                               by: which of the two */
} tarnock_event_kind;

/* One event. Only the fields its kind names are set; the others are 0 or NULL. */
typedef struct tarnock_event {
  tarnock_event_kind kind;
  long long ms; /* milliseconds since the flash started */
  const char* text;
  const char* comment;
  int gauge;   /* 0-1000 */
  int percent; /* 0-100 */
  int left_s;  /* seconds the run has left; -1 while unknown */
  int error;   /* a message: 1 a failure, 0 information */
  const char* const* lines;
  size_t line_count;
  const char* const* detail;
  size_t detail_count;
  int attempt;
  int attempts;
  int pause_s;
  const tarnock_device* device;
  const tarnock_outcome* outcome;
  const char* by; /* FOLLOWED: "usb_serial" or "usb_path", what `comment` is */
} tarnock_event;

/*
 * Called with each event of a flash, on the thread that called tarnock_flash_run, while the
 * run waits for it: `event` and everything it points to are valid only during the call.
 * `user` is what tarnock_flash_set_callback was given. The callback may call
 * tarnock_flash_cancel; it must not run or free the handle whose event it is.
 */
typedef void (*tarnock_event_fn)(const tarnock_event* event, void* user);

/* One flash of a port: what to flash and how, run with tarnock_flash_run. */
typedef struct tarnock_flash tarnock_flash;

/*
 * A flash of `port` (a name such as "ttyUSB0", "COM3", or a path); NULL or "" takes the first
 * port the machine lists, as the window does. It flashes FLASH.DAT of the current folder until
 * tarnock_flash_set_file or tarnock_flash_set_file_bytes says otherwise, trusting the keys of
 * the trusted-key folders (those tarnock-cli --help lists). Free it with tarnock_flash_free.
 * NULL only when memory runs out.
 */
TARNOCK_API tarnock_flash* tarnock_flash_new(const char* port);

/*
 * Line `index` (from 0) of what the trusted-key folders held that tarnock_flash_new passed
 * over, as tarnock-cli says it: a key file others can write to, that cannot be read or holds
 * no key, or a folder others can write to or that cannot be looked into. While one names a key
 * file (or a folder that cannot be looked into), the handle's runs refuse with 211 every file
 * that no trusted key verifies, and their closing message's detail says how to mend it. NULL
 * past the last line or for a bad handle; the text lives as long as the handle.
 */
TARNOCK_API const char* tarnock_flash_passed_over(const tarnock_flash* flash, size_t index);

/*
 * The flash file to read, once per attempt, with its signature from `path` + ".minisig".
 * 0; TARNOCK_USAGE_ERROR for a bad handle, a NULL or empty `path`, or a handle that runs.
 */
TARNOCK_API int tarnock_flash_set_file(tarnock_flash* flash, const char* path);

/*
 * The flash file's `size` bytes, copied now; `signature`: the text of its minisign signature
 * file, copied now, NULL when it has none; `name`: what messages call the file (its signature
 * file is `name` + ".minisig"), NULL for "FLASH.DAT". 0; TARNOCK_USAGE_ERROR for a bad handle,
 * NULL `bytes` with a `size`, or a handle that runs.
 */
TARNOCK_API int tarnock_flash_set_file_bytes(tarnock_flash* flash, const void* bytes, size_t size,
                                             const char* signature, const char* name);

/*
 * Trusts the minisign public key in the file `key_file` besides the folders' keys (as
 * --trusted-key does). The key is read now. 0; TARNOCK_USAGE_ERROR for a bad handle, a NULL
 * path, a file that cannot be read or holds no key (tarnock_last_error says why), or a handle
 * that runs.
 */
TARNOCK_API int tarnock_flash_add_trusted_key(tarnock_flash* flash, const char* key_file);

/*
 * With `require` non-zero, a file not signed by a trusted key is refused even when no key is
 * trusted here (--require-signature). 0; TARNOCK_USAGE_ERROR for a bad handle or one that runs.
 */
TARNOCK_API int tarnock_flash_require_signature(tarnock_flash* flash, int require);

/*
 * After a failure of the line (programming, activation, the loader's version or feature
 * query, the port lost) the run starts again from the beginning, up to `retries` more times,
 * 2 s before the second attempt and twice as long before each further one (--retries).
 * 0; TARNOCK_USAGE_ERROR for a bad handle, one that runs, or `retries` outside 0-10.
 */
TARNOCK_API int tarnock_flash_set_retries(tarnock_flash* flash, int retries);

/*
 * Events go to `callback` with `user` (see tarnock_event_fn); NULL: none. 0;
 * TARNOCK_USAGE_ERROR for a bad handle or one that runs.
 */
TARNOCK_API int tarnock_flash_set_callback(tarnock_flash* flash, tarnock_event_fn callback,
                                           void* user);

/*
 * Flashes, blocking until the flash ends; its events go to the callback on this thread, the
 * last being TARNOCK_EVENT_FINISHED. Returns the exit status (0 success; a result code;
 * TARNOCK_CONVERSION_ERROR; TARNOCK_INTERRUPTED when cancelled, the port released first), or
 * TARNOCK_USAGE_ERROR, without an event, for a bad handle or one that runs already.
 */
TARNOCK_API int tarnock_flash_run(tarnock_flash* flash);

/*
 * Cancels the handle's flash: a run under way stops at its next wait (within a fraction of a
 * second), releases its port and ends with TARNOCK_INTERRUPTED; a run started later ends so at
 * once. From any thread, also from the callback. 0; TARNOCK_USAGE_ERROR for a bad handle.
 */
TARNOCK_API int tarnock_flash_cancel(tarnock_flash* flash);

/*
 * How the handle's last run ended; NULL before its first run ends, or for a bad handle. Valid
 * until the handle runs again or is freed.
 */
TARNOCK_API const tarnock_outcome* tarnock_flash_outcome(const tarnock_flash* flash);

/*
 * Frees the handle and what it handed out. 0; TARNOCK_USAGE_ERROR for a bad handle or one
 * that runs (cancel it and free it once tarnock_flash_run returned).
 */
TARNOCK_API int tarnock_flash_free(tarnock_flash* flash);

/* One serial port of the machine. */
typedef struct tarnock_port {
  const char* name;          /* what tarnock_flash_new takes: "ttyUSB0", "COM3" */
  const char* kind;          /* "usb", "built-in", "pci", "serial", "bluetooth", "simulator",
                                "unknown" */
  const char* description;   /* what it is, for a person choosing: "FTDI FT232R USB UART, USB
                                0403:6001, serial A9A5ZL3Q, driver ftdi_sio"; may be "" */
  const char* by_id;         /* a link that survives a replug; "" none */
  const char* usb_id;        /* vendor:product in hex: "0403:6001"; "" none */
  const char* serial_number; /* the USB device's serial number; "" none */
  const char* identity;      /* names with the same identity open the same device; "" none */
  unsigned latency_timer_ms; /* the USB adapter's latency timer; 0 unknown */
} tarnock_port;

typedef struct tarnock_port_list tarnock_port_list;

/*
 * The machine's serial ports, sorted by name as tarnock-cli --list-ports lists them, into
 * `*list` (free it with tarnock_port_list_free). 0; TARNOCK_NO_PORT_LIST when the system's
 * list cannot be read (`*list` := NULL); TARNOCK_USAGE_ERROR for a NULL `list`.
 */
TARNOCK_API int tarnock_ports(tarnock_port_list** list);

/* The number of ports of `list`; 0 for a bad handle. */
TARNOCK_API size_t tarnock_port_list_count(const tarnock_port_list* list);

/* Port `index` of `list`, valid until the list is freed; NULL for a bad handle or an index
 * out of range. */
TARNOCK_API const tarnock_port* tarnock_port_list_get(const tarnock_port_list* list, size_t index);

/* Frees `list`. 0; TARNOCK_USAGE_ERROR for a bad handle. */
TARNOCK_API int tarnock_port_list_free(tarnock_port_list* list);

/*
 * Describes the flash file `path` as a run takes it, touching no port (tarnock-cli
 * --check-file): `*json` := the JSON object --check-file --json prints (its "status", its
 * signature, project, enable modes with the expected run times, areas, external flash, and
 * "problems": why a run would refuse it; only "file", "status" and "error" when it cannot be
 * loaded), to be freed with tarnock_free. The keys trusted are the folders' and the
 * `key_count` files `key_files`; `require_signature` as tarnock_flash_require_signature.
 * Returns the code a run would end its load with (0, 200-202, 211) or TARNOCK_CONVERSION_ERROR;
 * TARNOCK_USAGE_ERROR with `*json` := NULL for a NULL `path` or `json`, NULL `key_files` with
 * a `key_count`, or a key file that cannot be taken.
 */
TARNOCK_API int tarnock_check_file(const char* path, const char* const* key_files, size_t key_count,
                                   int require_signature, char** json);

/* Frees a text the library handed over to the caller. NULL is ignored. */
TARNOCK_API void tarnock_free(void* text);

#ifdef __cplusplus
}
#endif

#endif /* TARNOCK_TARNOCK_H */

// What capi_check (capi_check.c) prints against the simulator and for bad arguments, alike on
// Linux and, with tarnock.dll, under Wine.
#pragma once

#include <string>

namespace tarnock::test {

// A flash of FlashFile::Sample() that succeeded.
inline const std::string kCapiFlashed =
    "code 0\n"
    "outcome 0: the flash was successful\n"
    "text: Flash was successful\n"
    "enable mode 05, device 1234, lost port \"\", attempts 1\n"
    "events: status some, progress some, project 1, device 1, message 1, finished 1\n";

// A run cancelled by the second thread, then a flash of the same port again.
inline const std::string kCapiCancelled =
    "code 130\noutcome 130: interrupted (Ctrl-C); the port was released first\n";
inline const std::string kCapiAgain = "again: code 0\n";

// `capi_check errors`: every bad argument or handle with its code and reason, then how many
// codes have a name and a text, and some of them.
inline std::string CapiErrors() {
  const char* bad = "not a flash handle of this library (NULL, freed or never made)";
  return std::string("run(NULL) -> 2: ") + bad + "\n" + "run(bogus) -> 2: " + bad + "\n" +
         "run(freed) -> 2: " + bad + "\n" + "cancel(NULL) -> 2: " + bad + "\n" +
         "free(freed) -> 2: " + bad + "\n" + "outcome(bogus) -> 0: " + bad + "\n" +
         "set_file(NULL path) -> 2: no flash file path given\n"
         "set_file_bytes(NULL, 5) -> 2: no flash file bytes given for a size above 0\n"
         "set_retries(11) -> 2: retries 11 outside 0-10\n"
         "set_retries(-1) -> 2: retries -1 outside 0-10\n"
         "add_trusted_key(missing) -> 2: cannot take the trusted key missing.pub: No such "
         "file or directory\n"
         "ports(NULL) -> 2: no place given for the port list\n"
         "port_list_count(bogus) -> 0: not a port list of this library (NULL, freed or "
         "never made)\n"
         "check_file(NULL) -> 2: no flash file path or no place for its description\n"
         "json NULL\n"
         "check_file(keys NULL, 1) -> 2: no key files given for a count above 0\n"
         "run(no such port) -> 200\n"
         "outcome: Tarnock (00200): Error while open file: flash.dat\n"
         "free(handle) -> 0\n"
         "codes named 36, told 36\n"
         "0 TARNOCK_OK: the flash was successful\n"
         "1 TARNOCK_FLASH_FAILED: Tarnock (00001): Error while flashprocess\nPlease try again!\n"
         "3 TARNOCK_CONVERSION_ERROR: a text of the flash file or of a device reply was no "
         "number\n"
         "113 TARNOCK_SERIAL_LINE_NOT_SET: Tarnock (00113): Serial subsystem: TSyncSer32 "
         "(#0113): SetCommState fehlgeschlagen.\n"
         "130 TARNOCK_INTERRUPTED: interrupted (Ctrl-C); the port was released first\n"
         "200 TARNOCK_CANNOT_OPEN_FILE: Tarnock (00200): Error while open file: flash.dat\n"
         "211 TARNOCK_FILE_NOT_APPROVED: Tarnock (00211): This flashfile is not approved by its "
         "maker.\nPlease contact your dealer!\n"
         "7 TARNOCK_NO_PORT_LIST: the system's list of serial ports cannot be read\n"
         "8 TARNOCK_FAILED: the library failed inside (memory ran out)\n"
         "99 NULL\n";
}

}  // namespace tarnock::test

// The enable modes: the ways a run brings a device's flashloader up. Each mode is one row of
// the activation's table (its steps with it); this is what the rest of the program reads of a
// row: the run estimate, the console tool's file check and the device simulator.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tarnock {

// What stands in front of the loader when the host starts. A loader start takes effect at
// once; from then on every byte goes to the loader, until a reset (05) hands the line back to
// the way in.
enum class EntryWay {
  Direct,     // the loader runs from the start, and again right after a reset
  BtAdapter,  // FF 56 version line, FF 44 / FF 46 debug mode, FF 39 or FF 4C start the loader
  // FF F3 00 is both the version query and the loader enable, and the adapter cannot tell
  // them apart: it answers its version line FF F0 ... 0D 0A and starts the loader.
  BtOptoAdapter,
  Corvane,  // 01 00 FF 00 FE 01 04 starts the loader; factory reset answers 01 00 11 06 00 04
  Vantor,   // 01 01 FF 02 starts the loader (whose line a Vantor sets with rtscts)
};

struct EnableModeLine {
  uint16_t number;   // as the flash file lists it, 1-9
  const char* name;  // the way in, as people call it: "direct", "BT adapter", ...
  EntryWay way;
  int32_t baud;
  bool rtsCts;  // RTS/CTS flow control switched on after the port is opened
};

// Every mode, by number.
std::span<const EnableModeLine> EnableModeLines();
// Mode `number`; nullptr for a number no mode has.
const EnableModeLine* FindEnableMode(uint16_t number);

// Takes the first two characters off `list` (blanks already removed, as the run reads the
// file's list) and returns the number they spell in hexadecimal. Raises the conversion error
// for a pair that is no number, an empty list included.
uint16_t TakeEnableMode(std::string& list);

// `text` without its blanks.
std::string RemoveBlanks(const std::string& text);

}  // namespace tarnock

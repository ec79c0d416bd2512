// The command set: one frame per command, each sent through one exchange. Frames carry no
// length, checksum or escaping; numbers are big-endian.
#include <string_view>

#include "fBin/fBin.h"
#include "link/device_link.h"

using namespace std::string_view_literals;

namespace tarnock {
namespace {

constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';
constexpr size_t kFixedFrameBytes = 21;  // STX, opcode, 18 bytes of body, ETX
constexpr size_t kPagePadding = 16;      // zero bytes after a page address

// Loader opcodes.
enum : char {
  kGetVersion = 0x01,
  kErasePage = 0x02,
  kWriteBytes = 0x03,
  kResetDevice = 0x05,
  kAssembleTable = 0x07,
  kCopyTable = 0x08,
  kGetFeatures = 0x0F,
  kWriteBigBlock = 0x10,
  kStorWrite = 0x11,
  kStorBigBlockWrite = 0x12,
  kStorErasePage = 0x13,
  kWriteSuperBigBlock = 0x15,
};

// Kept as std::string because COMM_PerformCommand takes its markers by string reference.
const std::string kLoaderStart = "\x02";
const std::string kLoaderEnd = "\x03";

// 02, opcode, 18 zero bytes, 03: the frames that carry no data.
std::string FixedFrame(char opcode) {
  // Starting from all zeros leaves only three bytes to set; kGetVersion gives 02 01, 18 zeros, 03.
  std::string frame(kFixedFrameBytes, '\0');
  frame[0] = kStx;
  frame[1] = opcode;
  frame.back() = kEtx;
  return frame;
}

// 02, opcode, the encoded address or offset, the body, 03.
std::string BodyFrame(char opcode, const std::string& address, std::string_view body) {
  std::string frame;
  // The 3 counts STX, opcode and ETX, the bytes added around address and body.
  frame.reserve(3 + address.size() + body.size());
  frame += kStx;
  frame += opcode;
  frame += address;
  frame += body;
  frame += kEtx;
  return frame;
}

// With a two-byte address the padding brings a page frame to 1 + 1 + 2 + 16 + 1 = 21 bytes, the
// size of a fixed frame.
std::string PagePadding() { return std::string(kPagePadding, '\0'); }

// Adapter frames, sent as they stand.
constexpr std::string_view kBTAdapterGetVersion = "\xFF\x56"sv;
constexpr std::string_view kBTAdapterDebugModeEnable = "\xFF\x44"sv;
constexpr std::string_view kBTAdapterDebugModeDisable = "\xFF\x46"sv;
constexpr std::string_view kBTAdapterFlashloaderEnable = "\xFF\x39"sv;
constexpr std::string_view kBTAdapterFlashloaderEnable8047 = "\xFF\x4C"sv;
// The sv suffix keeps the length of the literal, zero bytes included. Taken as a plain C string,
// this 7-byte frame would end after its first byte.
constexpr std::string_view kCorvaneFlashloaderEnable = "\x01\x00\xFF\x00\xFE\x01\x04"sv;
constexpr std::string_view kCorvaneFactoryReset =
    "\x01\x00\x11\x06\xFF\x00\xFF\x00\xFF\x00\x10\xE6\x04"sv;
constexpr std::string_view kBTOptoAdapter = "\xFF\xF3\x00"sv;  // version query and loader start
constexpr std::string_view kVantorFlashloaderEnable = "\x01\x01\xFF\x02"sv;

}  // namespace

// Result 0 means that a 02 with a 03 after it arrived within the time-out; the bytes between them
// are not looked at here, though RxBuffer still holds them until the next exchange.
uint16_t DeviceLink::SendLoaderFrame(const std::string& frame) {
  std::string reply;
  return COMM_PerformCommand(frame, reply, kLoaderStart, kLoaderEnd, false);
}

uint16_t DeviceLink::SendQuery(std::string_view frame, std::string_view start, std::string_view end,
                               std::string& reply) {
  // COMM_PerformCommand leaves its Reply untouched on failure, so a fresh string is what clears
  // the caller's earlier content. If RunCancelled is thrown, the copy below is not reached and
  // `reply` keeps its old value.
  std::string received;
  const uint16_t code = COMM_PerformCommand(std::string(frame), received, std::string(start),
                                            std::string(end), false);
  reply = received;  // empty unless the exchange succeeded
  return code;
}

uint16_t DeviceLink::SendNoReply(std::string_view frame, std::string& reply) {
  std::string received;
  // The empty markers go unused because the last argument skips polling. With false there, no
  // reply could ever count as complete and the call would end with 2 after kReplyTimeoutMs. Result
  // 0 therefore says only that the frame was written.
  const uint16_t code = COMM_PerformCommand(std::string(frame), received, "", "", true);
  reply = received;  // always empty: nothing is read
  return code;
}

uint16_t DeviceLink::COMM_FL_GetVersion(std::string& reply) {
  // The start marker includes the opcode, so a stray 02 alone does not begin the reply. Both
  // marker bytes stay in `reply`, and what the loader reports starts at index 2.
  return SendQuery(FixedFrame(kGetVersion), "\x02\x01"sv, "\x03"sv, reply);
}

uint16_t DeviceLink::COMM_FL_GetFeatures(std::string& reply) {
  return SendQuery(FixedFrame(kGetFeatures), "\x02\x0F"sv, "\x03"sv, reply);
}

uint16_t DeviceLink::COMM_FL_ResetDevice() { return SendLoaderFrame(FixedFrame(kResetDevice)); }

uint16_t DeviceLink::COMM_FL_ErasePage(uint16_t address) {
  // For address 0x1234 the frame is 02 02 12 34, 16 zeros, 03.
  return SendLoaderFrame(BodyFrame(kErasePage, WordToBin(address), PagePadding()));
}

uint16_t DeviceLink::COMM_FL_CopyIntTableToCodemem(uint16_t address) {
  return SendLoaderFrame(BodyFrame(kCopyTable, WordToBin(address), PagePadding()));
}

uint16_t DeviceLink::COMM_FL_WriteBytesAtAdress(uint16_t address, const std::string& data) {
  // The frame is 5 bytes longer than `data`: 16 data bytes make 21. The frame does not state the
  // size, so the caller must pass what the loader expects for this opcode.
  return SendLoaderFrame(BodyFrame(kWriteBytes, WordToBin(address), data));
}

uint16_t DeviceLink::COMM_FL_AssembleInterruptTable(uint16_t offset, const std::string& data) {
  return SendLoaderFrame(BodyFrame(kAssembleTable, WordToBin(offset), data));
}

uint16_t DeviceLink::COMM_FL_WriteBigBlockBytesAtAdress(uint16_t address, const std::string& data) {
  // Same layout as a plain write; only the opcode tells the loader that a larger block follows.
  return SendLoaderFrame(BodyFrame(kWriteBigBlock, WordToBin(address), data));
}

uint16_t DeviceLink::COMM_FL_WriteSuperBigBlockBytesAtAdress(uint16_t address,
                                                             const std::string& data) {
  return SendLoaderFrame(BodyFrame(kWriteSuperBigBlock, WordToBin(address), data));
}

uint16_t DeviceLink::COMM_FL_FlashWriteAtAdress(uint32_t address, const std::string& data) {
  // External flash addresses take four bytes instead of two, so the frame is 7 bytes longer than
  // `data`.
  return SendLoaderFrame(BodyFrame(kStorWrite, DWordToBin(address), data));
}

uint16_t DeviceLink::COMM_FL_FlashBigBlockWriteAtAdress(uint32_t address, const std::string& data) {
  return SendLoaderFrame(BodyFrame(kStorBigBlockWrite, DWordToBin(address), data));
}

uint16_t DeviceLink::COMM_FL_FlashErasePage(uint32_t address) {
  // The one loader frame without padding: 7 bytes.
  return SendLoaderFrame(BodyFrame(kStorErasePage, DWordToBin(address), ""));
}

uint16_t DeviceLink::COMM_BTAdapter_GetVersion(std::string& reply) {
  // This reply is text: it is kept from "Firm" up to at least the first line end. A line end left
  // over ahead of "Firm" is trimmed away before the search is repeated.
  return SendQuery(kBTAdapterGetVersion, "Firm"sv, "\r\n"sv, reply);
}

uint16_t DeviceLink::COMM_BTAdapter_DebugModeEnable(std::string& reply) {
  return SendNoReply(kBTAdapterDebugModeEnable, reply);
}

uint16_t DeviceLink::COMM_BTAdapter_DebugModeDisable(std::string& reply) {
  return SendNoReply(kBTAdapterDebugModeDisable, reply);
}

uint16_t DeviceLink::COMM_BTAdapter_FlashloaderEnable(std::string& reply) {
  return SendNoReply(kBTAdapterFlashloaderEnable, reply);
}

uint16_t DeviceLink::COMM_BTAdapter_FlashloaderEnable8047(std::string& reply) {
  return SendNoReply(kBTAdapterFlashloaderEnable8047, reply);
}

uint16_t DeviceLink::COMM_Corvane_FlashloaderEnable(std::string& reply) {
  return SendNoReply(kCorvaneFlashloaderEnable, reply);
}

uint16_t DeviceLink::COMM_Corvane_FactoryReset() {
  std::string reply;
  // An answer is awaited, from 01 to 04, but only its arrival counts: the local reply is dropped
  // and the caller gets just the code.
  return SendQuery(kCorvaneFactoryReset, "\x01"sv, "\x04"sv, reply);
}

uint16_t DeviceLink::COMM_BTOptoAdapter_GetVersion(std::string& reply) {
  return SendQuery(kBTOptoAdapter, "\xFF\xF0"sv, "\r\n"sv, reply);
}

uint16_t DeviceLink::COMM_BTOptoAdapter_FlashloaderEnable(std::string& reply) {
  // Sends the same three bytes as the version query but does not wait for an answer. Whatever the
  // adapter still sends stays queued, and the next exchange that reads collects it and trims it
  // off ahead of its own start marker.
  return SendNoReply(kBTOptoAdapter, reply);
}

uint16_t DeviceLink::COMM_Vantor_FlashloaderEnable(std::string& reply) {
  return SendNoReply(kVantorFlashloaderEnable, reply);
}

}  // namespace tarnock

// The wizard window: its controls and three pages, and the given names of the run (its stages,
// exchange and command set) as forwarders to the run and its device link, which stand without
// it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ENUM/port_source.h"
#include "fDateTime/fDateTime.h"
#include "image/flash_image.h"
#include "run/run.h"
#include "run/run_observer.h"
#include "vcl/vcl.h"

class TSyncSer32;

namespace tarnock {
class CommApi;

// What one window needs of the machine. Every window gets its own, so runs can live side by
// side.
struct Platform {
  Clock& clock;
  vcl::TApplication& app;
  CommApi& comm;
  PortSource& ports;
};
}  // namespace tarnock

class TForm1 : public vcl::TForm {
  // First, so that the fields the run holds can be bound to it.
  class View;
  tarnock::Platform platform_;
  tarnock::RunObserver* observer_;
  std::unique_ptr<View> view_;
  std::unique_ptr<tarnock::Run> run_;

 public:
  // Creates the window's controls and runs FormCreate. Its controls and run point back at it,
  // so it stays where it was made.
  static std::unique_ptr<TForm1> Create(tarnock::Platform platform);
  ~TForm1() override;  // runs FormDestroy

  // Controls, in declared order; owned by the form.
  vcl::TStaticText* stHelp = nullptr;
  vcl::TPanel* pCOMSelect = nullptr;
  vcl::TButton* bCOMSelect_Refresh = nullptr;
  vcl::TComboBox* cbCOMPort = nullptr;
  vcl::TLabel* lCOMSelect_Info = nullptr;
  vcl::TPanel* pCOMSelect_CutLine = nullptr;
  vcl::TButton* bCOMSelect_Next = nullptr;
  vcl::TPanel* pFlash = nullptr;
  vcl::TLabel* lFlash_Status = nullptr;
  vcl::TButton* bFlash_Next = nullptr;
  vcl::TPanel* pFlash_CutLine = nullptr;
  vcl::TPanel* pClose = nullptr;
  vcl::TButton* bClose_Exit = nullptr;
  vcl::TButton* bClose_Retry = nullptr;
  vcl::TGauge* pbFlash = nullptr;
  vcl::TPanel* Panel1 = nullptr;
  // Our addition: what the selected port is ("USB Serial Port (COM5), FTDI, ..."), so that a
  // person can tell the adapter among the ports.
  vcl::TLabel* lCOMSelect_Description = nullptr;

  // The program's own fields, held by the run and its link.
  TSyncSer32* const Serial;
  // The flash image with its external-flash table (StorPageSize, StorCount, StorEntries).
  tarnock::FlashImage& FlashData;
  std::string& RxBuffer;
  std::string Title;
  // What the loader can do, as COMM_DO_CheckVersions found it and COMM_DO_Flash uses it.
  uint8_t LoaderCaps = 0;
  bool StorEnabled = false;
  bool StorBigBlock = false;

  // Our additions. The flash file a run loads ("FLASH.DAT" in the current folder unless a
  // face names another).
  std::string FlashFileName = tarnock::kFlashFileName;
  // The flash file as a face read it once for all its runs (their bytes the bytes it
  // checked); nullptr: each run reads FlashFileName itself.
  std::shared_ptr<const tarnock::FlashFile> FlashFileRead;
  // The keys a run's flash file must be signed by; with none (and none required) an unsigned
  // file is flashed as it always was.
  tarnock::TrustedKeys TrustedKeys;
  // How the last run went (or the stages called since).
  const tarnock::RunOutcome& Outcome() const { return run_->Outcome(); }
  tarnock::DeviceLink& Link() { return run_->Link(); }

  // Our addition: `observer` hears what every later run does (until another is given); it
  // must outlive the runs. Without one, nobody is told.
  void Observe(tarnock::RunObserver& observer) { observer_ = &observer; }

  // Window events.
  void FormCreate();
  void FormDestroy();
  void bCOMSelect_RefreshClick();
  void bCOMSelect_NextClick();
  void bClose_ExitClick();
  void bClose_RetryClick();
  // Our addition: a port was plugged in or out. On the port page the list is read again: a
  // port that was not there becomes the selection (the device just plugged in is the likely
  // one), else the selection stays on its port while that is listed. Elsewhere (a run, the
  // closing page) the list waits until the port page is shown again.
  void DevicesChanged() override;

  // One flash run on the selected port, from loading the flash file to the closing page.
  void COMM_FlashProcess();
  // Our addition: the same run with `image` in place of the flash file's load, so that a run
  // of an image loaded once can be repeated without reading the file again.
  void COMM_FlashProcess(const tarnock::FlashImage& image);
  // RunResultText: "Tarnock (" + code in five digits + "): " + the code's text.
  void COMM_ErrorToText(uint16_t code, std::string& text);

  // The run's flash file, stages, exchange and command set (tarnock::Run, DeviceLink), on
  // the port cbCOMPort names, with TrustedKeys.
  uint16_t INI_Load(const std::string& fileName, tarnock::FlashImage& image) {
    return run_->Load(fileName, image, TrustedKeys);
  }
  std::vector<std::string> INI_ImageProblems() const { return run_->ImageProblems(); }
  uint16_t COMM_DO_EnterFlashMode() {
    Link().SetPort(cbCOMPort->Text());
    return run_->EnterFlashMode();
  }
  uint16_t COMM_DO_CheckVersions();
  uint16_t COMM_DO_Flash() { return run_->Flash({LoaderCaps, StorEnabled, StorBigBlock}); }
  uint16_t COMM_Init(int32_t Baudrate) {
    Link().SetPort(cbCOMPort->Text());
    return Link().COMM_Init(Baudrate);
  }
  uint16_t COMM_Release() { return Link().COMM_Release(); }
  uint16_t COMM_PerformCommand(const std::string& Frame, std::string& Reply,
                               const std::string& StartMarker, const std::string& EndMarker,
                               bool NoReply) {
    return Link().COMM_PerformCommand(Frame, Reply, StartMarker, EndMarker, NoReply);
  }
  uint16_t COMM_FL_GetVersion(std::string& reply) { return Link().COMM_FL_GetVersion(reply); }
  uint16_t COMM_FL_GetFeatures(std::string& reply) { return Link().COMM_FL_GetFeatures(reply); }
  uint16_t COMM_FL_ErasePage(uint16_t address) { return Link().COMM_FL_ErasePage(address); }
  uint16_t COMM_FL_WriteBytesAtAdress(uint16_t address, const std::string& data) {
    return Link().COMM_FL_WriteBytesAtAdress(address, data);
  }
  uint16_t COMM_FL_ResetDevice() { return Link().COMM_FL_ResetDevice(); }
  uint16_t COMM_FL_AssembleInterruptTable(uint16_t offset, const std::string& data) {
    return Link().COMM_FL_AssembleInterruptTable(offset, data);
  }
  uint16_t COMM_FL_CopyIntTableToCodemem(uint16_t address) {
    return Link().COMM_FL_CopyIntTableToCodemem(address);
  }
  uint16_t COMM_FL_WriteBigBlockBytesAtAdress(uint16_t address, const std::string& data) {
    return Link().COMM_FL_WriteBigBlockBytesAtAdress(address, data);
  }
  uint16_t COMM_FL_FlashWriteAtAdress(uint32_t address, const std::string& data) {
    return Link().COMM_FL_FlashWriteAtAdress(address, data);
  }
  uint16_t COMM_FL_FlashBigBlockWriteAtAdress(uint32_t address, const std::string& data) {
    return Link().COMM_FL_FlashBigBlockWriteAtAdress(address, data);
  }
  uint16_t COMM_FL_FlashErasePage(uint32_t address) {
    return Link().COMM_FL_FlashErasePage(address);
  }
  uint16_t COMM_FL_WriteSuperBigBlockBytesAtAdress(uint16_t address, const std::string& data) {
    return Link().COMM_FL_WriteSuperBigBlockBytesAtAdress(address, data);
  }
  uint16_t COMM_BTAdapter_GetVersion(std::string& reply) {
    return Link().COMM_BTAdapter_GetVersion(reply);
  }
  uint16_t COMM_BTAdapter_DebugModeEnable(std::string& reply) {
    return Link().COMM_BTAdapter_DebugModeEnable(reply);
  }
  uint16_t COMM_BTAdapter_DebugModeDisable(std::string& reply) {
    return Link().COMM_BTAdapter_DebugModeDisable(reply);
  }
  uint16_t COMM_BTAdapter_FlashloaderEnable(std::string& reply) {
    return Link().COMM_BTAdapter_FlashloaderEnable(reply);
  }
  uint16_t COMM_BTAdapter_FlashloaderEnable8047(std::string& reply) {
    return Link().COMM_BTAdapter_FlashloaderEnable8047(reply);
  }
  uint16_t COMM_Corvane_FlashloaderEnable(std::string& reply) {
    return Link().COMM_Corvane_FlashloaderEnable(reply);
  }
  uint16_t COMM_Corvane_FactoryReset() { return Link().COMM_Corvane_FactoryReset(); }
  uint16_t COMM_BTOptoAdapter_GetVersion(std::string& reply) {
    return Link().COMM_BTOptoAdapter_GetVersion(reply);
  }
  uint16_t COMM_BTOptoAdapter_FlashloaderEnable(std::string& reply) {
    return Link().COMM_BTOptoAdapter_FlashloaderEnable(reply);
  }
  uint16_t COMM_Vantor_FlashloaderEnable(std::string& reply) {
    return Link().COMM_Vantor_FlashloaderEnable(reply);
  }

 private:
  explicit TForm1(tarnock::Platform platform);
  // The run on the selected port; `given` in place of the load when not null.
  void FlashProcess(const tarnock::FlashImage* given);
  void CreateControls();
  // Reads the port list into cbCOMPort as Refresh does; `followNew`: with DevicesChanged's
  // choice of selection.
  void ListPorts(bool followNew);
  // lCOMSelect_Description := the selected port's description.
  void ShowPortDescription();

  // The ports cbCOMPort lists, with what the source told of each.
  std::vector<tarnock::PortInfo> ports_;
  // Devices changed while the port page was hidden.
  bool portsStale_ = false;
};

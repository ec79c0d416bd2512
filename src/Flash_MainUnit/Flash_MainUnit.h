// The wizard window: owner of the run and of all its state (serial port, keyed text file,
// flash image, loader capabilities). One .cpp per stage in this folder.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ENUM/port_source.h"
#include "Flash_MainUnit/flash_image.h"
#include "Flash_MainUnit/run_observer.h"
#include "fDateTime/fDateTime.h"
#include "vcl/vcl.h"

class TfQIni;
class TSyncSer32;

namespace tarnock {
class CommApi;

// What one window needs of the machine. Every run gets its own, so runs can live side by side.
struct Platform {
  Clock& clock;
  vcl::TApplication& app;
  CommApi& comm;
  PortSource& ports;
};
}  // namespace tarnock

class TForm1 : public vcl::TForm {
 public:
  // Creates the window's controls and runs FormCreate. The window is large (it holds the
  // whole flash image), so it lives on the heap.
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

  // The program's own fields.
  std::unique_ptr<TSyncSer32> Serial;
  std::unique_ptr<TfQIni> Ini;
  // The flash image with its external-flash table (StorPageSize, StorCount, StorEntries),
  // held inside the window so that no image memory is allocated per run.
  tarnock::FlashImage FlashData;
  std::string RxBuffer;
  std::string Title;
  uint8_t LoaderCaps = 0;
  bool StorEnabled = false;
  bool StorBigBlock = false;

  // Our additions. The flash file a run loads ("FLASH.DAT" in the current folder unless a
  // face names another).
  std::string FlashFileName = tarnock::kFlashFileName;
  // How the last run ended: its first non-zero stage code (0 on success), and whether a
  // conversion error ended it.
  uint16_t RunResult = 0;
  bool RunConversionError = false;
  // One line per enable mode tried by the last activation, saying how it ended.
  std::vector<std::string> ActivationLog;
  // The port (as PortPath names it) that a read or write of the last run found gone; empty
  // when none was lost.
  std::string LostPort;
  // Why the last run refused its flash file (its signature, INI_ImageProblems), empty
  // otherwise.
  std::vector<std::string> FileProblems;
  // The flash file as a face read it once for all its runs (their bytes the bytes it
  // checked); nullptr: each run reads FlashFileName itself.
  std::shared_ptr<const tarnock::FlashFile> FlashFileRead;
  // The keys a run's flash file must be signed by; with none (and none required) an unsigned
  // file is flashed as it always was.
  tarnock::TrustedKeys TrustedKeys;
  // What the last run's signature check said.
  tarnock::SignatureVerdict Signature;
  // Serial->Deliveries() when the last run started: the run's own are the rest.
  uint32_t RunDeliveriesStart = 0;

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

  // One flash run, from loading the flash file to the closing page.
  void COMM_FlashProcess();
  // Our addition: the same run with `image` in place of the flash file's load, so that a run
  // of an image loaded once can be repeated (the run estimate) without reading the file again.
  void COMM_FlashProcess(const tarnock::FlashImage& image);
  // RunResultText: "Tarnock (" + code in five digits + "): " + the code's text.
  void COMM_ErrorToText(uint16_t code, std::string& text);

  // Flash file: the file read once, its signature checked against TrustedKeys (Signature
  // says what it found), and loaded through Ini into `image` from the bytes checked: 0,
  // 200-202, 211 (the file closed on every way out). The run loads FlashFileRead, or this
  // into FlashData.
  uint16_t INI_Load(const std::string& fileName, tarnock::FlashImage& image);
  // ImageProblems of FlashData: why the loaded image is unsafe to program, empty when it is
  // not. A run refuses an image with problems before it opens the port (202, with these lines
  // as the message's detail); COMM_DO_Flash refuses it with 1.
  std::vector<std::string> INI_ImageProblems() const;

  // Stages. Activation: 0, 203, 204. Check: 0, 205-210. Programming: 0, 1.
  uint16_t COMM_DO_EnterFlashMode();
  uint16_t COMM_DO_CheckVersions();
  uint16_t COMM_DO_Flash();

  // Command exchange (exchange.cpp).
  // Opens the port named by cbCOMPort with the run's line settings at `Baudrate`, switches
  // RTS/CTS off and pauses kStepPauseMs, whatever the open gave. Returns the open's code.
  uint16_t COMM_Init(int32_t Baudrate);
  // Closes the port; always 0.
  uint16_t COMM_Release();
  // Writes `Frame`; unless `NoReply`, polls until `StartMarker` stands before `EndMarker` in
  // RxBuffer or more than kReplyTimeoutMs have passed. 0 success (Reply := RxBuffer from the start
  // marker on); 1 the frame was not written; 2 no complete reply. Reply is written only on 0
  // with a reply awaited.
  uint16_t COMM_PerformCommand(const std::string& Frame, std::string& Reply,
                               const std::string& StartMarker, const std::string& EndMarker,
                               bool NoReply);

  // Command set (commands.cpp): each one exchange; the result is the exchange's code.
  uint16_t COMM_FL_GetVersion(std::string& reply);
  uint16_t COMM_FL_GetFeatures(std::string& reply);
  uint16_t COMM_FL_ErasePage(uint16_t address);
  uint16_t COMM_FL_WriteBytesAtAdress(uint16_t address, const std::string& data);
  uint16_t COMM_FL_ResetDevice();
  uint16_t COMM_FL_AssembleInterruptTable(uint16_t offset, const std::string& data);
  uint16_t COMM_FL_CopyIntTableToCodemem(uint16_t address);
  uint16_t COMM_FL_WriteBigBlockBytesAtAdress(uint16_t address, const std::string& data);
  uint16_t COMM_FL_FlashWriteAtAdress(uint32_t address, const std::string& data);
  uint16_t COMM_FL_FlashBigBlockWriteAtAdress(uint32_t address, const std::string& data);
  uint16_t COMM_FL_FlashErasePage(uint32_t address);
  uint16_t COMM_FL_WriteSuperBigBlockBytesAtAdress(uint16_t address, const std::string& data);
  uint16_t COMM_BTAdapter_GetVersion(std::string& reply);
  uint16_t COMM_BTAdapter_DebugModeEnable(std::string& reply);
  uint16_t COMM_BTAdapter_DebugModeDisable(std::string& reply);
  uint16_t COMM_BTAdapter_FlashloaderEnable(std::string& reply);
  uint16_t COMM_BTAdapter_FlashloaderEnable8047(std::string& reply);
  uint16_t COMM_Corvane_FlashloaderEnable(std::string& reply);
  uint16_t COMM_Corvane_FactoryReset();
  uint16_t COMM_BTOptoAdapter_GetVersion(std::string& reply);
  uint16_t COMM_BTOptoAdapter_FlashloaderEnable(std::string& reply);
  uint16_t COMM_Vantor_FlashloaderEnable(std::string& reply);

 private:
  explicit TForm1(tarnock::Platform platform);
  // The run; `given` in place of the load when not null.
  void FlashProcess(const tarnock::FlashImage* given);
  void CreateControls();
  void Pause(uint32_t ms) { ::Pause(platform_.clock, platform_.app, ms); }
  void ShowError(uint16_t code);
  // TakeFlashFile of `file` into `image` under TrustedKeys; a refusal's reason goes to
  // FileProblems, a verified signer to the observer.
  uint16_t TakeFile(const tarnock::FlashFile& file, tarnock::FlashImage& image);
  // Where the gauge stands after each step of a run, out of kGaugeDone, its full scale:
  // programming moves it from kGaugeProgramming over kGaugeProgrammingSpan by its lines.
  static constexpr int kGaugeStarted = 10;
  static constexpr int kGaugeLoaded = 20;
  static constexpr int kGaugeActivated = 30;
  static constexpr int kGaugeProgramming = 40;
  static constexpr int kGaugeProgrammingSpan = 940;
  static constexpr int kGaugeBeforeReset = 990;
  static constexpr int kGaugeDone = 1000;
  // Gauge := kGaugeProgrammingSpan / total * done, rounded half to even, + kGaugeProgramming.
  void ShowFlashProgress(int32_t done, int32_t total);
  // Runs enable mode `number` (1-9) step by step until a step fails; logs how it ended.
  void RunEnableMode(uint16_t number, bool& loaderAnswered, bool& adapterTooOld);
  // The status line and the gauge, each told to the observer when it changes.
  void ShowStatus(const std::string& text);
  void SetGauge(int value);
  // A message box, told to the observer first (a console's box returns at once).
  void ShowMessage(vcl::TMsgDlgType type, const std::string& text, const std::string& detail);
  // The port's device path for detail lines, or "(no port selected)".
  std::string PortPath() const;
  // Records the port as lost when the serial port's last failed read or write found it gone;
  // true then.
  bool NoteLostPort();
  // Sends a flashloader frame awaiting 02 ... 03; the reply is dropped.
  uint16_t SendLoaderFrame(const std::string& frame);
  // Sends a frame awaiting start ... end; `reply` gets the exchange's reply (empty on failure).
  uint16_t SendQuery(std::string_view frame, std::string_view start, std::string_view end,
                     std::string& reply);
  // Sends a frame that gets no answer; `reply` is set empty.
  uint16_t SendNoReply(std::string_view frame, std::string& reply);
  // Reads the port list into cbCOMPort as Refresh does; `followNew`: with DevicesChanged's
  // choice of selection.
  void ListPorts(bool followNew);
  // lCOMSelect_Description := the selected port's description.
  void ShowPortDescription();

  tarnock::Platform platform_;
  tarnock::RunObserver* observer_;
  // The ports cbCOMPort lists, with what the source told of each.
  std::vector<tarnock::PortInfo> ports_;
  // Devices changed while the port page was hidden.
  bool portsStale_ = false;
};

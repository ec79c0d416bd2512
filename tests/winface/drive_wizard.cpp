// drive_wizard TARNOCK_EXE PORT: starts tarnock.exe in the current folder and goes through one
// run as a person would, from another process: picks PORT in the port list, presses Next,
// answers the closing message box, presses Exit. Prints what it saw ("ports: ...", "box: ...")
// and ends with 0 once tarnock.exe has ended by itself, else with 1.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "native.h"

namespace {

using tarnock::test::Describe;
using tarnock::test::Items;
using tarnock::test::Text;

constexpr int kStartLimitMs = 30000;
constexpr int kRunLimitMs = 120000;

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (const wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// Polls `find` every 20 ms until it gives a window or `limitMs` pass.
HWND WaitFor(const std::function<HWND()>& find, int limitMs) {
  for (int waited = 0; waited < limitMs; waited += 20) {
    if (HWND found = find()) return found;
    ::Sleep(20);
  }
  return nullptr;
}

// A visible top-level window of process `pid` with class `className`.
HWND TopWindow(DWORD pid, const wchar_t* className) {
  struct Search {
    DWORD pid;
    const wchar_t* className;
    HWND found;
  } search{pid, className, nullptr};
  ::EnumWindows(
      [](HWND window, LPARAM data) {
        auto& s = *reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if (owner == s.pid && ::IsWindowVisible(window) &&
            tarnock::test::ClassName(window) == s.className) {
          s.found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A visible control of `window` with class `className` and, when given, text `text`.
HWND Control(HWND window, const wchar_t* className, const wchar_t* text = nullptr) {
  struct Search {
    const wchar_t* className;
    const wchar_t* text;
    HWND found;
  } search{className, text, nullptr};
  ::EnumChildWindows(
      window,
      [](HWND child, LPARAM data) {
        auto& s = *reinterpret_cast<Search*>(data);
        if (::IsWindowVisible(child) && tarnock::test::ClassName(child) == s.className &&
            (!s.text || Text(child) == s.text)) {
          s.found = child;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

int Fail(const char* what) {
  std::printf("FAILED: %s\n", what);
  return 1;
}

// The started tarnock.exe, ended by force unless it has ended by itself: a failed run leaves
// no window program behind to hold the Wine server and the display.
class Started {
 public:
  explicit Started(HANDLE process) : process_(process) {}
  ~Started() {
    if (!Ended(0)) ::TerminateProcess(process_, 1);
    ::CloseHandle(process_);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  bool Ended(DWORD waitMs) const {
    return ::WaitForSingleObject(process_, waitMs) == WAIT_OBJECT_0;
  }
  DWORD ExitCode() const {
    DWORD code = 1;
    ::GetExitCodeProcess(process_, &code);
    return code;
  }

 private:
  HANDLE process_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return Fail("usage: drive_wizard TARNOCK_EXE PORT");
  std::wstring commandLine = L"\"" + std::wstring(argv[1]) + L"\"";
  // The window program gets none of our standard handles: our pipes end with us.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(argv[1], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    return Fail("cannot start tarnock.exe");
  }
  ::CloseHandle(process.hThread);
  const Started tarnock(process.hProcess);
  const DWORD pid = process.dwProcessId;

  HWND window = WaitFor([&] { return TopWindow(pid, L"TarnockForm"); }, kStartLimitMs);
  if (!window) return Fail("no window");
  std::printf("caption: %s\n", Narrow(Text(window)).c_str());
  HWND combo = Control(window, L"ComboBox");
  if (!combo) return Fail("no port list");
  std::string listed;
  for (const std::wstring& item : Items(combo)) listed += " " + Narrow(item);
  std::printf("ports:%s\n", listed.c_str());
  // The Down key until the port is chosen, as a person picks it from the closed list.
  const std::vector<std::wstring> ports = Items(combo);
  const auto chosen = [&] {
    const int selection = tarnock::test::Selection(combo);
    return selection >= 0 && ports[static_cast<size_t>(selection)] == argv[2];
  };
  ::SendMessageW(combo, WM_KEYDOWN, VK_HOME, 0);
  for (size_t i = 0; i < ports.size() && !chosen(); ++i) {
    ::SendMessageW(combo, WM_KEYDOWN, VK_DOWN, 0);
  }
  if (!chosen()) return Fail("the port is not listed");

  HWND next = Control(window, L"Button", L"&Next >");
  if (!next) return Fail("no Next button");
  ::PostMessageW(next, BM_CLICK, 0, 0);

  HWND box = WaitFor([&] { return TopWindow(pid, L"#32770"); }, kRunLimitMs);
  if (!box) return Fail("no message box");
  ::Sleep(100);  // the box fills in its texts as it comes up
  for (const std::wstring& text : Describe(box).shownTexts) {
    std::printf("box: %s\n", Narrow(text).c_str());
  }
  if (HWND ok = ::GetDlgItem(box, IDOK)) ::PostMessageW(ok, BM_CLICK, 0, 0);

  HWND exit = WaitFor([&] { return Control(window, L"Button", L"E&xit"); }, kStartLimitMs);
  if (!exit) return Fail("no closing page");
  ::PostMessageW(exit, BM_CLICK, 0, 0);
  if (!tarnock.Ended(kStartLimitMs)) return Fail("tarnock.exe did not end");
  std::printf("exit: %lu\n", tarnock.ExitCode());
  return 0;
}

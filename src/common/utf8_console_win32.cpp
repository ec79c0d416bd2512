#include <windows.h>

#include <cstdlib>

#include "common/utf8_console.h"

namespace tarnock {
namespace {

UINT gShownCodePage = 0;  // the console's own output code page, 0 while unchanged

void PutCodePageBack() {
  if (gShownCodePage != 0) SetConsoleOutputCP(gShownCodePage);
}

}  // namespace

void UseUtf8Console() {
  const UINT shown = GetConsoleOutputCP();  // 0 without a console
  if (shown == 0 || shown == CP_UTF8 || gShownCodePage != 0) return;
  if (!SetConsoleOutputCP(CP_UTF8)) return;
  gShownCodePage = shown;
  std::atexit(PutCodePageBack);
}

}  // namespace tarnock

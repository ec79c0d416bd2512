/*
 * Flashes a device with libtarnock and shows the run as it goes.
 *
 *   cc flash.c $(pkg-config --cflags --libs tarnock) -o flash
 *   ./flash /dev/ttyUSB0 FLASH.DAT
 *
 * Exits with the flash's code: 0 success, else tarnock-cli's exit status.
 */
#include <stdio.h>
#include <tarnock/tarnock.h>

static void show(const tarnock_event* event, void* user) {
  (void)user;
  size_t i;
  switch (event->kind) {
    case TARNOCK_EVENT_STATUS:
      if (event->left_s >= 0) {
        printf("%3d%%  %s  (%d s left)\n", event->percent, event->text, event->left_s);
      } else {
        printf("%3d%%  %s\n", event->percent, event->text);
      }
      break;
    case TARNOCK_EVENT_MESSAGE:
      for (i = 0; i < event->line_count; ++i) printf("%s\n", event->lines[i]);
      for (i = 0; i < event->detail_count; ++i) printf("  %s\n", event->detail[i]);
      break;
    case TARNOCK_EVENT_FINISHED:
      printf("code %d: %s\n", event->outcome->code, event->outcome->code_text);
      break;
    default:
      break;
  }
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: %s PORT [FLASH-FILE]\n", argv[0]);
    return TARNOCK_USAGE_ERROR;
  }
  tarnock_flash* flash = tarnock_flash_new(argv[1]);
  if (!flash) return 1;
  if ((argc == 3 && tarnock_flash_set_file(flash, argv[2]) != TARNOCK_OK) ||
      tarnock_flash_set_callback(flash, show, NULL) != TARNOCK_OK) {
    fprintf(stderr, "%s\n", tarnock_last_error());
    tarnock_flash_free(flash);
    return TARNOCK_USAGE_ERROR;
  }
  const int code = tarnock_flash_run(flash);
  tarnock_flash_free(flash);
  return code;
}

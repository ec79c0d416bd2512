/*
 * libtarnock as a program outside the tree meets it, built against the installed header and
 * pkg-config file:
 *   capi_check flash PORT FILE   flashes; prints the events' kinds counted and the outcome
 *   capi_check cancel PORT FILE  cancels the run from a second thread once it writes, then
 *                                flashes the port again: it was released
 *   capi_check refused PORT FILE flashes a file the library refuses; prints the code, what
 *                                the trusted-key folders held that was passed over, and the
 *                                closing message's detail
 *   capi_check threads PORT FILE runs on one thread while a second cancels, asks for the
 *                                outcome and tries to free the handle; prints what each got
 *   capi_check errors            bad arguments and handles, and the codes' names; prints each
 *                                call's answer
 */
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <tarnock/tarnock.h>
#include <time.h>

struct seen {
  int kinds[TARNOCK_EVENT_FINISHED + 1];
  volatile int writing; /* set once the run writes application memory */
  char last_status[256];
};

static void count(const tarnock_event* event, void* user) {
  struct seen* seen = (struct seen*)user;
  seen->kinds[event->kind]++;
  if (event->kind == TARNOCK_EVENT_STATUS) {
    snprintf(seen->last_status, sizeof seen->last_status, "%s", event->text);
    if (strstr(event->text, "WRITE")) seen->writing = 1;
  }
}

static int flash(const char* port, const char* file, struct seen* seen, tarnock_flash** made) {
  tarnock_flash* handle = tarnock_flash_new(port);
  *made = handle;
  if (tarnock_flash_set_file(handle, file) || tarnock_flash_set_callback(handle, count, seen)) {
    printf("usage error: %s\n", tarnock_last_error());
    return TARNOCK_USAGE_ERROR;
  }
  return 0;
}

static void show(const tarnock_flash* handle, int code, const struct seen* seen) {
  const tarnock_outcome* outcome = tarnock_flash_outcome(handle);
  size_t i;
  printf("code %d\n", code);
  printf("outcome %d: %s\n", outcome->code, outcome->code_text);
  for (i = 0; i < outcome->text_count; ++i) printf("text: %s\n", outcome->text[i]);
  printf("enable mode %02d, device %s, lost port \"%s\", attempts %d\n", outcome->enable_mode,
         outcome->device ? outcome->device->product : "none", outcome->lost_port,
         outcome->attempts);
  printf("events: status %s, progress %s, project %d, device %d, message %d, finished %d\n",
         seen->kinds[TARNOCK_EVENT_STATUS] ? "some" : "none",
         seen->kinds[TARNOCK_EVENT_PROGRESS] ? "some" : "none", seen->kinds[TARNOCK_EVENT_PROJECT],
         seen->kinds[TARNOCK_EVENT_DEVICE], seen->kinds[TARNOCK_EVENT_MESSAGE],
         seen->kinds[TARNOCK_EVENT_FINISHED]);
}

struct canceller {
  tarnock_flash* handle;
  struct seen* seen;
};

static void* cancel_when_writing(void* arg) {
  struct canceller* c = (struct canceller*)arg;
  const struct timespec step = {0, 1000000};
  while (!c->seen->writing) nanosleep(&step, NULL);
  tarnock_flash_cancel(c->handle);
  return NULL;
}

struct misuser {
  tarnock_flash* handle;
  struct seen* seen;
  int freed;    /* frees that went through while the run ran: none may */
  int outcomes; /* outcomes that were not NULL while it ran: none may be */
};

/* Frees, asks for the outcome and cancels while the handle runs, as a careless program would. */
static void* misuse(void* arg) {
  struct misuser* m = (struct misuser*)arg;
  const struct timespec step = {0, 1000000};
  while (!m->seen->writing) {
    if (tarnock_flash_free(m->handle) != TARNOCK_USAGE_ERROR) m->freed++;
    if (tarnock_flash_outcome(m->handle) != NULL) m->outcomes++;
    nanosleep(&step, NULL);
  }
  tarnock_flash_cancel(m->handle);
  return NULL;
}

static int threads(tarnock_flash* handle, struct seen* seen) {
  struct misuser m = {handle, seen, 0, 0};
  pthread_t thread;
  int code;
  pthread_create(&thread, NULL, misuse, &m);
  code = tarnock_flash_run(handle);
  pthread_join(thread, NULL);
  printf("run -> %d, frees while it ran: %d, outcomes while it ran: %d\n", code, m.freed,
         m.outcomes);
  printf("outcome after -> %d\n", tarnock_flash_outcome(handle)->code);
  printf("free -> %d\n", tarnock_flash_free(handle));
  code = tarnock_flash_run(handle);
  printf("run(freed) -> %d: %s\n", code, tarnock_last_error());
  printf("outcome(freed) -> %s\n", tarnock_flash_outcome(handle) ? "set" : "NULL");
  printf("free(freed) -> %d\n", tarnock_flash_free(handle));
  return 0;
}

static void answer(const char* call, long long value) {
  printf("%s -> %lld: %s\n", call, value, tarnock_last_error());
}

/* Every code has a name and a text; a number that is no code has neither. */
static int codes(void) {
  int code, named = 0, told = 0;
  const int shown[] = {0, 1, 3, 113, 130, 200, 211, TARNOCK_NO_PORT_LIST, TARNOCK_FAILED};
  size_t i;
  for (code = -1; code < 1000; ++code) {
    named += tarnock_code_name(code) != NULL;
    told += tarnock_code_text(code) != NULL;
  }
  printf("codes named %d, told %d\n", named, told);
  for (i = 0; i < sizeof shown / sizeof shown[0]; ++i) {
    printf("%d %s: %s\n", shown[i], tarnock_code_name(shown[i]), tarnock_code_text(shown[i]));
  }
  printf("99 %s\n", tarnock_code_name(99) ? "named" : "NULL");
  return 0;
}

static int errors(void) {
  int not_a_handle = 0;
  tarnock_flash* bogus = (tarnock_flash*)&not_a_handle;
  tarnock_flash* freed = tarnock_flash_new(NULL);
  tarnock_flash* handle = tarnock_flash_new("ttyNONE");
  char* json = (char*)1;
  tarnock_flash_free(freed);
  answer("run(NULL)", tarnock_flash_run(NULL));
  answer("run(bogus)", tarnock_flash_run(bogus));
  answer("run(freed)", tarnock_flash_run(freed));
  answer("cancel(NULL)", tarnock_flash_cancel(NULL));
  answer("free(freed)", tarnock_flash_free(freed));
  answer("outcome(bogus)", tarnock_flash_outcome(bogus) != NULL);
  answer("set_file(NULL path)", tarnock_flash_set_file(handle, NULL));
  answer("set_file_bytes(NULL, 5)", tarnock_flash_set_file_bytes(handle, NULL, 5, NULL, NULL));
  answer("set_retries(11)", tarnock_flash_set_retries(handle, 11));
  answer("set_retries(-1)", tarnock_flash_set_retries(handle, -1));
  answer("add_trusted_key(missing)", tarnock_flash_add_trusted_key(handle, "missing.pub"));
  answer("ports(NULL)", tarnock_ports(NULL));
  answer("port_list_count(bogus)",
         (long long)tarnock_port_list_count((const tarnock_port_list*)handle));
  answer("check_file(NULL)", tarnock_check_file(NULL, NULL, 0, 0, &json));
  printf("json %s\n", json ? "set" : "NULL");
  answer("check_file(keys NULL, 1)", tarnock_check_file("FLASH.DAT", NULL, 1, 0, &json));
  printf("run(no such port) -> %d\n", tarnock_flash_run(handle));
  printf("outcome: %s\n", tarnock_flash_outcome(handle)->code_text);
  printf("free(handle) -> %d\n", tarnock_flash_free(handle));
  return codes();
}

int main(int argc, char** argv) {
  struct seen seen;
  tarnock_flash* handle;
  int code;
  memset(&seen, 0, sizeof seen);
  if (argc == 2 && strcmp(argv[1], "errors") == 0) return errors();
  if (argc != 4) return TARNOCK_USAGE_ERROR;
  if ((code = flash(argv[2], argv[3], &seen, &handle))) return code;
  if (strcmp(argv[1], "flash") == 0) {
    code = tarnock_flash_run(handle);
    show(handle, code, &seen);
  } else if (strcmp(argv[1], "threads") == 0) {
    return threads(handle, &seen);
  } else if (strcmp(argv[1], "refused") == 0) {
    const tarnock_outcome* outcome;
    const char* line;
    size_t i;
    for (i = 0; (line = tarnock_flash_passed_over(handle, i)) != NULL; ++i) {
      printf("passed over: %s\n", line);
    }
    printf("code %d\n", code = tarnock_flash_run(handle));
    outcome = tarnock_flash_outcome(handle);
    for (i = 0; i < outcome->detail_count; ++i) printf("detail: %s\n", outcome->detail[i]);
  } else {
    struct canceller canceller = {handle, &seen};
    pthread_t thread;
    pthread_create(&thread, NULL, cancel_when_writing, &canceller);
    code = tarnock_flash_run(handle);
    pthread_join(thread, NULL);
    show(handle, code, &seen);
    tarnock_flash_free(handle);
    memset(&seen, 0, sizeof seen);
    if ((code = flash(argv[2], argv[3], &seen, &handle))) return code;
    printf("again: code %d\n", tarnock_flash_run(handle));
  }
  tarnock_flash_free(handle);
  return code;
}

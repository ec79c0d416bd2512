"""Tarnock for Python: flash firmware into serial-connected devices.

A binding of libtarnock's C interface (tarnock/tarnock.h) with ctypes: the same run as
``tarnock-cli``, the same events as its JSON lines, the same codes as its exit statuses.

    >>> import tarnock
    >>> outcome = tarnock.flash("/dev/ttyUSB0", "FLASH.DAT", on_event=print)
    >>> outcome.code
    0

``flash`` raises ``FileRefused`` when the flash file is refused (its signature, its contents)
and ``UsageError`` for arguments the library refuses; Ctrl-C (KeyboardInterrupt) cancels the
run, which releases the port before the exception goes on. Set TARNOCK_LIBRARY to the path of
the library to load another than the system's libtarnock.so.1 (tarnock.dll on Windows).
"""

from __future__ import annotations

import ctypes
import json
import os
import queue
import sys
import threading
from dataclasses import dataclass, field
from typing import Callable, Iterable, Optional, Union

__all__ = [
    "Device", "Event", "Outcome", "Port", "FileCheck", "TarnockError", "UsageError",
    "FileRefused", "flash", "ports", "check_file", "version",
    "USAGE_ERROR", "CONVERSION_ERROR", "INTERRUPTED", "FILE_REFUSED_CODES",
]

USAGE_ERROR = 2
CONVERSION_ERROR = 3
INTERRUPTED = 130
# The codes with which a run refuses its flash file: it cannot be read, has no valid body,
# has problems that make it unsafe, or is not signed as the trusted keys ask.
FILE_REFUSED_CODES = frozenset({200, 201, 202, 211})


class _Device(ctypes.Structure):
    _fields_ = [("loader", ctypes.c_char_p), ("product", ctypes.c_char_p),
                ("variant", ctypes.c_char_p), ("software", ctypes.c_char_p)]


_Lines = ctypes.POINTER(ctypes.c_char_p)


class _Outcome(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int), ("code_text", ctypes.c_char_p),
                ("text", _Lines), ("text_count", ctypes.c_size_t),
                ("detail", _Lines), ("detail_count", ctypes.c_size_t),
                ("lost_port", ctypes.c_char_p), ("enable_mode", ctypes.c_int),
                ("device", ctypes.POINTER(_Device)), ("attempts", ctypes.c_int),
                ("port", ctypes.c_char_p)]


class _Event(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("ms", ctypes.c_longlong),
                ("text", ctypes.c_char_p), ("comment", ctypes.c_char_p),
                ("gauge", ctypes.c_int), ("percent", ctypes.c_int), ("left_s", ctypes.c_int),
                ("error", ctypes.c_int),
                ("lines", _Lines), ("line_count", ctypes.c_size_t),
                ("detail", _Lines), ("detail_count", ctypes.c_size_t),
                ("attempt", ctypes.c_int), ("attempts", ctypes.c_int), ("pause_s", ctypes.c_int),
                ("device", ctypes.POINTER(_Device)), ("outcome", ctypes.POINTER(_Outcome)),
                ("by", ctypes.c_char_p)]


class _Port(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("kind", ctypes.c_char_p),
                ("description", ctypes.c_char_p), ("by_id", ctypes.c_char_p),
                ("usb_id", ctypes.c_char_p), ("serial_number", ctypes.c_char_p),
                ("identity", ctypes.c_char_p), ("latency_timer_ms", ctypes.c_uint)]


_EventFn = ctypes.CFUNCTYPE(None, ctypes.POINTER(_Event), ctypes.c_void_p)


def _load() -> ctypes.CDLL:
    name = os.environ.get("TARNOCK_LIBRARY") or (
        "tarnock.dll" if sys.platform == "win32" else "libtarnock.so.1")
    lib = ctypes.CDLL(name)
    signatures = {
        "tarnock_version": (ctypes.c_char_p, []),
        "tarnock_last_error": (ctypes.c_char_p, []),
        "tarnock_flash_new": (ctypes.c_void_p, [ctypes.c_char_p]),
        "tarnock_flash_set_file": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p]),
        "tarnock_flash_set_file_bytes": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p,
                                                        ctypes.c_size_t, ctypes.c_char_p,
                                                        ctypes.c_char_p]),
        "tarnock_flash_add_trusted_key": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p]),
        "tarnock_flash_require_signature": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int]),
        "tarnock_flash_set_retries": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int]),
        "tarnock_flash_set_callback": (ctypes.c_int, [ctypes.c_void_p, _EventFn,
                                                      ctypes.c_void_p]),
        "tarnock_flash_run": (ctypes.c_int, [ctypes.c_void_p]),
        "tarnock_flash_cancel": (ctypes.c_int, [ctypes.c_void_p]),
        "tarnock_flash_outcome": (ctypes.POINTER(_Outcome), [ctypes.c_void_p]),
        "tarnock_flash_free": (ctypes.c_int, [ctypes.c_void_p]),
        "tarnock_ports": (ctypes.c_int, [ctypes.POINTER(ctypes.c_void_p)]),
        "tarnock_port_list_count": (ctypes.c_size_t, [ctypes.c_void_p]),
        "tarnock_port_list_get": (ctypes.POINTER(_Port), [ctypes.c_void_p, ctypes.c_size_t]),
        "tarnock_port_list_free": (ctypes.c_int, [ctypes.c_void_p]),
        "tarnock_check_file": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p),
                                              ctypes.c_size_t, ctypes.c_int,
                                              ctypes.POINTER(ctypes.c_void_p)]),
        "tarnock_free": (None, [ctypes.c_void_p]),
    }
    for function, (restype, argtypes) in signatures.items():
        getattr(lib, function).restype = restype
        getattr(lib, function).argtypes = argtypes
    return lib


_lib = _load()


def _text(value: Optional[bytes]) -> str:
    return value.decode("utf-8", "replace") if value is not None else ""


def _lines(pointer, count: int) -> list[str]:
    return [_text(pointer[i]) for i in range(count)]


@dataclass(frozen=True)
class Device:
    """The fields of the loader's version reply that the device check reads."""
    loader: str
    product: str
    variant: str
    software: str

    @staticmethod
    def _from(pointer) -> Optional["Device"]:
        if not pointer:
            return None
        d = pointer.contents
        return Device(_text(d.loader), _text(d.product), _text(d.variant), _text(d.software))


@dataclass(frozen=True)
class Outcome:
    """How a flash ended: ``code`` is tarnock-cli's exit status (0 success), ``code_text``
    what it means; ``text`` and ``detail`` the closing message's lines."""
    code: int
    code_text: str
    text: list[str]
    detail: list[str]
    lost_port: str
    enable_mode: int
    device: Optional[Device]
    attempts: int
    port: str

    @staticmethod
    def _from(o: _Outcome) -> "Outcome":
        return Outcome(o.code, _text(o.code_text), _lines(o.text, o.text_count),
                       _lines(o.detail, o.detail_count), _text(o.lost_port), o.enable_mode,
                       Device._from(o.device), o.attempts, _text(o.port))


_KINDS = {1: "signed", 2: "project", 3: "device", 4: "status", 5: "progress", 6: "message",
          7: "attempt", 8: "finished", 9: "followed"}


@dataclass(frozen=True)
class Event:
    """One event of a flash, named as tarnock-cli's JSON events are (``kind``: "signed",
    "project", "device", "status", "progress", "message", "attempt", "finished", "followed").
    Only the fields of its kind are set: ``text`` (status line, project, signer's key id, the
    port a followed device came back on), ``comment`` (trusted comment; a followed device's USB
    serial number, or its USB path without one), ``gauge`` (0-1000), ``percent``, ``left_s`` (None while unknown),
    ``error``, ``lines`` and ``detail`` (a message), ``attempt``/``attempts``/``pause_s``,
    ``device``, ``outcome`` (finished, always the last), ``by`` (followed: "usb_serial" or
    "usb_path", what ``comment`` is)."""
    kind: str
    ms: int
    text: str = ""
    comment: str = ""
    gauge: int = 0
    percent: int = 0
    left_s: Optional[int] = None
    error: bool = False
    lines: list[str] = field(default_factory=list)
    detail: list[str] = field(default_factory=list)
    attempt: int = 0
    attempts: int = 0
    pause_s: int = 0
    device: Optional[Device] = None
    outcome: Optional[Outcome] = None
    by: str = ""

    @staticmethod
    def _from(e: _Event) -> "Event":
        return Event(_KINDS.get(e.kind, str(e.kind)), e.ms, _text(e.text), _text(e.comment),
                     e.gauge, e.percent, e.left_s if e.left_s >= 0 else None, bool(e.error),
                     _lines(e.lines, e.line_count), _lines(e.detail, e.detail_count),
                     e.attempt, e.attempts, e.pause_s, Device._from(e.device),
                     Outcome._from(e.outcome.contents) if e.outcome else None, _text(e.by))


class TarnockError(Exception):
    """A flash or check the library did not carry out; ``str()`` is the text people see."""


class UsageError(TarnockError):
    """An argument the library refuses (exit status 2), with its reason."""


class FileRefused(TarnockError):
    """The flash file was refused before a port was opened (codes 200-202, 211): ``outcome``
    holds the closing message, whose lines make the exception's text."""

    def __init__(self, outcome: Outcome):
        super().__init__("\n".join(outcome.text + outcome.detail) or outcome.code_text)
        self.outcome = outcome


def _usage_error() -> UsageError:
    return UsageError(_text(_lib.tarnock_last_error()))


def _check(code: int) -> None:
    if code != 0:
        raise _usage_error()


PathOrBytes = Union[str, os.PathLike, bytes]


def flash(port: Optional[str], file: PathOrBytes = "FLASH.DAT", *,
          trusted_keys: Iterable[Union[str, os.PathLike]] = (), require_signature: bool = False,
          retries: int = 0, signature: Optional[str] = None,
          on_event: Optional[Callable[[Event], None]] = None) -> Outcome:
    """Flash the device on ``port`` with the flash file ``file``, as tarnock-cli does.

    ``port``: "ttyUSB0", "COM3" or a path; None or "" takes the first port the machine lists.
    ``file``: a path (its signature read from the path + ".minisig"), or the file's bytes
    (``signature``: the text of their minisign signature, if any). ``trusted_keys``: minisign
    public key files trusted besides the trusted-key folders' (--trusted-key);
    ``require_signature``: refuse a file no trusted key signed, even with no key trusted
    (--require-signature). ``retries``: after a failure of the line, run again from the start up
    to this many times, 2 s before the second attempt and twice as long before each further one
    (--retries, 0-10). ``on_event``: called on the calling thread with each Event, the last one
    "finished"; an exception it raises cancels the run and goes on once the port is released.

    Returns the Outcome; ``code`` is tarnock-cli's exit status: 0 success, else the run's result
    code (1, 100-113, 203-210) or 3 (a text that is no number). Raises FileRefused when the file
    is refused (200-202, 211), UsageError for arguments the library refuses, and
    KeyboardInterrupt after Ctrl-C once the run is cancelled and the port released.
    """
    handle = _lib.tarnock_flash_new(port.encode() if port else None)
    if not handle:
        raise MemoryError("tarnock_flash_new")
    events: "queue.SimpleQueue[object]" = queue.SimpleQueue()

    def told(event, _user) -> None:
        events.put(Event._from(event.contents))

    callback = _EventFn(told)
    try:
        if isinstance(file, bytes):
            _check(_lib.tarnock_flash_set_file_bytes(
                handle, file, len(file), signature.encode() if signature is not None else None,
                None))
        else:
            _check(_lib.tarnock_flash_set_file(handle, os.fsencode(file)))
        for key in trusted_keys:
            _check(_lib.tarnock_flash_add_trusted_key(handle, os.fsencode(key)))
        _check(_lib.tarnock_flash_require_signature(handle, int(require_signature)))
        _check(_lib.tarnock_flash_set_retries(handle, retries))
        _check(_lib.tarnock_flash_set_callback(handle, callback, None))
        status: list[int] = []
        # The run on a thread of its own (ctypes lets go of the interpreter meanwhile), so that
        # this thread takes Ctrl-C and the caller's callback runs here.
        runner = threading.Thread(target=lambda: (status.append(_lib.tarnock_flash_run(handle)),
                                                  events.put(None)), daemon=True)
        runner.start()
        failure: Optional[BaseException] = None
        while True:
            try:
                try:
                    # A short wait, so that Ctrl-C is taken where locks cannot be interrupted.
                    event = events.get(timeout=0.1)
                except queue.Empty:
                    continue
                if event is None:
                    break
                if on_event is not None and failure is None:
                    on_event(event)
            except BaseException as error:  # Ctrl-C, or the callback's own
                _lib.tarnock_flash_cancel(handle)
                failure = failure or error
        runner.join()
        if failure is not None:
            raise failure
        if status[0] == USAGE_ERROR and not _lib.tarnock_flash_outcome(handle):
            raise _usage_error()
        outcome = Outcome._from(_lib.tarnock_flash_outcome(handle).contents)
        if outcome.code in FILE_REFUSED_CODES:
            raise FileRefused(outcome)
        return outcome
    finally:
        _lib.tarnock_flash_free(handle)


@dataclass(frozen=True)
class Port:
    """One serial port of the machine, as ``tarnock-cli --list-ports --verbose`` describes it.
    ``kind``: "usb", "built-in", "pci", "serial", "bluetooth", "simulator" or "unknown";
    ``identity``: names with the same identity open the same device."""
    name: str
    kind: str
    description: str
    by_id: str
    usb_id: str
    serial_number: str
    identity: str
    latency_timer_ms: int


def ports() -> list[Port]:
    """The machine's serial ports sorted by name, as the window lists them (its first is the
    port a flash takes without one). Raises TarnockError when the system's list cannot be
    read."""
    handle = ctypes.c_void_p()
    if _lib.tarnock_ports(ctypes.byref(handle)) != 0:
        raise TarnockError("the list of serial ports cannot be read")
    try:
        listed = []
        for i in range(_lib.tarnock_port_list_count(handle)):
            p = _lib.tarnock_port_list_get(handle, i).contents
            listed.append(Port(_text(p.name), _text(p.kind), _text(p.description),
                               _text(p.by_id), _text(p.usb_id), _text(p.serial_number),
                               _text(p.identity), p.latency_timer_ms))
        return listed
    finally:
        _lib.tarnock_port_list_free(handle)


@dataclass(frozen=True)
class FileCheck:
    """What ``tarnock-cli --check-file`` says of a flash file: ``status`` is the code a run
    would end its load with (0, 200-202, 211, or 3), ``error`` why it cannot be loaded (else
    ""), ``description`` the object ``--check-file --json`` prints (signature, project,
    requirements, enable modes with their expected run times, areas, external flash, and
    ``problems``: why a run would refuse it)."""
    status: int
    error: str
    description: dict


def check_file(path: Union[str, os.PathLike] = "FLASH.DAT", *,
               trusted_keys: Iterable[Union[str, os.PathLike]] = (),
               require_signature: bool = False) -> FileCheck:
    """Describe the flash file at ``path`` as a run takes it, touching no port
    (``tarnock-cli --check-file``), under the trusted-key folders' keys and ``trusted_keys``.
    Raises UsageError for a key file that cannot be taken."""
    keys = [os.fsencode(key) for key in trusted_keys]
    array = (ctypes.c_char_p * max(len(keys), 1))(*keys)
    text = ctypes.c_void_p()
    status = _lib.tarnock_check_file(os.fsencode(path), array, len(keys), int(require_signature),
                                     ctypes.byref(text))
    if not text:
        raise _usage_error()
    try:
        description = json.loads(ctypes.string_at(text).decode("utf-8", "replace"))
    finally:
        _lib.tarnock_free(text)
    return FileCheck(status, description.get("error", ""), description)


def version() -> str:
    """The library's version, as ``tarnock-cli --version`` gives it."""
    return _text(_lib.tarnock_version())

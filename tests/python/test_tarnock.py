"""The Python module over libtarnock, run by pytest against tarnock-devsim on a pseudo-terminal:
a flash with its events and the device's memory compared, a refused file, Ctrl-C."""

import os
import signal
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import tarnock

BIN = Path(os.environ["TARNOCK_BIN_DIR"])
EXT_SIZE = 1 << 20  # the simulator's external flash
APP_LINES = [(0x1000 + 16 * n, bytes((n * 16 + b) & 0xFF for b in range(16))) for n in range(40)]
EXT_LINES = [(0x10000 + 16 * k, bytes((k * 16 + b + 7) & 0xFF for b in range(16)))
             for k in range(40)]


def flash_file(path: Path) -> None:
    """A flash file that fits the simulator's defaults: APP_LINES and EXT_LINES."""
    keys = [("Flash", "Generator", "Romsmith Version 2"), ("Flash", "Projectname", "Python"),
            ("Flash", "Date", "2026-12-17"), ("Flash", "Require_Flash", "3"),
            ("Flash", "Require_Product", "1234"), ("Flash", "Require_Variant", "1"),
            ("Flash", "Require_Software", "1"), ("Device", "ErasePageSize", "512"),
            ("Device", "EnableByMaster", "False"), ("Device", "EnableModes", "05"),
            ("Device", "Areas", "1"), ("Area01", "Entries", str(len(APP_LINES))),
            ("Area01", "Critical", "False")]
    keys += [("Area01", f"{n + 1:05d}", f"{address:04X} " + " ".join(f"{b:02X}" for b in data))
             for n, (address, data) in enumerate(APP_LINES)]
    keys += [("eStor1", "ErasePageSize", "4096"), ("eStor1", "SATenable", "0")]
    keys += [("eStor1", f"D{k:06d}", f"{address:08X} " + " ".join(f"{b:02X}" for b in data))
             for k, (address, data) in enumerate(EXT_LINES)]
    keys += [("eStor1", f"D{len(EXT_LINES):06d}", "xxxxxxxx")]
    path.write_bytes("".join(f'({s}, {k}) = "{v}"\r\n' for s, k, v in keys).encode())


def memory(size: int, lines) -> bytes:
    image = bytearray(b"\xff" * size)
    for address, data in lines:
        image[address:address + len(data)] = data
    return bytes(image)


class Devsim:
    """tarnock-devsim on a pseudo-terminal, its memories dumped into `folder` when it stops."""

    def __init__(self, folder: Path, *args: str):
        self.app, self.ext = folder / "app.bin", folder / "ext.bin"
        self.process = subprocess.Popen(
            [BIN / "tarnock-devsim", "--dump-app", self.app, "--dump-ext", self.ext, *args],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.port = self.process.stdout.readline().strip()

    def stop(self) -> int:
        self.process.send_signal(signal.SIGINT)
        return self.process.wait(timeout=30)


@pytest.fixture
def folder(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    flash_file(tmp_path / "FLASH.DAT")
    return tmp_path


def test_flash_tells_its_events_and_the_device_holds_the_image(folder):
    devsim = Devsim(folder)
    events = []
    outcome = tarnock.flash(devsim.port, "FLASH.DAT", on_event=events.append)
    assert devsim.stop() == 0
    assert (outcome.code, outcome.code_text) == (0, "the flash was successful")
    assert (outcome.text, outcome.detail) == (["Flash was successful"], [])
    assert (outcome.enable_mode, outcome.attempts, outcome.lost_port) == (5, 1, "")
    assert outcome.device == tarnock.Device("03", "1234", "01", "01")
    kinds = [event.kind for event in events]
    assert kinds[0] == "status" and kinds[-1] == "finished"
    assert {"project", "device", "progress", "message"} <= set(kinds)
    assert events[-1].outcome == outcome
    assert [e.text for e in events if e.kind == "project"] == ["Python"]
    statuses = [e for e in events if e.kind == "status"]
    assert (statuses[-1].text, statuses[-1].percent) == ("Done", 100)
    assert devsim.app.read_bytes() == memory(0x10000, APP_LINES)
    assert devsim.ext.read_bytes() == memory(EXT_SIZE, EXT_LINES)


def test_the_file_given_by_its_bytes(folder):
    devsim = Devsim(folder)
    outcome = tarnock.flash(devsim.port, (folder / "FLASH.DAT").read_bytes())
    assert devsim.stop() == 0
    assert outcome.code == 0
    assert devsim.app.read_bytes() == memory(0x10000, APP_LINES)


def test_an_unsigned_file_refused_raises_with_the_text_people_see(folder):
    devsim = Devsim(folder)
    with pytest.raises(tarnock.FileRefused) as refused:
        tarnock.flash(devsim.port, "FLASH.DAT", require_signature=True)
    assert devsim.stop() == 0
    assert refused.value.outcome.code == 211
    assert str(refused.value).startswith("Tarnock (00211): ")
    assert "FLASH.DAT.minisig" in str(refused.value)
    assert devsim.app.read_bytes() == memory(0x10000, [])


@pytest.mark.parametrize("edit, code, reason", [
    (lambda text: text, 211, "FLASH.DAT.minisig"),  # unsigned, a signature required
    (lambda text: text.replace(b"(Flash, Date)", b"(Flash, Dated)"), 201, None),
    (lambda text: text.replace(b'(Device, ErasePageSize) = "512"', b'(Device, ErasePageSize) = "0"'),
     202, "the erase page size is 0 bytes, but areas 1 to 3 have lines"),
])
def test_the_library_gives_the_gates_code_and_reasons(folder, edit, code, reason):
    path = folder / "FLASH.DAT"
    path.write_bytes(edit(path.read_bytes()))
    check = tarnock.check_file("FLASH.DAT", require_signature=code == 211)
    devsim = Devsim(folder)
    with pytest.raises(tarnock.FileRefused) as refused:
        tarnock.flash(devsim.port, "FLASH.DAT", require_signature=code == 211)
    assert devsim.stop() == 0
    assert (refused.value.outcome.code, check.status) == (code, code)
    assert devsim.app.read_bytes() == memory(0x10000, [])
    said = check.description.get("problems") or check.error.splitlines()[1:]
    assert refused.value.outcome.detail == said
    if reason:
        assert any(reason in line for line in said)


def test_a_key_passed_over_refuses_what_no_trusted_key_verifies(folder, monkeypatch):
    keys = folder / "config" / "tarnock" / "trusted-keys"
    keys.mkdir(parents=True)
    (keys / "maker.pub").write_text("untrusted comment: minisign public key\n")
    (keys / "maker.pub").chmod(0o664)  # as a umask of 002 leaves it
    monkeypatch.setenv("XDG_CONFIG_HOME", str(folder / "config"))
    reason = (f"passed over the key file {keys / 'maker.pub'}: others can write to it "
              "(mode 0664); make it the maker's public key")
    devsim = Devsim(folder)
    with pytest.raises(tarnock.FileRefused) as refused:
        tarnock.flash(devsim.port, "FLASH.DAT")
    assert devsim.stop() == 0
    assert refused.value.outcome.code == 211
    assert reason in str(refused.value)
    assert devsim.app.read_bytes() == memory(0x10000, [])
    check = tarnock.check_file("FLASH.DAT")
    assert check.status == 211
    assert any(reason in problem for problem in check.description["problems"])


@pytest.mark.parametrize("arguments, error", [
    ({"retries": 11}, "retries 11 outside 0-10"),
    ({"trusted_keys": ["missing.pub"]},
     "cannot take the trusted key missing.pub: No such file or directory"),
])
def test_usage_errors_raise_with_their_reason(folder, arguments, error):
    with pytest.raises(tarnock.UsageError, match=f"^{error}$"):
        tarnock.flash("ttyNONE", "FLASH.DAT", **arguments)


CHILD = textwrap.dedent("""
    import sys, tarnock
    def show(event):
        if event.kind == "status":
            print(event.text, flush=True)
    try:
        tarnock.flash(sys.argv[1], "FLASH.DAT", on_event=show)
        print("not interrupted")
    except KeyboardInterrupt:
        print("interrupted")
        sys.exit(130)
""")


def test_ctrl_c_cancels_the_run_and_releases_the_port(folder):
    """SIGINT to the process that flashes ends the run, the port released: the next flash of
    the same port succeeds."""
    devsim = Devsim(folder, "--pacing")
    child = subprocess.Popen([sys.executable, "-c", CHILD, devsim.port],
                             stdout=subprocess.PIPE, text=True)
    for line in child.stdout:
        if "WRITE" in line:
            break
    child.send_signal(signal.SIGINT)
    assert child.stdout.read().splitlines()[-1] == "interrupted"
    assert child.wait(timeout=30) == 130
    assert tarnock.flash(devsim.port, "FLASH.DAT").code == 0
    assert devsim.stop() == 0


def test_ports_lists_the_simulator(folder):
    devsim = Devsim(folder)
    listed = tarnock.ports()
    devsim.stop()
    simulators = [port for port in listed if port.kind == "simulator"]
    assert simulators and all(port.description == "Tarnock device simulator"
                              for port in simulators)
    assert [port.name for port in listed] == sorted(port.name for port in listed)


def test_check_file_says_what_check_file_says(folder):
    check = tarnock.check_file("FLASH.DAT")
    assert (check.status, check.error) == (0, "")
    assert check.description["project"] == "Python"
    assert check.description["signature"]["state"] == "unsigned"
    assert check.description["enable_modes"][0]["mode"] == "05"
    missing = tarnock.check_file("NONE.DAT")
    assert missing.status == 200
    assert missing.error.startswith("Tarnock (00200): ")

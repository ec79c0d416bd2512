#!/usr/bin/env bash
# Flashes a sample FLASH.DAT into a simulated device on a pseudo-terminal with tarnock-cli,
# then compares the device's memory dumps with the image byte for byte.
# Usage: demo.sh BIN_DIR   (the folder holding tarnock-cli and tarnock-devsim)
set -euo pipefail

bin="$(cd "${1:?usage: demo.sh BIN_DIR}" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/tarnock-demo.XXXXXX")"
sim_pid=""
cleanup() {
  if [[ -n "$sim_pid" ]]; then kill "$sim_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
cd "$work"

app_size=65536
ext_size=1048576

# One line of the image: NUMBER ADDRESS_HEX_DIGITS ADDRESS; 16 data bytes that vary with the
# line, 02 and 03 among them.
line_bytes() {
  local n=$1 b out=""
  for b in $(seq 0 15); do out+=$(printf ' %02X' $(((n * 7 + b * 13) & 255))); done
  echo "$out"
}

{
  entry() { printf '(%s, %s) = "%s"\r\n' "$1" "$2" "$3"; }
  entry Flash Generator "Romsmith Version 2"
  entry Flash Projectname "Tarnock demo"
  entry Flash Date "$(date +%Y-%m-%d)"
  entry Flash Require_Flash 3
  entry Flash Require_Product 1234
  entry Flash Require_Variant 1
  entry Flash Require_Software 1
  entry Device ErasePageSize 512
  entry Device EnableByMaster False
  entry Device EnableModes "02 05"
  entry Device Areas 2
  # Area 1: 96 lines from 1000 (written in super-big blocks).
  entry Area01 Entries 96
  entry Area01 Critical False
  for j in $(seq 1 96); do
    entry Area01 "$(printf %05d "$j")" "$(printf %04X $((0x1000 + (j - 1) * 16)))$(line_bytes "$j")"
  done
  # Area 2: one critical page of 32 lines from 0000, through the loader's table.
  entry Area02 Entries 32
  entry Area02 Critical True
  for j in $(seq 1 32); do
    entry Area02 "$(printf %05d "$j")" "$(printf %04X $(((j - 1) * 16)))$(line_bytes $((j + 500)))"
  done
  # External flash: 70 lines from 00010000 (four blocks of 16, then single lines).
  entry eStor1 ErasePageSize 4096
  entry eStor1 SATenable 0
  for k in $(seq 0 69); do
    entry eStor1 "$(printf D%06d "$k")" "$(printf %08X $((0x10000 + k * 16)))$(line_bytes $((k + 900)))"
  done
  entry eStor1 D000070 xxxxxxxx
} > FLASH.DAT

# The memories as they must be afterwards: erased (FF) everywhere but the image's lines.
erased() { head -c "$1" /dev/zero | tr '\0' '\377' > "$2"; }
erased "$app_size" app.expected
erased "$ext_size" ext.expected
put() {  # FILE ADDRESS "XX XX ..."
  local bytes=""
  for b in $3; do bytes+="\\x$b"; done
  printf "$bytes" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
for j in $(seq 1 96); do put app.expected $((0x1000 + (j - 1) * 16)) "$(line_bytes "$j")"; done
for j in $(seq 1 32); do put app.expected $(((j - 1) * 16)) "$(line_bytes $((j + 500)))"; done
for k in $(seq 0 69); do put ext.expected $((0x10000 + k * 16)) "$(line_bytes $((k + 900)))"; done

echo "== Simulated device: a loader at 115200 baud on a pseudo-terminal"
"$bin/tarnock-devsim" --dump-app app.dump --dump-ext ext.dump > devsim.out 2> devsim.err &
sim_pid=$!
for _ in $(seq 200); do
  [[ -s devsim.out ]] && break
  sleep 0.05
done
port="$(head -n 1 devsim.out)"
[[ -n "$port" ]] || { cat devsim.err >&2; echo "the simulator did not start" >&2; exit 1; }
echo "port: $port"

echo "== Flashing $work/FLASH.DAT"
status=0
"$bin/tarnock-cli" --port "$port" --file FLASH.DAT || status=$?

kill -INT "$sim_pid"
wait "$sim_pid" || true
sim_pid=""

echo "== Verifying the device's memories against the image"
verdict=0
for memory in app ext; do
  if cmp -s "$memory.dump" "$memory.expected"; then
    echo "$memory: every byte arrived"
  else
    echo "$memory: differs from the image:" >&2
    cmp "$memory.dump" "$memory.expected" | head -n 5 >&2 || true
    verdict=1
  fi
done
if [[ $status -ne 0 || $verdict -ne 0 ]]; then
  echo "demo failed (tarnock-cli exit status $status); files kept in $work" >&2
  exit 1
fi
echo "Demo done: the flash run succeeded and every byte was verified."
rm -rf "$work"

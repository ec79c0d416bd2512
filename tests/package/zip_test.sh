#!/bin/sh
# Builds the Windows zip from the build folder $1 and unpacks it: the programs and tarnock.dll,
# stripped (checked with the objdump $2), at its root with the README and the licence, the
# manual by reader in docs/, the licences of the libraries compiled in in licenses/, all with
# CR LF line ends; the library's header in include/ and its import library in lib/; nothing else.
# The programs import system DLLs only, so the folder runs as copied.
set -eu
build=$1
objdump=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G ZIP -B "$work/out" >/dev/null)
zip=$(ls "$work"/out/tarnock-*-windows-x86_64.zip)
mkdir "$work/root"
(cd "$work/root" && cmake -E tar xf "$zip")

found=$(cd "$work/root" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
docs="./docs/line.txt ./docs/maker.txt ./docs/programs.txt ./docs/safeguards.txt ./docs/technician.txt ./docs/windows.txt"
licenses="./licenses/cpp-httplib.txt ./licenses/libpq.txt ./licenses/openssl.txt"
[ "$found" = "./LICENSE.txt ./README.txt $docs ./include/tarnock/tarnock.h ./lib/libtarnock.dll.a $licenses ./tarnock-cli.exe ./tarnock-pack.exe ./tarnock.dll ./tarnock.exe " ] ||
  { echo "the zip holds: $found"; exit 1; }
for program in tarnock.exe tarnock-cli.exe tarnock-pack.exe tarnock.dll; do
  if "$objdump" -h "$work/root/$program" | grep -q '\.debug_'; then
    echo "not stripped: $program"
    exit 1
  fi
  for dll in $("$objdump" -p "$work/root/$program" | sed -n 's/^\tDLL Name: //p'); do
    case $(echo "$dll" | tr '[:lower:]' '[:upper:]') in
      KERNEL32.DLL | ADVAPI32.DLL | SETUPAPI.DLL | MSVCRT.DLL | USER32.DLL | GDI32.DLL | \
        COMCTL32.DLL | SHELL32.DLL | WS2_32.DLL | SECUR32.DLL) ;;
      *) echo "$program imports $dll, which is no system DLL"; exit 1 ;;
    esac
  done
done
for text in README.txt LICENSE.txt $(cd "$work/root" && ls docs/*.txt licenses/*.txt); do
  [ "$(grep -c "$(printf '\r')\$" "$work/root/$text")" = "$(wc -l <"$work/root/$text")" ] ||
    { echo "$text has lines without CR LF"; exit 1; }
done
head -1 "$work/root/README.txt" | grep -q '^# Tarnock'
grep -q 'PostgreSQL Database Management System' "$work/root/licenses/libpq.txt"
grep -q 'Apache License' "$work/root/licenses/openssl.txt"
grep -q 'MIT License' "$work/root/licenses/cpp-httplib.txt"
# OpenSSL reads its configuration from a folder only administrators write, never from
# /usr/local/ssl, which Windows takes as C:\usr\local\ssl.
grep -qa 'C:/Program Files/Common Files/SSL' "$work/root/tarnock-cli.exe"
if grep -qa '/usr/local/ssl' "$work/root/tarnock-cli.exe"; then
  echo "tarnock-cli.exe names /usr/local/ssl"
  exit 1
fi

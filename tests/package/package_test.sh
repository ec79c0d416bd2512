#!/bin/sh
# Builds the .debs from the build folder $1 (tarnock, libtarnock1, libtarnock-dev,
# python3-tarnock) and checks them as Debian would: lintian finds no error (where lintian is
# installed), the programs are stripped, the man pages compressed without a time stamp, the
# changelog and copyright in place in each. Then unpacks them into a temp root and runs the
# packaged tarnock-cli there: --help, and --check-file on a small flash file; the packaged
# tarnock-pack: a flash file packed from a binary, which --check-file describes; and the
# library's examples, the C one built with the packaged header and pkg-config file: each
# flashes the packaged simulator, whose memory is compared; not when $2 is 1 (the sanitizers'
# build, whose library loads only into programs built with them).
set -eu
build=$1
sanitized=${2:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/tarnock_*.deb)
for package in "$work"/out/*.deb; do dpkg-deb -x "$package" "$work/root"; done

if command -v lintian >/dev/null; then
  lintian --fail-on error "$work"/out/*.deb || { echo "lintian found errors in the packages"; exit 1; }
fi

man=usr/share/man/man1
doc=usr/share/doc/tarnock
for file in usr/bin/tarnock-cli usr/bin/tarnock-devsim usr/bin/tarnock-pack $man/tarnock-cli.1.gz \
            $man/tarnock-devsim.1.gz $man/tarnock-pack.1.gz $doc/changelog.Debian.gz \
            $doc/copyright usr/lib/libtarnock.so.1 usr/lib/libtarnock.so usr/include/tarnock/tarnock.h \
            usr/lib/pkgconfig/tarnock.pc usr/lib/python3/dist-packages/tarnock/__init__.py; do
  [ -e "$work/root/$file" ] || { echo "missing in the package: $file"; exit 1; }
done
for program in "$work"/root/usr/bin/* "$work"/root/usr/lib/libtarnock.so.1; do
  if readelf -S --wide "$program" | grep -q -e '\.symtab' -e '\.debug_'; then
    echo "not stripped: $program"
    exit 1
  fi
done
for page in "$work/root/$man"/*; do
  # gzip's header: flags (no file name) and the modification time, all zero with -n.
  header=$(od -An -tx1 -j3 -N5 "$page" | tr -d ' \n')
  case $page in
    *.1.gz) [ "$header" = 0000000000 ] && gzip -t "$page" ||
              { echo "not compressed with gzip -9n: $page"; exit 1; } ;;
    *) echo "not compressed: $page"; exit 1 ;;
  esac
done
"$work/root/usr/bin/tarnock-cli" --help | grep -q -- '--check-file'

crlf=$(printf '\r')
cat >"$work/FLASH.DAT" <<DAT
(Flash, Generator) = "Romsmith Version 2"$crlf
(Flash, Projectname) = "Packaged Check"$crlf
(Flash, Date) = "2026-12-16"$crlf
(Flash, Require_Flash) = "3"$crlf
(Flash, Require_Product) = "1234"$crlf
(Flash, Require_Variant) = "1"$crlf
(Flash, Require_Software) = "1"$crlf
(Device, ErasePageSize) = "512"$crlf
(Device, EnableByMaster) = "False"$crlf
(Device, EnableModes) = "05"$crlf
(Device, Areas) = "1"$crlf
(Area01, Entries) = "1"$crlf
(Area01, Critical) = "False"$crlf
(Area01, 00001) = "0200 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10"$crlf
(eStor1, ErasePageSize) = "4096"$crlf
(eStor1, SATenable) = "0"$crlf
(eStor1, D000000) = "xxxxxxxx"$crlf
DAT
out=$(cd "$work" && "$work/root/usr/bin/tarnock-cli" --check-file)
echo "$out"
echo "$out" | grep -qx 'Project: Packaged Check'
echo "$out" | grep -qx '  1  0200-020F  1 lines, 16 bytes'
echo "$out" | grep -q '^  05  115200 baud  [0-9.]* s (waits'

"$work/root/usr/bin/tarnock-pack" --help | grep -q -- '--sign'
mkdir "$work/packed"
printf '0123456789abcdefXYZ' >"$work/packed/app.bin"
(cd "$work/packed" && "$work/root/usr/bin/tarnock-pack" --app app.bin@0x0200 --project "Packed Check" \
  --require-loader 3 --require-product 1234 --require-variant 1 --require-software 1 \
  --erase-page-size 512 --enable-modes 05 >/dev/null)
out=$(cd "$work/packed" && "$work/root/usr/bin/tarnock-cli" --check-file)
echo "$out" | grep -qx 'Project: Packed Check'
echo "$out" | grep -qx '  1  0200-0212  2 lines, 19 bytes'

# The library's examples from the packages, each flashing the packaged simulator.
[ "$sanitized" = 1 ] && exit 0
examples=$work/root/usr/share/doc/libtarnock-dev/examples
cc "$examples/flash.c" $(PKG_CONFIG_PATH="$work/root/usr/lib/pkgconfig" pkg-config --cflags --libs tarnock) \
  -o "$work/flash"
python3=/usr/bin/python3
$python3 - "$work/expected.bin" <<'PY'
import sys
image = bytearray(b"\xff" * 0x10000)
image[0x200:0x210] = bytes(range(1, 17))
open(sys.argv[1], "wb").write(image)
PY
for example in c python; do
  "$work/root/usr/bin/tarnock-devsim" --dump-app "$work/app-$example.bin" >"$work/devsim.out" 2>/dev/null &
  devsim=$!
  for _ in $(seq 100); do [ -s "$work/devsim.out" ] && break; sleep 0.05; done
  port=$(head -n1 "$work/devsim.out")
  case $example in
    c) out=$(cd "$work" && LD_LIBRARY_PATH="$work/root/usr/lib" "$work/flash" "$port" FLASH.DAT) ;;
    python) out=$(cd "$work" && LD_LIBRARY_PATH="$work/root/usr/lib" \
                  PYTHONPATH="$work/root/usr/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1 \
                  $python3 "$examples/flash.py" "$port" FLASH.DAT) ;;
  esac
  kill -INT $devsim
  wait $devsim
  echo "$out" | grep -qx 'code 0: the flash was successful' || { echo "$example example: $out"; exit 1; }
  cmp "$work/expected.bin" "$work/app-$example.bin" || { echo "$example example: memory differs"; exit 1; }
done

#!/bin/sh
# Builds the test rig's guest in OUT: Debian's own kernel (fetched once with apt-get download
# and kept in OUT/kernel) and an initramfs holding busybox, udev with its serial rules, the USB
# serial modules, the programs in BIN_DIR with the libraries they link, and the files of
# EXTRA_DIR under /rig. Prints nothing on success; on failure, the reason on stderr.
# Usage: make_guest.sh OUT BIN_DIR EXTRA_DIR
set -eu

out=$1 bin=$2 extra=$3
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "rig: $*" >&2; exit 1; }

[ -x /bin/busybox ] || fail "no /bin/busybox: install the Debian package busybox-static"
[ -x /bin/udevadm ] || fail "no /bin/udevadm: install the Debian package udev"

# The kernel package linux-image-amd64 stands for today; its version moves as Debian updates it.
pkg=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p' | head -n 1)
[ -n "$pkg" ] || fail "apt knows no kernel package behind linux-image-amd64 (run apt-get update)"
mkdir -p "$out/kernel"
deb=$(ls "$out/kernel/${pkg}_"*.deb 2>/dev/null | head -n 1 || true)
if [ -z "$deb" ]; then
  rm -rf "$out/kernel"/*
  # apt checks what it downloads against the signed package lists.
  (cd "$out/kernel" && apt-get download -q "$pkg" >download.log 2>&1) ||
    fail "cannot fetch the kernel package $pkg: $(tail -n 2 "$out/kernel/download.log")"
  deb=$(ls "$out/kernel/${pkg}_"*.deb 2>/dev/null | head -n 1 || true)
  [ -n "$deb" ] || fail "apt-get download left no package $pkg"
fi
version=${pkg#linux-image-}
tree="$out/kernel/tree"
if [ ! -f "$tree/boot/vmlinuz-$version" ]; then
  rm -rf "$tree" && mkdir -p "$tree"
  # Only the kernel image and the USB host and serial drivers are unpacked.
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$tree" --wildcards "./boot/vmlinuz-$version" \
    "./lib/modules/$version/modules.builtin" "./lib/modules/$version/modules.order" \
    "./lib/modules/$version/kernel/drivers/usb/common/*" "./lib/modules/$version/kernel/drivers/usb/core/*" \
    "./lib/modules/$version/kernel/drivers/usb/host/xhci-*" \
    "./lib/modules/$version/kernel/drivers/usb/serial/usbserial.ko" \
    "./lib/modules/$version/kernel/drivers/usb/serial/ftdi_sio.ko" ||
    fail "cannot unpack $deb"
  busybox depmod -b "$tree" "$version" || fail "cannot index the modules of $deb"
fi
cp "$tree/boot/vmlinuz-$version" "$out/vmlinuz"

root="$out/initramfs"
rm -rf "$root" && mkdir -p "$root/bin" "$root/sbin" "$root/usr/bin" "$root/usr/sbin" "$root/lib" \
  "$root/lib64" "$root/proc" "$root/sys" "$root/dev" "$root/run" "$root/tmp" "$root/etc" \
  "$root/usr/lib/udev/rules.d" "$root/lib/systemd" "$root/rig"
cp -a "$tree/lib/modules" "$root/lib/"
cp /bin/busybox "$root/bin/busybox"
# A program and every library it links, at their own paths.
copy_linked() {
  cp -L "$1" "$root$2"
  ldd "$1" | sed -n 's/.*=> \(\/[^ ]*\).*/\1/p; s/^[[:space:]]*\(\/[^ ]*\) .*/\1/p' |
    while read -r lib; do
      mkdir -p "$root$(dirname "$lib")"
      [ -e "$root$lib" ] || cp -L "$lib" "$root$lib"
    done
}
copy_linked /bin/udevadm /bin/udevadm
ln -s /bin/udevadm "$root/lib/systemd/systemd-udevd"
cp /usr/lib/udev/rules.d/60-serial.rules "$root/usr/lib/udev/rules.d/"
for program in tarnock-cli; do
  [ -x "$bin/$program" ] || fail "no $bin/$program: build it first"
  copy_linked "$bin/$program" "/usr/bin/$program"
  # A debug build's symbols would only make the guest slower to load.
  strip --strip-debug "$root/usr/bin/$program"
done
cp "$here/init" "$root/init"
chmod 755 "$root/init"
[ -z "$extra" ] || cp -a "$extra/." "$root/rig/"
echo "root:x:0:0:root:/tmp:/bin/sh" >"$root/etc/passwd"
echo "root:x:0:" >"$root/etc/group"
(cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null) >"$out/initramfs.cpio" ||
  fail "cannot pack the initramfs"

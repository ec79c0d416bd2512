# libsodium for the Windows programs, compiled in from Debian's source package so that each
# .exe stays one file. The source is the package's upstream tarball, libsodium_1.0.18.orig.tar.gz
# (GitHub's archive of upstream's tag 1.0.18; no upstream signature comes with it), used only
# when its SHA-256 is the one pinned here. The pin was taken from `apt-get source libsodium`
# against bookworm's deb-src index (1.0.18-1+deb12u1), which checked the tarball against the
# .dsc's checksums and those against the Release file signed with Debian's archive key; 1.0.18-1
# has the same tarball (one pool file serves every Debian revision of 1.0.18). It is fetched
# once into the build folder; later configure runs, and the tests, need no network.
set(TARNOCK_SODIUM_VERSION 1.0.18)
set(TARNOCK_SODIUM_ORIG_SHA256 d59323c6b712a1519a5daf710b68f5e7fde57040845ffec53850911f10a5d4f4)
set(TARNOCK_SODIUM_ORIG_URL
    https://deb.debian.org/debian/pool/main/libs/libsodium/libsodium_${TARNOCK_SODIUM_VERSION}.orig.tar.gz)

include(${CMAKE_CURRENT_LIST_DIR}/fetch_verified.cmake)

set(sodium_dir ${PROJECT_BINARY_DIR}/libsodium)
set(sodium_tarball ${sodium_dir}/libsodium_${TARNOCK_SODIUM_VERSION}.orig.tar.gz)
set(sodium_source ${sodium_dir}/${TARNOCK_SODIUM_ORIG_SHA256})
set(sodium_library ${sodium_source}/src/libsodium)

# A folder of its own for the extracted tree, named by the checksum: a tree made from another
# tarball is never taken for it. Its scope keeps the helper variables to itself.
block()
  if(NOT EXISTS ${sodium_library}/include/sodium.h)
    tarnock_fetch_verified("libsodium source tarball" ${TARNOCK_SODIUM_ORIG_URL}
                           ${TARNOCK_SODIUM_ORIG_SHA256} ${sodium_tarball})
    set(extract ${sodium_dir}/extract)
    file(REMOVE_RECURSE ${extract})
    file(ARCHIVE_EXTRACT INPUT ${sodium_tarball} DESTINATION ${extract}
         PATTERNS libsodium-${TARNOCK_SODIUM_VERSION}/src/libsodium)
    # Debian's one patch of 1.0.18-1+deb12u1, upstream's commit ad3004ec (CVE-2025-69277: a
    # point outside the main subgroup passed crypto_core_ed25519_is_valid_point), so that the
    # Windows library computes what the Linux one does.
    set(extracted ${extract}/libsodium-${TARNOCK_SODIUM_VERSION}/src)
    set(patched ${extracted}/libsodium/crypto_core/ed25519/ref10/ed25519_ref10.c)
    file(READ ${patched} text)
    set(before [=[
    ge25519_p3 pl;

    ge25519_mul_l(&pl, p);

    return fe25519_iszero(pl.X);
]=])
    set(after [=[
    ge25519_p3 pl;
    fe25519    t;

    ge25519_mul_l(&pl, p);

    fe25519_sub(t, pl.Y, pl.Z);

    return fe25519_iszero(pl.X) & fe25519_iszero(t);
]=])
    string(REPLACE "${before}" "${after}" patched_text "${text}")
    if(patched_text STREQUAL text)
      message(FATAL_ERROR "libsodium: the ed25519 subgroup check to patch is not in ${patched}")
    endif()
    file(WRITE ${patched} "${patched_text}")
    file(MAKE_DIRECTORY ${sodium_source})
    file(RENAME ${extracted} ${sodium_source}/src)
    file(REMOVE_RECURSE ${extract})
  endif()
endblock()

# What configure writes into version.h for this release (configure.ac: library version 10.3,
# not a minimal build).
block()
  set(VERSION ${TARNOCK_SODIUM_VERSION})
  set(SODIUM_LIBRARY_VERSION_MAJOR 10)
  set(SODIUM_LIBRARY_VERSION_MINOR 3)
  set(SODIUM_LIBRARY_MINIMAL_DEF "")
  configure_file(${sodium_library}/include/sodium/version.h.in
                 ${sodium_library}/include/sodium/version.h @ONLY)
endblock()

enable_language(C)
# Every .c of the library, as its Makefile.am lists them; those of the amd64 and AVX assembly
# builds, and the SIMD ones left out below, compile to nothing under their macros.
file(GLOB_RECURSE sodium_sources ${sodium_library}/*.c)
add_library(tarnock_sodium STATIC ${sodium_sources})
# Its own code, built as its makers intend: no warnings of ours, no -Werror, its asserts kept
# (its own build never sets NDEBUG), and the two code-generation flags its configure adds.
set_source_files_properties(${sodium_sources} PROPERTIES COMPILE_OPTIONS "-w")
target_compile_options(tarnock_sodium PRIVATE -UNDEBUG -fno-strict-aliasing -fno-strict-overflow)
target_include_directories(tarnock_sodium SYSTEM PUBLIC ${sodium_library}/include)
target_include_directories(tarnock_sodium PRIVATE ${sodium_library}/include/sodium)
target_compile_definitions(tarnock_sodium PUBLIC SODIUM_STATIC)
# The macros its configure defines for x86_64-w64-mingw32 (taken from a configure run with
# Debian's MinGW-w64), less HAVE_PTHREAD and HAVE_MPROTECT, which its Windows code does not
# use, _FORTIFY_SOURCE, which would need libssp, and AVX, AVX2 and AVX-512: GCC does not align
# the stack for 32- and 64-byte vectors on 64-bit Windows (GCC bug 54412), so those paths
# could fault. The SSE ones need only the 16 bytes the Windows ABI gives; the library picks
# among them at run time by CPUID, each file enabling its instructions with `#pragma GCC
# target`.
target_compile_definitions(tarnock_sodium PRIVATE
  CONFIGURED=1 NATIVE_LITTLE_ENDIAN=1 CPU_UNALIGNED_ACCESS=1 TLS=_Thread_local
  HAVE_C_VARARRAYS=1 HAVE_ALLOCA=1 HAVE_INLINE_ASM=1 HAVE_TI_MODE=1 HAVE_CPUID=1
  HAVE_ATOMIC_OPS=1 HAVE_GETPID=1 HAVE_NANOSLEEP=1 HAVE_INTRIN_H=1 HAVE_RDRAND=1
  HAVE_MMINTRIN_H=1 HAVE_EMMINTRIN_H=1 HAVE_PMMINTRIN_H=1 HAVE_TMMINTRIN_H=1
  HAVE_SMMINTRIN_H=1 HAVE_WMMINTRIN_H=1)
# randombytes takes the system's randomness from RtlGenRandom (SystemFunction036) in ADVAPI32.
target_link_libraries(tarnock_sodium PUBLIC advapi32)
add_library(tarnock::sodium ALIAS tarnock_sodium)

# libpq for the Windows programs, compiled in with the OpenSSL it speaks TLS through, both from
# Debian's source packages (tarnock_debian_source: pinned, fetched once, checked before use), so
# that each program still imports only system DLLs. Each is built with its own build system once,
# at the first configure run, in a folder named by its package's checksum, and marked built for
# its options; later configure runs, and the tests, need no network and build nothing of them
# again until the options change.
# Defines the target PostgreSQL::PostgreSQL.
include(${CMAKE_CURRENT_LIST_DIR}/debian_source.cmake)
find_program(TARNOCK_MAKE make REQUIRED)
find_program(TARNOCK_PERL perl REQUIRED)
cmake_host_system_information(RESULT tarnock_jobs QUERY NUMBER_OF_LOGICAL_CORES)

# tarnock_build_step(WHAT FOLDER COMMAND...): runs COMMAND in FOLDER; stops the build with the
# tail of its log when it fails.
function(tarnock_build_step what folder)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${folder} RESULT_VARIABLE result
                  OUTPUT_FILE ${folder}/tarnock-build.log ERROR_FILE ${folder}/tarnock-build.log)
  if(NOT result EQUAL 0)
    file(READ ${folder}/tarnock-build.log log)
    string(LENGTH "${log}" length)
    if(length GREATER 4000)
      math(EXPR start "${length} - 4000")
      string(SUBSTRING "${log}" ${start} -1 log)
    endif()
    message(FATAL_ERROR "${what} failed (${result}):\n${log}")
  endif()
endfunction()

# The compilers are the -posix ones, as for the programs (cmake/mingw-w64.cmake).
set(TARNOCK_MINGW_PREFIX ${TARNOCK_MINGW_TRIPLE}-)

# OpenSSL: libssl and libcrypto, static, with what a TLS client of PostgreSQL uses. libpq has
# OpenSSL load its configuration file, from the folder OPENSSLDIR names: a cross build would name
# /usr/local/ssl, which Windows reads as C:\usr\local\ssl, a folder any user may make and fill.
# It is named as OpenSSL's own Windows builds name it, under Program Files, where only
# administrators write (a folder of the prefix: Configure takes "C:/..." for a relative one).
set(openssl_options
    mingw64 --cross-compile-prefix=${TARNOCK_MINGW_PREFIX} CC=gcc-posix
    "--prefix=C:/Program Files/Common Files" --openssldir=SSL
    no-shared no-module no-tests no-engine no-dso no-legacy no-async no-comp no-ui-console
    no-srp no-psk no-ssl3 no-dtls no-ts no-ocsp no-cms no-idea no-seed no-camellia no-aria
    no-sm2 no-sm3 no-sm4 no-whirlpool no-mdc2 no-rc2 no-rc4 no-md4 no-rmd160 no-bf no-cast
    no-des no-siphash no-scrypt no-cmp no-ct no-rfc3779 no-gost)
tarnock_debian_source(openssl 3.0.20-1~deb12u2
                      a614474a2773c23b10c0d65f4eccbcf93fdac4749afb7c26d76e1b0340154d3d
                      openssl_tree)
string(SHA256 options_digest "${openssl_options}")
set(openssl_built ${openssl_tree}/tarnock-built-${options_digest})
if(NOT EXISTS ${openssl_built})
  message(STATUS "Building OpenSSL for Windows (once; a few minutes)")
  file(GLOB earlier ${openssl_tree}/tarnock-built-*)
  if(earlier)
    file(REMOVE ${earlier})
  endif()
  tarnock_build_step("Configuring OpenSSL" ${openssl_tree}
    ${TARNOCK_PERL} Configure ${openssl_options})
  # Objects of earlier options would be taken as they are.
  tarnock_build_step("Cleaning OpenSSL" ${openssl_tree} ${TARNOCK_MAKE} clean)
  tarnock_build_step("Building OpenSSL" ${openssl_tree}
    ${TARNOCK_MAKE} -j${tarnock_jobs} build_libs)
  file(TOUCH ${openssl_built})
endif()

# libpq: PostgreSQL's configure for MinGW-w64, then only what libpq is made of: its own
# objects (put into a static library here: its Makefile's libpq.a is the DLL's import library
# on Windows) and the frontend libraries of src/common and src/port.
tarnock_debian_source(postgresql-15 15.18-0+deb12u1
                      d940b57dd029ef0712212164410fcb51854c883f3fc0c3a11486acdfd2ca5947
                      postgresql_tree)
set(libpq_build ${postgresql_tree}-build)
set(libpq_configure
    --host=${TARNOCK_MINGW_TRIPLE} CC=${CMAKE_C_COMPILER} --without-readline --without-zlib
    --without-icu --without-llvm --disable-nls --with-ssl=openssl
    --with-includes=${openssl_tree}/include --with-libraries=${openssl_tree}
    "LIBS=-lws2_32 -lcrypt32 -lgdi32 -luser32 -lbcrypt")
set(libpq_objects fe-auth-scram fe-auth fe-connect fe-exec fe-lobj fe-misc fe-print
    fe-protocol3 fe-secure-common fe-secure-openssl fe-secure fe-trace legacy-pqsignal
    libpq-events pqexpbuffer pthread-win32 win32)
# libpq brings its own few pthread calls for Windows; under names of its own they stay apart
# from the MinGW-w64 pthreads that the programs' std::thread links.
set(renamed)
foreach(call self setspecific getspecific mutex_init mutex_lock mutex_unlock)
  string(APPEND renamed " -Dpthread_${call}=pq_pthread_${call}")
endforeach()
string(SHA256 options_digest "${libpq_configure};${libpq_objects};${renamed}")
set(libpq_built ${libpq_build}/tarnock-built-${options_digest})
if(NOT EXISTS ${libpq_built})
  message(STATUS "Building libpq for Windows (once; a few minutes)")
  file(REMOVE_RECURSE ${libpq_build})
  file(MAKE_DIRECTORY ${libpq_build})
  tarnock_build_step("Configuring PostgreSQL" ${libpq_build}
    ${postgresql_tree}/configure ${libpq_configure})
  tarnock_build_step("Building PostgreSQL's generated headers" ${libpq_build}
    ${TARNOCK_MAKE} -C src/backend generated-headers)
  tarnock_build_step("Building libpgport" ${libpq_build}
    ${TARNOCK_MAKE} -j${tarnock_jobs} -C src/port libpgport_shlib.a pg_config_paths.h)
  tarnock_build_step("Building libpgcommon" ${libpq_build}
    ${TARNOCK_MAKE} -j${tarnock_jobs} -C src/common libpgcommon_shlib.a)
  list(TRANSFORM libpq_objects APPEND .o OUTPUT_VARIABLE object_files)
  tarnock_build_step("Building libpq" ${libpq_build}
    ${TARNOCK_MAKE} -j${tarnock_jobs} -C src/interfaces/libpq "COPT=${renamed}" ${object_files})
  tarnock_build_step("Archiving libpq" ${libpq_build}/src/interfaces/libpq
    ${TARNOCK_MINGW_PREFIX}ar rcs libpq-static.a ${object_files})
  file(TOUCH ${libpq_built})
endif()

# The client's headers alone, in a folder of their own: PostgreSQL's include folder has names
# (common/, port/) that would shadow ours.
set(libpq_include ${PROJECT_BINARY_DIR}/libpq-include)
file(MAKE_DIRECTORY ${libpq_include})
foreach(header ${postgresql_tree}/src/interfaces/libpq/libpq-fe.h
               ${postgresql_tree}/src/include/postgres_ext.h
               ${libpq_build}/src/include/pg_config_ext.h)
  get_filename_component(name ${header} NAME)
  file(COPY_FILE ${header} ${libpq_include}/${name} ONLY_IF_DIFFERENT)
endforeach()
add_library(tarnock_libpq INTERFACE)
target_include_directories(tarnock_libpq SYSTEM INTERFACE ${libpq_include})
target_link_libraries(tarnock_libpq INTERFACE
  ${libpq_build}/src/interfaces/libpq/libpq-static.a
  ${libpq_build}/src/common/libpgcommon_shlib.a ${libpq_build}/src/port/libpgport_shlib.a
  ${openssl_tree}/libssl.a ${openssl_tree}/libcrypto.a
  secur32 ws2_32 crypt32 gdi32 user32 bcrypt shell32)
add_library(PostgreSQL::PostgreSQL ALIAS tarnock_libpq)
# Their licences, which the zip carries.
set_property(GLOBAL APPEND PROPERTY TARNOCK_COMPILED_IN_LICENSES
             "libpq|${postgresql_tree}/COPYRIGHT" "openssl|${openssl_tree}/LICENSE.txt")

# tarnock_fetch_verified(WHAT URL SHA256 FILE): FILE holds the bytes at URL, fetched once with
# TLS verified, and is used only when its SHA-256 is SHA256. A mismatch removes FILE, so that
# the next configure run fetches it again rather than trusting it, and stops the build with
# both checksums named. WHAT names the file in that message.
function(tarnock_fetch_verified what url sha256 file)
  if(NOT EXISTS ${file})
    message(STATUS "Fetching ${url}")
    file(DOWNLOAD ${url} ${file}.part TLS_VERIFY ON STATUS fetched)
    list(GET fetched 0 fetch_code)
    if(NOT fetch_code EQUAL 0)
      file(REMOVE ${file}.part)
      list(GET fetched 1 fetch_text)
      message(FATAL_ERROR "Cannot fetch ${url}: ${fetch_text}")
    endif()
    file(RENAME ${file}.part ${file})
  endif()
  file(SHA256 ${file} received)
  if(NOT received STREQUAL sha256)
    file(REMOVE ${file})
    message(FATAL_ERROR
      "${what} checksum mismatch: ${url}\n"
      "  expected SHA-256 ${sha256}\n"
      "  received SHA-256 ${received}\n"
      "The file was removed; nothing of it was used.")
  endif()
endfunction()

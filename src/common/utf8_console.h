// The programs write UTF-8. A Windows console shows its output code page instead, so a German
// umlaut would come out as two wrong characters there.
#pragma once

namespace tarnock {

// Has the console the program writes to show UTF-8 until the program exits, when its own code
// page is put back. Nothing to do on POSIX systems, whose terminals take the locale's UTF-8,
// nor for output into a file or a pipe.
void UseUtf8Console();

}  // namespace tarnock

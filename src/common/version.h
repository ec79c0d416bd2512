// The release every program and its --version name.
#pragma once

namespace tarnock {

// "1.0.4.6": the project's version as the build sets it.
const char* Version();

}  // namespace tarnock

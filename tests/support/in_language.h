// The program's language for a test.
#pragma once

#include "common/translate.h"

namespace tarnock::test {

// The program's language for the object's life; English again afterwards, as tests run in.
class InLanguage {
 public:
  explicit InLanguage(Language language) { SetLanguage(language); }
  ~InLanguage() { SetLanguage(Language::English); }
  InLanguage(const InLanguage&) = delete;
  InLanguage& operator=(const InLanguage&) = delete;
};

}  // namespace tarnock::test

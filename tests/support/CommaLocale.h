#pragma once
#include <memory>
#include <string>

#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

namespace tessiktest {

// A locale whose decimal point is a comma, compiled with localedef into a private folder (the
// install script installs the locale sources), made current for `category` for the object's
// lifetime; "C" is put back afterwards. Error() says why it could not be made, else empty.
class CommaLocale {
 public:
  explicit CommaLocale(int category);
  ~CommaLocale();
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;
  const std::string& Error() const { return error_; }

 private:
  int category_;
  TempFolder dir_;
  std::unique_ptr<ScopedEnv> env_;
  std::string error_;
};

}  // namespace tessiktest

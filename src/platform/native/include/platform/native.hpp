#pragma once

#include <memory>

#include "platform/platform.hpp"

namespace vornik::platform {

// The operating system's own implementation of every service, for main().
class Native {
 public:
  Native(int argc, char** argv);
  ~Native();
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;

  Platform platform();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vornik::platform

// Makes a write fail the way a full or limited disk does. Test thread only.
#pragma once

#include <signal.h>

#include <sys/resource.h>

namespace tr::test {

// Makes every file write of this process beyond `bytes` fail (EFBIG) while the object lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    m_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_saved;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    ::signal(SIGXFSZ, m_handler);
  }

 private:
  rlimit m_saved{};
  sighandler_t m_handler = SIG_DFL;
};

}  // namespace tr::test

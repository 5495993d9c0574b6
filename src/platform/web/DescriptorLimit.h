#pragma once

#include <cstddef>

namespace web {

// The process's limit on open file descriptors (RLIMIT_NOFILE): every connection takes one.

// The soft limit now; 0 when it cannot be read.
std::size_t descriptorLimit();

// Raises the soft limit to the hard one (systemd starts services at 1024 soft, with a far
// higher hard limit) and returns the soft limit in force afterwards. Domivo waits on
// descriptors with epoll only, never select(), so descriptors above 1024 are safe.
std::size_t raiseDescriptorLimit();

}  // namespace web

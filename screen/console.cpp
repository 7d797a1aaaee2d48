#include "screen/console.h"

namespace scrivlet {

Key Console::WaitKey() {
  for (;;) {
    if (const std::optional<Key> key = PollKey()) return *key;
    IdleWait();
  }
}

}  // namespace scrivlet

#include "screen/console.h"

namespace scrivlet {

std::string Console::WaitKey() {
  for (;;) {
    std::string key = PollKey();
    if (!key.empty()) return key.substr(0, 1);
    IdleWait();
  }
}

}  // namespace scrivlet

// Apart from the key readers: the push-to-talk cycle needs the scope of a code without linking
// the X11 reader.
#include <linux/input.h>

#include "platform/key_state.h"

namespace vantor::platform {

KeyScope key_scope(std::uint16_t code) {
  return code >= BTN_MOUSE && code <= BTN_TASK ? KeyScope::Buttons : KeyScope::Keys;
}

}  // namespace vantor::platform

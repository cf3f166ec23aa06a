/*
 * Admits every asked-for hand-out, and one unasked one per reset.
 */
#include "shell/hand_out_gate.h"

namespace shell {

bool HandOutGate::admit(bool user_initiated) {
  if (user_initiated) return true;
  if (unasked_used_) return false;
  unasked_used_ = true;
  return true;
}

}  // namespace shell

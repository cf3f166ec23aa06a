// How often a page may hand an address to the system without the player asking: a page that sets
// location to tel:, mailto: or another host in a loop must not open the player's applications
// again and again. One such hand-out per page load; the next waits until the player has used the
// page (a click, a key). Hand-outs the player asked for always go ahead.
#pragma once

namespace shell {

class HandOutGate {
 public:
  // Whether a main-frame hand-out may go ahead now; one the player did not ask for is counted.
  bool admit(bool user_initiated);
  // A new document in the main frame.
  void page_loaded() { unasked_used_ = false; }
  // The player clicked or typed in the page.
  void player_input() { unasked_used_ = false; }

 private:
  bool unasked_used_ = false;
};

}  // namespace shell

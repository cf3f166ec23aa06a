// Ends through the shell's fatal path, as a failed start-up does.
#include "shell/fatal.h"

int main() {
  shell::fatal("Kestrova Poker could not start", "the probe's cause");
}

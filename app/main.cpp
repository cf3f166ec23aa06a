/*
 * Hands the whole program to kestrova::start, which never returns.
 */
#include "app/startup.h"

int main() {
  kestrova::start();
}

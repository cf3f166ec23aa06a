/*
 * Returns the scenario's setting for one undocumented runtime behaviour, read from the
 * environment: a listed setting, or any digit string where the settings are numbers, is kept;
 * anything else gives the first listed setting.
 */
#include "facts.h"

#include <windows.h>

#include <algorithm>

namespace standin {

std::string fact(const char* name, std::initializer_list<const char*> settings) {
  char value[64] = {};
  const std::string variable = std::string("KESTROVA_STANDIN_") + name;
  GetEnvironmentVariableA(variable.c_str(), value, sizeof value);
  const std::string chosen = value;
  // A number is its own setting where the list gives a default number.
  const bool numeric = !chosen.empty() && std::all_of(chosen.begin(), chosen.end(),
                                                      [](char c) { return c >= '0' && c <= '9'; });
  for (const char* setting : settings) {
    if (chosen == setting) return chosen;
  }
  const bool numbers = std::all_of(settings.begin(), settings.end(),
                                   [](const char* s) { return *s >= '0' && *s <= '9'; });
  // Example: settings {"0"} and a variable holding "404" give "404".
  if (numeric && numbers) return chosen;
  return *settings.begin();
}

}  // namespace standin

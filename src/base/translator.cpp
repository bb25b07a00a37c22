/*
 * Looks up English texts in a table filled by add. The const char* form also refuses a translation
 * whose printf signature differs, returning the English pointer itself.
 */
#include "base/translator.h"

#include "base/printf_conversions.h"

namespace busprobe {

const std::string* Translator::added(std::string_view english) const {
  // An empty table skips building a std::string key for the lookup.
  if (table_.empty()) return nullptr;
  const auto it = table_.find(std::string(english));
  return it == table_.end() ? nullptr : &it->second;
}

std::string_view Translator::translate(std::string_view english) const {
  const std::string* found = added(english);
  return found ? std::string_view(*found) : english;
}

const char* Translator::translate(const char* english) const {
  if (english == nullptr) return english;
  const std::string* found = added(english);
  if (found == nullptr || PrintfConversions(*found) != PrintfConversions(english)) return english;
  return found->c_str();
}

void Translator::add(std::string english, std::string translated) {
  // Adding the same English text again replaces the earlier translation.
  table_.insert_or_assign(std::move(english), std::move(translated));
}

}  // namespace busprobe

#include <cctype>
#include <unordered_map>

#include "base/printf_conversions.h"
#include "i18n/localisation.h"

namespace busprobe {

namespace {

constexpr size_t kBadLineChars = 80;

// Where the texts of one source language are: the first group holding a text, and for the rare
// text held by several groups, the next group holding it.
struct SourceIndex {
  std::unordered_map<std::string_view, uint32_t> first;
  std::unordered_map<uint32_t, uint32_t> next;
};

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ShortCodeLanguage(char c) {
  switch (Lower(c)) {
    case 'd':
      return "de";
    case 'e':
      return "en";
    case 'f':
      return "fr";
    case 'i':
      return "it";
    case 's':
      return "es";
    default:
      return "??";
  }
}

// \n, \r and \t become the characters; any other backslash stays as it is.
std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char c = s[i + 1];
      if (c == 'n' || c == 'r' || c == 't') {
        out += c == 'n' ? '\n' : c == 'r' ? '\r' : '\t';
        ++i;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// At most `limit` bytes, never ending inside a UTF-8 sequence.
std::string_view CutUtf8(std::string_view s, size_t limit) {
  if (s.size() <= limit) return s;
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// Calls `line` for every line of `content`. Lines end at CR LF or LF CR; in the built-in table
// also at NUL; in a file without any CR (written on Linux) at every LF. Elsewhere a lone LF or CR
// is part of a text.
template <class Fn>
void ForEachLine(std::string_view content, bool builtIn, Fn&& line) {
  const bool lfOnly = !builtIn && content.find('\r') == std::string_view::npos;
  size_t start = 0;
  const size_t n = content.size();
  size_t i = 0;
  while (i < n) {
    const char c = content[i];
    size_t separator = 0;
    if (builtIn && c == '\0') {
      separator = 1;
    } else if (c == '\n' && lfOnly) {
      separator = 1;
    } else if ((c == '\r' || c == '\n') && i + 1 < n && content[i + 1] == (c == '\r' ? '\n' : '\r')) {
      separator = 2;
    }
    if (separator == 0) {
      ++i;
      continue;
    }
    line(content.substr(start, i - start));
    i += separator;
    start = i;
  }
  if (start < n) line(content.substr(start));
}

}  // namespace

using Group = TranslationTable::Group;
using Translation = TranslationTable::Translation;

struct TranslationTable::Data {
  std::vector<Group> groups;
  std::vector<Language> languages;
  std::vector<BadLine> badLines;
  std::unordered_map<std::string, SourceIndex> sources;  // by language code, "en" included

  void index() {
    for (uint32_t g = 0; g < groups.size(); ++g) {
      add("en", groups[g].english, g);
      // Only the first line of a language in a group is its text there.
      for (size_t t = 0; t < groups[g].translations.size(); ++t) {
        const Translation& tr = groups[g].translations[t];
        if (groups[g].text(tr.code) == &tr.text) add(tr.code, tr.text, g);
      }
    }
  }

  void add(const std::string& code, const std::string& text, uint32_t group) {
    SourceIndex& source = sources[code];
    const auto [it, inserted] = source.first.emplace(text, group);
    if (inserted) return;
    // Appended to the chain of groups with this text, in table order.
    uint32_t last = it->second;
    for (auto n = source.next.find(last); n != source.next.end(); n = source.next.find(last))
      last = n->second;
    source.next.emplace(last, group);
  }

  const Group* find(std::string_view from, std::string_view to, std::string_view text,
                    const std::string** found) const {
    const auto source = sources.find(std::string(from));
    if (source == sources.end()) return nullptr;
    const auto first = source->second.first.find(text);
    if (first == source->second.first.end()) return nullptr;
    // The first group in table order that holds both texts.
    for (uint32_t g = first->second;;) {
      if (const std::string* target = groups[g].text(to)) {
        *found = target;
        return &groups[g];
      }
      const auto next = source->second.next.find(g);
      if (next == source->second.next.end()) return nullptr;
      g = next->second;
    }
  }
};

TranslationTable::TranslationTable() : d_(std::make_unique<Data>()) {}
TranslationTable::~TranslationTable() = default;
TranslationTable::TranslationTable(TranslationTable&&) noexcept = default;
TranslationTable& TranslationTable::operator=(TranslationTable&&) noexcept = default;

TranslationTable TranslationTable::parse(std::string_view content, bool builtIn) {
  TranslationTable table;
  Data& d = *table.d_;
  // A byte order mark some editors put at the start of a UTF-8 file is no part of the first line.
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  int lineNumber = 0;
  ForEachLine(content, builtIn, [&](std::string_view line) {
    ++lineNumber;
    if (line.empty() || line[0] == ';') return;
    if (line[0] == ':') {
      d.groups.push_back(Group{Unescape(line.substr(1)), {}});
      return;
    }
    std::string code;
    std::string_view text;
    if (line.size() >= 2 && IsLetter(line[0]) && line[1] == ':') {
      code = ShortCodeLanguage(line[0]);
      text = line.substr(2);
    } else if (line.size() >= 3 && IsLetter(line[0]) && IsLetter(line[1]) && line[2] == ':') {
      code = {Lower(line[0]), Lower(line[1])};
      text = line.substr(3);
    }
    // A translation before the first group belongs to no text: as wrong as a line of no form.
    if (code.empty() || d.groups.empty()) {
      d.badLines.push_back(BadLine{lineNumber, std::string(CutUtf8(line, kBadLineChars))});
      return;
    }
    Group& group = d.groups.back();
    Translation translation{std::move(code), Unescape(text), false};
    translation.sameConversions = PrintfConversions(translation.text) == PrintfConversions(group.english);
    group.translations.push_back(std::move(translation));
  });
  for (const Group& group : d.groups) {
    if (group.english != "<languages>") continue;
    for (const Translation& t : group.translations) {
      bool known = false;
      for (const Language& l : d.languages) known = known || l.code == t.code;
      if (!known) d.languages.push_back(Language{t.code, t.text});
    }
    break;
  }
  d.index();
  return table;
}

const std::string* TranslationTable::find(std::string_view from, std::string_view to,
                                          std::string_view text) const {
  const std::string* found = nullptr;
  return d_->find(from, to, text, &found) ? found : nullptr;
}

const std::string* TranslationTable::findFormat(std::string_view to, std::string_view english) const {
  const std::string* found = nullptr;
  const Group* group = d_->find("en", to, english, &found);
  if (group == nullptr) return nullptr;
  if (found == &group->english) return found;
  for (const Translation& t : group->translations)
    if (&t.text == found) return t.sameConversions ? found : nullptr;
  return nullptr;
}

const std::vector<TranslationTable::Language>& TranslationTable::languages() const {
  return d_->languages;
}

const std::vector<TranslationTable::BadLine>& TranslationTable::badLines() const {
  return d_->badLines;
}

size_t TranslationTable::groupCount() const {
  return d_->groups.size();
}

const std::vector<TranslationTable::Group>& TranslationTable::groups() const {
  return d_->groups;
}

const std::string* TranslationTable::Group::text(std::string_view code) const {
  if (code == "en") return &english;
  for (const Translation& t : translations)
    if (t.code == code) return &t.text;
  return nullptr;
}

}  // namespace busprobe

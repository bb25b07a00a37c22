// Translation lookups (every message text passes one) and the switch to a language with a full
// language file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "i18n/localisation.h"

namespace busprobe {
namespace {

// A language file of about 250 KB (the largest a file may be is just under 256000 bytes): groups
// shaped like the program's messages, each with a German line.
std::string LargeTable(std::vector<std::string>* english) {
  std::string table = ":<languages>\nen:English\nde:Deutsch\n";
  for (int i = 0; table.size() < 250000; ++i) {
    const std::string text = "Client" + std::to_string(i) + ": Timeout accessing object 0x%04X.%02X.";
    if (english) english->push_back(text);
    table +=
        ":" + text + "\nde:Client" + std::to_string(i) + ": Zeitüberschreitung bei Objekt 0x%04X.%02X.\n";
  }
  return table;
}

struct LargeFile {
  LargeFile() {
    path =
        (std::filesystem::temp_directory_path() / ("bench_translation_" + std::to_string(getpid()))).string();
    std::ofstream(path, std::ios::binary) << LargeTable(&english);
  }
  ~LargeFile() { std::remove(path.c_str()); }
  std::string path;
  std::vector<std::string> english;
};

// Lookups of texts the table holds, as the messages window's formats are looked up.
void BM_TranslateHits(benchmark::State& state) {
  LargeFile file;
  Localisation localisation([](const std::string&) {});
  localisation.SetLanguage("de", file.path, false);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(localisation.translate(file.english[i].c_str()));
    if (++i == file.english.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["groups"] = static_cast<double>(file.english.size());
}
BENCHMARK(BM_TranslateHits);

// Texts without a translation (the common case for a table that is not complete).
void BM_TranslateMisses(benchmark::State& state) {
  LargeFile file;
  Localisation localisation([](const std::string&) {});
  localisation.SetLanguage("de", file.path, false);
  std::vector<std::string> missing;
  for (int i = 0; i < 1000; ++i)
    missing.push_back("Server" + std::to_string(i) + ": no such text in the table");
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(localisation.translate(missing[i].c_str()));
    if (++i == missing.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TranslateMisses);

// Every text of the built-in table, German as the program shows it.
void BM_TranslateBuiltIn(benchmark::State& state) {
  Localisation localisation([](const std::string&) {});
  localisation.SetLanguage("de", "", false);
  std::vector<std::string> english;
  for (const auto& group : ParsedBuiltInTranslationTable().groups()) english.push_back(group.english);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(localisation.translate(english[i].c_str()));
    if (++i == english.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["groups"] = static_cast<double>(english.size());
}
BENCHMARK(BM_TranslateBuiltIn);

// English: the text itself, no lookup at all.
void BM_TranslateEnglish(benchmark::State& state) {
  Localisation localisation([](const std::string&) {});
  const char* text = "Loaded Busprobe command file from \"%s\" .";
  for (auto _ : state) benchmark::DoNotOptimize(localisation.translate(text));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TranslateEnglish);

// Choosing a language whose file is read, parsed and indexed whole.
void BM_SetLanguageLargeFile(benchmark::State& state) {
  LargeFile file;
  Localisation localisation([](const std::string&) {});
  for (auto _ : state) localisation.SetLanguage("de", file.path, false);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(file.path)));
}
BENCHMARK(BM_SetLanguageLargeFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace busprobe

BENCHMARK_MAIN();

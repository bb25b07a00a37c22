// Reading Intel HEX text (goal: 100 MB/s of text) and the image's CRC-32 over 4 MiB (goal: 1 GB/s).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

#include "firmware/firmware_image.h"
#include "firmware/record_files.h"

namespace busprobe {
namespace {

// 4 MiB over all 64 pages, written 32 bytes a line: about 9.5 MB of text.
FirmwareImage FullImage() {
  FirmwareImage image;
  uint32_t x = 12345;
  for (uint32_t a = 0x08000000; a < 0x08400000; ++a) {
    x = x * 1103515245 + 12345;
    image.storeByte(a, static_cast<uint8_t>(x >> 16));
  }
  return image;
}

void BM_ReadIntelHexText(benchmark::State& state) {
  const FirmwareImage source = FullImage();
  const std::string text =
      WriteIntelHexText(source, source.lowest(), source.highest(), RecordWriteOptions{32, 2, ""});
  // BUSPROBE_BENCH_HEX_OUT=<file> keeps the text, to time other tools on the same file.
  if (const char* out = std::getenv("BUSPROBE_BENCH_HEX_OUT")) std::ofstream(out, std::ios::binary) << text;
  FirmwareImage image;
  for (auto _ : state) {
    image.reset();
    const RecordReadResult r = ReadIntelHexText(text, image);
    if (r.errorLine != 0) state.SkipWithError("the text did not read back");
    benchmark::DoNotOptimize(image.highest());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadIntelHexText)->Unit(benchmark::kMillisecond);

void BM_WriteIntelHexText(benchmark::State& state) {
  const FirmwareImage image = FullImage();
  std::size_t size = 0;
  for (auto _ : state) {
    const std::string text =
        WriteIntelHexText(image, image.lowest(), image.highest(), RecordWriteOptions{32, 2, ""});
    size = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_WriteIntelHexText)->Unit(benchmark::kMillisecond);

void BM_ImageCrc32Of4MiB(benchmark::State& state) {
  const FirmwareImage image = FullImage();
  for (auto _ : state)
    benchmark::DoNotOptimize(image.crc32(image.lowest(), image.lowest() + kFirmwareCrcLimit - 1));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFirmwareCrcLimit);
}
BENCHMARK(BM_ImageCrc32Of4MiB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace busprobe

BENCHMARK_MAIN();

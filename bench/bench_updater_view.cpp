// The updater's hex dump over a full 4 MiB image: what a window formats for one screen of rows
// (about 40) at a scroll position, and the layout rebuilt after every change of the image.
#include <benchmark/benchmark.h>

#include "firmware/updater_view.h"

namespace busprobe {
namespace {

FirmwareImage FullImage() {
  FirmwareImage image;
  for (uint32_t a = 0; a < kFirmwarePageCount * kFirmwarePageSize; ++a)
    image.storeByte(a, static_cast<uint8_t>(a * 31));
  return image;
}

void BM_DumpScreenOfRows(benchmark::State& state) {
  const FirmwareImage image = FullImage();
  DumpLayout layout;
  layout.rebuild(image);
  int top = 0;
  for (auto _ : state) {
    for (int row = top; row < top + 40; ++row)
      benchmark::DoNotOptimize(FormatDumpRow(image, layout.rowAddress(row)));
    top = (top + 4099) % (layout.rowCount() - 40);
  }
  state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(BM_DumpScreenOfRows);

void BM_DumpLayoutRebuild(benchmark::State& state) {
  const FirmwareImage image = FullImage();
  DumpLayout layout;
  for (auto _ : state) {
    layout.rebuild(image);
    benchmark::DoNotOptimize(layout.rowOf(0x3FFFF0));
  }
}
BENCHMARK(BM_DumpLayoutRebuild);

}  // namespace
}  // namespace busprobe

BENCHMARK_MAIN();

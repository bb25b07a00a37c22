// Any bytes as S-records: the reader must not crash or store outside its 64 pages, an error names a
// line of the text, and what was loaded writes and reads back as the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "firmware_fuzz.h"

using namespace busprobe;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FirmwareImage image;
  const RecordReadResult r =
      ReadSRecordText(std::string_view(reinterpret_cast<const char*>(data), size), image);
  fuzz::Check((r.errorLine == 0) == r.error.empty());
  fuzz::Check(r.errorLine >= 0 && static_cast<std::size_t>(r.errorLine) <= size + 1);
  fuzz::CheckImage(image, r.stored);
  return 0;
}

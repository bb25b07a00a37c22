# Writes the built-in translation table as a C++ source: the table files TABLE_FILES (separated by
# "|", so that the list is part of the command line and a new file reruns it) in file-name order,
# each line ended by NUL instead of LF; a CR (a file saved with Windows line ends) is dropped.
# Run as `cmake -DTABLE_FILES=a.txt|b.txt -DOUTPUT=... -P embed_translation_table.cmake`.
string(REPLACE "|" ";" _tables "${TABLE_FILES}")
list(SORT _tables)
set(_hex "")
foreach(_table ${_tables})
  file(READ ${_table} _bytes HEX)
  # A last line without its LF still ends before the next file's first line.
  string(LENGTH "${_bytes}" _n)
  if(_n GREATER 0)
    math(EXPR _last "${_n} - 2")
    string(SUBSTRING "${_bytes}" ${_last} 2 _tail)
    if(NOT _tail STREQUAL "0a")
      string(APPEND _bytes "0a")
    endif()
  endif()
  string(APPEND _hex "${_bytes}")
endforeach()
# One "0xNN," per byte, sixteen to a line; LF becomes the NUL that ends a line of the table.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
string(REPLACE "0x0d," "" _bytes "${_bytes}")
string(REPLACE "0x0a," "0x00," _bytes "${_bytes}")
string(REPEAT "0x..," 16 _sixteen)
string(REGEX REPLACE "(${_sixteen})" "\\1\n" _bytes "${_bytes}")
file(WRITE ${OUTPUT}
"// Generated from src/i18n/tables/*.txt at build time; do not edit.
#include <string_view>

#include \"i18n/localisation.h\"

namespace busprobe {

namespace {
const unsigned char kTable[] = {
${_bytes}0x00};
}  // namespace

std::string_view BuiltInTranslationTable() {
  // Without the closing NUL, which only keeps an empty table from being an empty array.
  return std::string_view(reinterpret_cast<const char*>(kTable), sizeof kTable - 1);
}

}  // namespace busprobe
")

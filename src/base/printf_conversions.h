// What a printf format reads from its arguments: one entry per conversion ("d,s,*ld,"), with
// '*' for a width or precision taken from the arguments. A translated format may only be used in
// place of the original when both read the same arguments in the same order.
#pragma once

#include <string>
#include <string_view>

namespace busprobe {

// The conversions of `format`; an unfinished conversion at the end adds "?".
std::string PrintfConversions(std::string_view format);

}  // namespace busprobe

/*
 * Evaluates one script expression at a ScriptCursor by recursive descent. expression combines
 * level-1 operators between terms; term handles level-2 operators and the "?:" choice between
 * factors; factor reads parentheses, built-in names, variables, lower-case words, character
 * constants, numbers and strings. One operator table fixes each operator's level and how float and
 * string pairs combine, and combine dispatches on the operands' type codes. An error is recorded
 * on the cursor and every loop checks it before going on; depth_ bounds the recursion of term and
 * factor together. Names provided by other subsystems go through the environment's extension
 * table.
 */
#include "interp/expression.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/canopen_types.h"
#include "base/clock.h"
#include "base/number_lex.h"
#include "interp/script_lex.h"

namespace busprobe {

using namespace lex;

double StandaloneEnvironment::nowMs() const {
  return clock_.nowMs();
}

namespace {

// Nesting bound for parentheses and built-in arguments: a hostile line must not exhaust the stack.
constexpr int kMaxDepth = 256;

// Both spellings of inequality map to Ne, and both "=" and "==" map to Eq.
enum class Op { Add, Sub, Mul, Div, Mod, Eq, Ne, Lt, Le, Gt, Ge, And, LAnd, Or, LOr, Xor };

// How a float (or mixed) pair is combined.
enum class FloatRule { Native, Truthy, Truncate };
// How a string pair is combined.
enum class StringRule { Incompatible, Concat, Equal };

// The level decides binding: level-2 operators bind tighter, so "&&" binds tighter than "||" and
// "&" tighter than "|".
struct OperatorInfo {
  std::string_view text;
  int level;  // 1 = expression level, 2 = term level
  Op op;
  FloatRule floatRule;
  StringRule stringRule;
};

// Longer spellings come first so that prefix matching finds "==" before "=".
constexpr OperatorInfo kOperators[] = {
    {"==", 1, Op::Eq, FloatRule::Native, StringRule::Equal},
    {"!=", 1, Op::Ne, FloatRule::Native, StringRule::Incompatible},
    {"<>", 1, Op::Ne, FloatRule::Native, StringRule::Incompatible},
    {"<=", 1, Op::Le, FloatRule::Native, StringRule::Incompatible},
    {">=", 1, Op::Ge, FloatRule::Native, StringRule::Incompatible},
    {"||", 1, Op::LOr, FloatRule::Truncate, StringRule::Incompatible},
    {"&&", 2, Op::LAnd, FloatRule::Truncate, StringRule::Incompatible},
    {"+", 1, Op::Add, FloatRule::Native, StringRule::Concat},
    {"-", 1, Op::Sub, FloatRule::Native, StringRule::Incompatible},
    {"=", 1, Op::Eq, FloatRule::Native, StringRule::Equal},
    {"<", 1, Op::Lt, FloatRule::Native, StringRule::Incompatible},
    {">", 1, Op::Gt, FloatRule::Native, StringRule::Incompatible},
    {"^", 1, Op::Xor, FloatRule::Truncate, StringRule::Incompatible},
    {"|", 1, Op::Or, FloatRule::Truthy, StringRule::Incompatible},
    {"*", 2, Op::Mul, FloatRule::Native, StringRule::Incompatible},
    {"/", 2, Op::Div, FloatRule::Native, StringRule::Incompatible},
    {"%", 2, Op::Mod, FloatRule::Native, StringRule::Incompatible},
    {"&", 2, Op::And, FloatRule::Truthy, StringRule::Incompatible},
};

// Returns the first entry of the level whose one or two characters start rest. Example: "<=5" at
// level 1 meets "<=" before "<" and gives Le; "<5" fails "<>" and "<=" on the second character and
// then matches "<".
const OperatorInfo* matchOperator(std::string_view rest, int level) {
  for (const auto& info : kOperators) {
    if (info.level == level && !rest.empty() && rest[0] == info.text[0] &&
        (info.text.size() == 1 || (rest.size() > 1 && rest[1] == info.text[1]))) {
      return &info;
    }
  }
  return nullptr;
}

// The arithmetic is done in uint32_t, where overflow is defined, and converted back, so results
// wrap modulo 2^32. Example: wrapAdd(INT32_MAX, 1) is INT32_MIN.
int32_t wrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t wrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Comparisons and logical operators yield the integer 1 or 0.
ScriptValue boolValue(bool b) {
  return ScriptValue::integer(b ? 1 : 0);
}

// The six comparisons, the same for integers and floats.
template <typename T>
bool compare(Op op, T a, T b) {
  // default stands for Ge; both callers pass only the six comparison operators.
  switch (op) {
    case Op::Eq:
      return a == b;
    case Op::Ne:
      return a != b;
    case Op::Lt:
      return a < b;
    case Op::Le:
      return a <= b;
    case Op::Gt:
      return a > b;
    default:
      return a >= b;
  }
}

// Returns 0 or an error code; out is written only on success.
int combineIntegers(Op op, int32_t a, int32_t b, ScriptValue& out) {
  switch (op) {
    case Op::Add:
      out = ScriptValue::integer(wrapAdd(a, b));
      return 0;
    case Op::Sub:
      out = ScriptValue::integer(wrapSub(a, b));
      return 0;
    case Op::Mul:
      out = ScriptValue::integer(wrapMul(a, b));
      return 0;
    case Op::Div:
      if (b == 0) return kErrDivisionByZero;
      // The one quotient that does not fit wraps like the other integer operations.
      out = ScriptValue::integer(b == -1 ? wrapSub(0, a) : a / b);
      return 0;
    case Op::Mod:
      if (b == 0) return kErrDivisionByZero;
      // x % -1 is 0 for every x, and computing INT32_MIN % -1 directly is undefined in C++.
      out = ScriptValue::integer(b == -1 ? 0 : a % b);
      return 0;
    case Op::Eq:
    case Op::Ne:
    case Op::Lt:
    case Op::Le:
    case Op::Gt:
    case Op::Ge:
      out = boolValue(compare(op, a, b));
      return 0;
    case Op::And:
      out = ScriptValue::integer(a & b);
      return 0;
    case Op::LAnd:
      out = boolValue(a != 0 && b != 0);
      return 0;
    case Op::Or:
      out = ScriptValue::integer(a | b);
      return 0;
    case Op::LOr:
      out = boolValue(a != 0 || b != 0);
      return 0;
    case Op::Xor:
      out = ScriptValue::integer(a ^ b);
      return 0;
  }
  // Reached only for a value outside the enum.
  return kErrSyntax;
}

double asDouble(const ScriptValue& v) {
  return v.type == kTypeInteger ? static_cast<double>(v.i) : v.f;
}
// Floats go through truncateToInt, so out-of-range values saturate.
int32_t asTruncated(const ScriptValue& v) {
  return v.type == kTypeInteger ? v.i : truncateToInt(v.f);
}

// Truncate rule ("||", "&&", "^"): both sides become int32 and combine as integers, so 2.5 ^ 1 is
// 3. Otherwise the pair is computed in double, and "&" and "|" of floats give a 0/1 truth value,
// not bits.
int combineFloats(const OperatorInfo& info, const ScriptValue& va, const ScriptValue& vb, ScriptValue& out) {
  if (info.floatRule == FloatRule::Truncate) {
    return combineIntegers(info.op, asTruncated(va), asTruncated(vb), out);
  }
  const double a = asDouble(va);
  const double b = asDouble(vb);
  switch (info.op) {
    case Op::Add:
      out = ScriptValue::floating(a + b);
      return 0;
    case Op::Sub:
      out = ScriptValue::floating(a - b);
      return 0;
    case Op::Mul:
      out = ScriptValue::floating(a * b);
      return 0;
    case Op::Div:
      if (b == 0.0) return kErrDivisionByZero;
      out = ScriptValue::floating(a / b);
      return 0;
    case Op::Mod:
      if (b == 0.0) return kErrDivisionByZero;
      // fmod keeps the sign of a: -7 % 2.0 is -1.0.
      out = ScriptValue::floating(std::fmod(a, b));
      return 0;
    case Op::Eq:
    case Op::Ne:
    case Op::Lt:
    case Op::Le:
    case Op::Gt:
    case Op::Ge:
      out = boolValue(compare(info.op, a, b));
      return 0;
    case Op::And:
      out = boolValue(a != 0.0 && b != 0.0);
      return 0;
    case Op::Or:
      out = boolValue(a != 0.0 || b != 0.0);
      return 0;
    default:
      return kErrTypesIncompatible;
  }
}

// Concat starts from a copy of a and appends b until kMaxStringLength characters; the rest of b is
// dropped. Equal compares exactly; every other operator is incompatible for strings.
int combineStrings(const OperatorInfo& info, const ScriptValue& a, const ScriptValue& b, ScriptValue& out) {
  switch (info.stringRule) {
    case StringRule::Concat: {
      out = a;
      std::size_t n = a.text().size();
      for (char ch : b.text()) {
        if (n >= kMaxStringLength) break;
        out.s[n++] = ch;
      }
      out.s[n] = '\0';
      return 0;
    }
    case StringRule::Equal:
      out = boolValue(a.text() == b.text());
      return 0;
    case StringRule::Incompatible:
      break;
  }
  return kErrTypesIncompatible;
}

// The switch classifies the pair by the OR of both type codes, and an OR that matches no case is
// incompatible.
int combine(const OperatorInfo& info, const ScriptValue& a, const ScriptValue& b, ScriptValue& out) {
  const int pair = a.type | b.type;
  if (a.type == kTypeUnused || b.type == kTypeUnused) return kErrTypesIncompatible;
  switch (pair) {
    case kTypeInteger:
      return combineIntegers(info.op, a.i, b.i, out);
    case kTypeFloat:
    case kTypeMixed:
      return combineFloats(info, a, b, out);
    case kTypeString:
      return combineStrings(info, a, b, out);
    default:
      return kErrTypesIncompatible;
  }
}

// acc := acc <op> rhs; false, with the cursor's error set, when the operands do not combine.
bool combineInto(ScriptCursor& c, const OperatorInfo& info, ScriptValue& acc, const ScriptValue& rhs) {
  // The result goes to a temporary, so acc is untouched when the operands do not combine.
  ScriptValue result;
  if (const int rc = combine(info, acc, rhs, result); rc != 0) {
    c.fail(rc);
    return false;
  }
  acc = result;
  return true;
}

struct BuiltinName {
  std::string_view name;
  // External names are dispatched to extensionFactor and fail with kErrUnknownFunction when
  // nothing is registered for them.
  bool external;  // provided by another subsystem through the extension table
};

// Matched case-sensitively as whole words, before variables are looked up, so a variable named
// like one of these cannot be read.
constexpr BuiltinName kBuiltins[] = {
    {"canrx", false},      {"can", false},   {"cursor", true}, {"floor", false},
    {"freeze", true},      {"int", false},   {"wcan", false},  {"ErrorInfo", false},
    {"ErrorClass", false}, {"table", false}, {"TRUE", false},  {"FALSE", false},
};

const BuiltinName* findBuiltin(std::string_view name) {
  for (const auto& b : kBuiltins) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

// Read accesses of the CANopen side: lower-case words followed by ".".
constexpr std::string_view kAccessWords[] = {"sdo", "obj", "obd"};

// Components after "can." or "can[n]."; each is read through the extension table's busComponent.
constexpr std::string_view kBusComponents[] = {"baudrate",  "nErrorFrames", "nRxFrames",
                                               "nTxFrames", "reset",        "testDuration_sec"};

}  // namespace

// NaN gives 0, values at or beyond the int32 range saturate, and other values truncate toward
// zero. Example: -3.9 gives -3, and 1e10 gives INT32_MAX.
int32_t truncateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// A float saturates; strings and every other type are incompatible.
int valueToInt(const ScriptValue& v, int32_t& out) {
  if (v.type == kTypeInteger) {
    out = v.i;
    return 0;
  }
  if (v.type == kTypeFloat) {
    out = truncateToInt(v.f);
    return 0;
  }
  return kErrTypesIncompatible;
}

int valueToFloat(const ScriptValue& v, double& out) {
  if (v.type == kTypeInteger || v.type == kTypeFloat) {
    out = asDouble(v);
    return 0;
  }
  return kErrTypesIncompatible;
}

// Reads an optional sign, then either a quoted string or a number in radix; only radix 10 can give
// a float, through "." digits or an exponent. A sign before a string is consumed and ignored.
ScriptValue readNumber(ScriptCursor& c, int radix) {
  skipBlanks(c);
  bool negative = false;
  if (c.peek() == '-' || c.peek() == '+') {
    negative = c.peek() == '-';
    ++c.pos;
  }
  if (c.peek() == '"') {
    ++c.pos;
    char buffer[kMaxStringLength + 1];
    std::size_t n = 0;
    // A string ends at the closing quote, a control character or the end of the text. \" stands
    // for a quote, and characters beyond kMaxStringLength are consumed but not kept.
    while (!c.atEnd() && !isControl(c.peek()) && c.peek() != '"') {
      char ch = c.peek();
      if (ch == '\\' && c.peek(1) == '"') {
        ch = '"';
        ++c.pos;
      }
      ++c.pos;
      if (n < kMaxStringLength) buffer[n++] = ch;
    }
    // A missing closing quote is accepted.
    if (c.peek() == '"') ++c.pos;
    return ScriptValue::string(std::string_view(buffer, n));
  }
  if (atLineEnd(c)) {
    c.fail(kErrValueExpected);
    return ScriptValue::integer(0);
  }
  c.pos += ScriptRadixPrefix(c.rest(), radix);
  const std::size_t start = c.pos;
  const std::string_view number = c.rest();
  const char* p = number.data();
  uint64_t value = 0;
  ScanDigits(p, p + number.size(), radix, kAnyDigitCount, value);
  c.pos += static_cast<std::size_t>(p - number.data());
  const uint32_t acc = static_cast<uint32_t>(value);  // wraps like the language
  const int32_t sign = negative ? -1 : 1;
  // Other radixes are always integers. Example: "-FF" in radix 16 gives acc 255 and the result
  // -255.
  if (radix != 10) return ScriptValue::integer(wrapMul(static_cast<int32_t>(acc), sign));
  bool isFloat = false;
  // A "." is a decimal point only with a digit after it, so "5." stays the integer 5 and leaves
  // the dot unread.
  if (c.peek() == '.' && isDigit(c.peek(1))) {
    isFloat = true;
    c.pos += 1;
    while (isDigit(c.peek())) ++c.pos;
  }
  double mantissa = 0.0;
  if (isFloat) {
    // Correctly rounded conversion of the digits read; the exponent is applied separately.
    const std::string_view digits = c.text.substr(start, c.pos - start);
    // The digits start after the sign, which is applied at the end.
    std::from_chars(digits.data(), digits.data() + digits.size(), mantissa);
  } else {
    // Without a fraction, the mantissa is the wrapped 32-bit count. Example: "12e3" starts from 12
    // and becomes the float 12000.
    mantissa = static_cast<double>(acc);
  }
  // Only a lower-case "e" followed by a digit or "-" starts an exponent; "+" is not accepted
  // there.
  if (c.peek() == 'e' && (isDigit(c.peek(1)) || c.peek(1) == '-')) {
    isFloat = true;
    ++c.pos;
    bool negExp = false;
    if (c.peek() == '-') {
      negExp = true;
      ++c.pos;
    }
    int exponent = 0;
    while (isDigit(c.peek())) {
      // Once the exponent reaches 10000 it stops growing, so it stays below 100000 while all its
      // digits are consumed.
      if (exponent < 10000) exponent = exponent * 10 + (c.peek() - '0');
      ++c.pos;
    }
    mantissa *= std::pow(10.0, negExp ? -exponent : exponent);
  }
  if (isFloat) return ScriptValue::floating(negative ? -mantissa : mantissa);
  return ScriptValue::integer(wrapMul(static_cast<int32_t>(acc), sign));
}

ScriptValue ExpressionEvaluator::evaluate(ScriptCursor& cursor) {
  return expression(cursor);
}

int ExpressionEvaluator::evaluateInt(ScriptCursor& cursor, int32_t& out) {
  const ScriptValue v = evaluate(cursor);
  if (cursor.error != 0) return cursor.error;
  const int rc = valueToInt(v, out);
  cursor.fail(rc);
  return rc;
}

int ExpressionEvaluator::evaluateFloat(ScriptCursor& cursor, double& out) {
  const ScriptValue v = evaluate(cursor);
  if (cursor.error != 0) return cursor.error;
  const int rc = valueToFloat(v, out);
  cursor.fail(rc);
  return rc;
}

ScriptValue ExpressionEvaluator::evaluateFactor(ScriptCursor& cursor, int radix) {
  return factor(cursor, radix);
}

ScriptValue ExpressionEvaluator::expression(ScriptCursor& c) {
  ScriptValue acc = term(c);
  while (c.error == 0) {
    skipBlanks(c);
    if (c.peek() == '!' && c.peek(1) != '=') break;
    const OperatorInfo* info = matchOperator(c.rest(), 1);
    if (info == nullptr) break;
    c.pos += info->text.size();
    const ScriptValue rhs = term(c);
    // An error in the right term leaves acc as the value built so far.
    if (c.error != 0) break;
    if (!combineInto(c, *info, acc, rhs)) break;
  }
  return acc;
}

ScriptValue ExpressionEvaluator::term(ScriptCursor& c) {
  // "?" and "&" take whole terms on their right, so a term can recurse without a factor in between.
  if (++depth_ > kMaxDepth) {
    // The depth counter is undone at once here, because the guard below is not yet in place.
    --depth_;
    c.fail(kErrSyntax);
    return ScriptValue::integer(0);
  }
  struct DepthGuard {
    int& d;
    ~DepthGuard() { --d; }
  } guard{depth_};
  ScriptValue acc = factor(c, 10);
  while (c.error == 0) {
    skipBlanks(c);
    // A "//" ends the term instead of being read as two divisions.
    if (c.peek() == '/' && c.peek(1) == '/') break;
    // "cond ? a : b" is handled at term level. Both branches are always evaluated, and each is a
    // whole term that may hold a further choice.
    if (c.peek() == '?') {
      ++c.pos;
      int32_t cond = 0;
      const int crc = valueToInt(acc, cond);
      // A float condition counts as true for any non-zero value, not only after truncation.
      const bool truth = acc.type == kTypeFloat ? acc.f != 0.0 : cond != 0;
      const ScriptValue whenTrue = term(c);
      skipBlanks(c);
      if (c.error == 0 && !consume(c, ":")) c.fail(kErrSyntax);
      const ScriptValue whenFalse = term(c);
      if (c.error != 0) break;
      // A condition that is not a number fails only after both branches are parsed, so the cursor
      // ends past the whole choice.
      if (crc != 0) {
        c.fail(crc);
        break;
      }
      acc = truth ? whenTrue : whenFalse;
      continue;
    }
    const OperatorInfo* info = matchOperator(c.rest(), 2);
    if (info == nullptr) break;
    c.pos += info->text.size();
    ScriptValue rhs;
    // "&" and "&&" take a whole term on their right, so "a & b * c" is "a & (b * c)", while "*",
    // "/" and "%" take a single factor.
    if (info->op == Op::And || info->op == Op::LAnd) {
      rhs = term(c);
    } else {
      rhs = factor(c, 10);
    }
    if (c.error != 0) break;
    if (!combineInto(c, *info, acc, rhs)) break;
  }
  return acc;
}

bool ExpressionEvaluator::argumentsOpen(ScriptCursor& c) {
  skipBlanks(c);
  if (consume(c, "(")) return true;
  c.fail(kErrMissingArgument);
  return false;
}

bool ExpressionEvaluator::argumentsClose(ScriptCursor& c) {
  skipBlanks(c);
  if (consume(c, ")")) return true;
  c.fail(kErrSyntax);
  return false;
}

// The numbered steps are tried in order, and the first that applies decides.
ScriptValue ExpressionEvaluator::factor(ScriptCursor& c, int radix) {
  if (c.error != 0) return ScriptValue::integer(0);
  if (++depth_ > kMaxDepth) {
    c.fail(kErrSyntax);
    --depth_;
    return ScriptValue::integer(0);
  }
  struct DepthGuard {
    int& d;
    ~DepthGuard() { --d; }
  } guard{depth_};

  skipBlanks(c);
  // 1. parentheses
  if (c.peek() == '(') {
    ++c.pos;
    // A parenthesised item of a data-byte list is an expression the user wrote on purpose: it may
    // name variables, which bare hex bytes may not.
    const bool noLookup = c.noVariableLookup;
    c.noVariableLookup = false;
    const ScriptValue v = expression(c);
    c.noVariableLookup = noLookup;
    if (c.error != 0) return v;
    skipBlanks(c);
    if (!consume(c, ")")) {
      // The message is printed in addition to the syntax error.
      env_.messageTranslated("Program stopped. Closing parenthesis missing.");
      c.fail(kErrSyntax);
    }
    return v;
  }
  // 2. built-in names: letters and "_" only, so "int2" is "int" then "2"
  if (isLetter(c.peek())) {
    std::size_t n = 0;
    while (n < 16 && (isLetter(c.peek(n)) || c.peek(n) == '_')) ++n;
    const std::string_view word = c.text.substr(c.pos, n);
    if (const BuiltinName* b = findBuiltin(word)) {
      c.pos += n;
      if (b->external) return extensionFactor(b->name, c, kErrUnknownFunction);
      return builtin(b->name, c);
    }
  }
  // 3. identifiers
  if (isLetter(c.peek())) {
    const std::size_t start = c.pos;
    std::size_t n = 0;
    while (n < 20 && isIdentChar(c.peek(n))) ++n;
    const std::string_view name = c.text.substr(start, n);
    // "XX" followed by anything but an upper-case letter is the don't-care value, and the whole
    // identifier is consumed; "XXA" is looked up as a name.
    if (name.size() >= 2 && name[0] == 'X' && name[1] == 'X' && !(c.peek(2) >= 'A' && c.peek(2) <= 'Z')) {
      c.pos += n;
      return ScriptValue::special(kDontCare);
    }
    if (!c.noVariableLookup) {
      const int entry = state_.findVariable(name);
      if (entry >= 0) {
        c.pos += n;
        skipBlanks(c);
        // Without "[", the variable's whole value is returned.
        if (c.peek() != '[') return state_.variable(entry).value;
        ++c.pos;
        int32_t index = 0;
        const ScriptValue iv = expression(c);
        if (c.error != 0) return ScriptValue::integer(0);
        if (const int rc = valueToInt(iv, index); rc != 0) {
          c.fail(rc);
          return ScriptValue::integer(0);
        }
        skipBlanks(c);
        if (!consume(c, "]")) {
          c.fail(kErrSyntax);
          return ScriptValue::integer(0);
        }
        const ScriptValue* el = state_.element(entry, index);
        // An index for which element() gives null reads as 0, with no error.
        return el != nullptr ? *el : ScriptValue::integer(0);
      }
    }
    // In radix 16, a name that is no variable but starts with a hex digit is read as a number,
    // such as "FF" in a data-byte list.
    if (radix == 16 && HexDigitValue(c.peek()) >= 0) return readNumber(c, 16);
  }
  // 4. lower-case words
  if (c.peek() >= 'a' && c.peek() <= 'z') {
    bool handled = false;
    ScriptValue v = lowerCaseWord(c, handled);
    if (handled) return v;
    // A lower-case word that is none of the known ones is read as a number in radix, so hex "ab"
    // still works.
    return readNumber(c, radix);
  }
  // 5. character constant
  if (c.peek() == '\'') {
    // 'c' gives the unsigned byte value of c, so 'A' is 65; the third character must be the
    // closing quote.
    if (c.pos + 2 < c.text.size() && c.peek(2) == '\'') {
      const int32_t ch = static_cast<unsigned char>(c.peek(1));
      c.pos += 3;
      return ScriptValue::integer(ch);
    }
    c.fail(kErrSyntax);
    return ScriptValue::integer(0);
  }
  // 6. number or string
  return readNumber(c, radix);
}

ScriptValue ExpressionEvaluator::lowerCaseWord(ScriptCursor& c, bool& handled) {
  // handled tells factor whether a word matched; when it stays false, nothing was consumed.
  handled = true;
  if ((c.flags & kCursorColourNames) != 0) {
    struct Colour {
      std::string_view name;
      int32_t value;
    };
    // Red sits in the low byte and blue in the third.
    static constexpr Colour kColours[] = {{"red", 0x0000FF}, {"green", 0x00FF00}, {"blue", 0xFF0000},
                                          {"black", 0},      {"white", 0xFFFFFF}, {"yellow", 0x00FFFF}};
    for (const auto& col : kColours) {
      if (consumeWord(c, col.name)) return ScriptValue::integer(col.value);
    }
  }
  // hl(b0, b1, ...) packs the low bytes of its arguments, high byte first, and sign-extends the
  // first. Example: hl(1, 2) gives 258, hl(255) gives -1, and with more than four bytes the early
  // ones are shifted out.
  if (consumeWord(c, "hl")) {
    skipBlanks(c);
    if (!consume(c, "(")) {
      c.fail(kErrMissingArgument);
      return ScriptValue::integer(0);
    }
    uint32_t result = 0;
    bool first = true;
    do {
      int32_t b = 0;
      const ScriptValue v = expression(c);
      if (c.error != 0) return ScriptValue::integer(0);
      if (const int rc = valueToInt(v, b); rc != 0) {
        c.fail(rc);
        return ScriptValue::integer(0);
      }
      result = first ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(b & 0xFF)))
                     : (result << 8) | static_cast<uint32_t>(b & 0xFF);
      first = false;
      skipBlanks(c);
    } while (consume(c, ","));
    if (!argumentsClose(c)) return ScriptValue::integer(0);
    return ScriptValue::integer(static_cast<int32_t>(result));
  }
  // isin(phase, period, amplitude), where period and amplitude default to 1024 and 32767, gives
  // amplitude × sin(2π × (phase mod (period − 1)) / period), truncated. Extra arguments are parsed
  // and ignored, and a period of 1 or less gives 0. Example: isin(256) is 32767 × sin(π/2) =
  // 32767.
  if (consumeWord(c, "isin")) {
    if (!argumentsOpen(c)) return ScriptValue::integer(0);
    int32_t args[3] = {0, 1024, 32767};
    int count = 0;
    do {
      const ScriptValue v = expression(c);
      if (c.error != 0) return ScriptValue::integer(0);
      int32_t a = 0;
      if (const int rc = valueToInt(v, a); rc != 0) {
        c.fail(rc);
        return ScriptValue::integer(0);
      }
      if (count < 3) args[count] = a;
      ++count;
      skipBlanks(c);
    } while (consume(c, ","));
    if (!argumentsClose(c)) return ScriptValue::integer(0);
    // int64_t keeps period - 1 and the remainder free of overflow.
    const int64_t period = args[1];
    if (period <= 1) return ScriptValue::integer(0);
    const double phase = static_cast<double>(static_cast<int64_t>(args[0]) % (period - 1));
    return ScriptValue::integer(
        truncateToInt(args[2] * std::sin(phase * 2.0 * std::numbers::pi / static_cast<double>(period))));
  }
  // "rx." reads a field of the frame the cursor carries.
  if (consume(c, "rx.")) return rxComponent(c);
  for (std::string_view word : kAccessWords) {
    // The word must be followed by "."; only the word is consumed, and the dot is left for the
    // extension to read.
    if (c.rest().substr(0, word.size()) == word && c.peek(word.size()) == '.') {
      c.pos += word.size();
      // Without the subsystem the access is a part of the language this build does not have.
      return extensionFactor(word, c, kErrNotImplemented);
    }
  }
  {
    // A run of lower-case "x" not followed by an identifier character is the don't-care value:
    // "xx" is, "xy" is not.
    std::size_t n = 0;
    while (c.peek(n) == 'x') ++n;
    if (n > 0 && !isIdentChar(c.peek(n))) {
      c.pos += n;
      return ScriptValue::special(kDontCare);
    }
  }
  for (std::string_view word : {"time", "tim", "ti", "t"}) {
    if (consumeWord(c, word)) {
      // A non-zero reference time on the cursor, in seconds, replaces the clock.
      const double ms = c.referenceTimeSec != 0.0 ? c.referenceTimeSec * 1000.0 : env_.nowMs();
      // The millisecond count wraps like the 32-bit tick it stands for.
      const double wrapped = std::fmod(std::trunc(ms), 4294967296.0);
      return ScriptValue::integer(
          static_cast<int32_t>(static_cast<uint32_t>(wrapped < 0 ? wrapped + 4294967296.0 : wrapped)));
    }
  }
  handled = false;
  return ScriptValue::integer(0);
}

ScriptValue ExpressionEvaluator::rxComponent(ScriptCursor& c) {
  // Without a frame the read fails with kErrNullPointer.
  if (c.frame == nullptr) {
    c.fail(kErrNullPointer);
    return ScriptValue::integer(0);
  }
  const CanFrame& f = *c.frame;
  if (c.peek() == 'd') {
    ++c.pos;
    // "rx.d<n>" reads data byte n, where n is a decimal integer.
    const ScriptValue n = readNumber(c, 10);
    if (c.error != 0) return ScriptValue::integer(0);
    if (n.type != kTypeInteger || n.i < 0 || n.i > 8) {
      c.fail(kErrIllegalIndex);
      return ScriptValue::integer(0);
    }
    return ScriptValue::integer(f.data[n.i]);
  }
  // Each field accepts the spellings listed, tried in order.
  auto word = [&](std::initializer_list<std::string_view> forms) {
    for (std::string_view w : forms) {
      if (consumeWord(c, w)) return true;
    }
    return false;
  };
  if (word({"id", "i"})) return ScriptValue::integer(static_cast<int32_t>(f.id));
  if (word({"len", "le", "l"})) return ScriptValue::integer(f.length);
  if (word({"rtr", "rt", "r"})) return ScriptValue::integer(f.rtr);
  // The timestamp is converted to int32_t.
  if (word({"time", "tim", "ti", "t"})) return ScriptValue::integer(static_cast<int32_t>(f.timestamp));
  env_.messageTranslated("Calculation error: unknown message component.");
  c.fail(kErrUnknownComponent);
  return ScriptValue::integer(0);
}

ScriptValue ExpressionEvaluator::builtin(std::string_view name, ScriptCursor& c) {
  const ScriptValue zero = ScriptValue::integer(0);
  if (name == "TRUE") return ScriptValue::integer(1);
  if (name == "FALSE") return zero;
  if (name == "floor" || name == "int") {
    if (!argumentsOpen(c)) return zero;
    const ScriptValue v = expression(c);
    // floor and int take one expression in parentheses; int truncates with saturation, and floor
    // yields a float.
    if (c.error != 0 || !argumentsClose(c)) return zero;
    if (name == "int") {
      int32_t i = 0;
      c.fail(valueToInt(v, i));
      return ScriptValue::integer(i);
    }
    double f = 0;
    c.fail(valueToFloat(v, f));
    return ScriptValue::floating(std::floor(f));
  }
  if (name == "canrx") return canReceive(c);
  if (name == "can") return canBus(c);
  if (name == "wcan") {
    if (c.peek() != '.') {
      c.fail(kErrUnknownComponent);
      return zero;
    }
    // "wcan.<component>" reads the state's wcanFrame through frameComponent.
    return frameComponent(c, state_.wcanFrame);
  }
  if (name == "ErrorInfo") {
    // ErrorInfo needs a component; .text formats the last error code into a local 48-byte buffer.
    if (consumeWord(c, ".line")) return ScriptValue::integer(state_.lastErrorLine);
    if (consumeWord(c, ".code")) return ScriptValue::integer(state_.lastErrorCode);
    if (consumeWord(c, ".text")) {
      char buffer[48];
      return ScriptValue::string(scriptErrorText(state_.lastErrorCode, buffer));
    }
    c.fail(kErrUnknownComponent);
    return zero;
  }
  if (name == "ErrorClass") {
    // A bare ErrorClass is the class now handled; "ErrorClass.<name>" is the number of a class
    // looked up by name.
    if (c.peek() != '.') return ScriptValue::integer(state_.handledErrorClass);
    ++c.pos;
    std::size_t n = 0;
    while (isIdentChar(c.peek(n))) ++n;
    const std::string_view word = c.text.substr(c.pos, n);
    c.pos += n;
    return ScriptValue::integer(scriptErrorClassByName(word));
  }
  // table[i](e0, e1, ...)
  skipBlanks(c);
  if (!consume(c, "[")) {
    c.fail(kErrSyntax);
    return zero;
  }
  int32_t index = 0;
  const ScriptValue iv = expression(c);
  if (c.error != 0) return zero;
  if (const int rc = valueToInt(iv, index); rc != 0) {
    c.fail(rc);
    return zero;
  }
  skipBlanks(c);
  if (!consume(c, "]")) {
    c.fail(kErrSyntax);
    return zero;
  }
  if (!argumentsOpen(c)) return zero;
  ScriptValue picked = zero;
  int32_t count = 0;
  do {
    const ScriptValue v = expression(c);
    if (c.error != 0) return zero;
    // Every entry is evaluated and only the one at index is kept. Example: table[1](10, 20, 30)
    // gives 20, table[3](10, 20, 30) fails with kErrIllegalIndex, and a negative index gives 0
    // with no error.
    if (count == index) picked = v;
    ++count;
    skipBlanks(c);
  } while (consume(c, ","));
  if (!argumentsClose(c)) return zero;
  if (index < 0) return zero;
  if (index >= count) {
    c.fail(kErrIllegalIndex);
    return zero;
  }
  return picked;
}

// A CANopen type name is tried first; otherwise an expression gives the code, which must lie in
// 0..255.
int ExpressionEvaluator::readTypeArgument(ScriptCursor& c, int& type) {
  skipBlanks(c);
  type = readDataTypeName(c);
  if (type >= 0) return 0;
  // Not a name: a numeric type code.
  int32_t code = 0;
  const ScriptValue v = expression(c);
  if (c.error != 0) return c.error;
  if (const int rc = valueToInt(v, code); rc != 0) return rc;
  if (code < 0 || code > 255) return kErrTypeNotSupported;
  type = code;
  return 0;
}

// ".dat(bit[, type])" reads a value starting at a bit position, as an unsigned 8-bit value by
// default; .count asks the environment how often the frame's id was received.
ScriptValue ExpressionEvaluator::frameComponent(ScriptCursor& c, const CanFrame& frame) {
  const ScriptValue zero = ScriptValue::integer(0);
  if (consumeWord(c, ".id")) return ScriptValue::integer(static_cast<int32_t>(frame.id));
  if (consumeWord(c, ".len")) return ScriptValue::integer(frame.length);
  if (consumeWord(c, ".count")) return ScriptValue::integer(env_.receivedCount(frame.id));
  if (!consumeWord(c, ".dat")) {
    c.fail(kErrUnknownComponent);
    return zero;
  }
  if (!argumentsOpen(c)) return zero;
  int32_t bit = 0;
  if (const int rc = valueToInt(expression(c), bit); c.error != 0 || rc != 0) {
    c.fail(rc);
    return zero;
  }
  int type = kCoTypeUnsigned8;
  skipBlanks(c);
  if (consume(c, ",")) {
    if (const int rc = readTypeArgument(c, type); rc != 0) {
      c.fail(rc);
      return zero;
    }
  }
  if (!argumentsClose(c)) return zero;
  ScriptValue out = zero;
  c.fail(extractValue(frame, bit, type, out));
  return out;
}

ScriptValue ExpressionEvaluator::canBus(ScriptCursor& c) {
  const ScriptValue zero = ScriptValue::integer(0);
  int32_t bus = 0;
  if (consume(c, "[")) {
    if (const int rc = valueToInt(expression(c), bus); c.error != 0 || rc != 0) {
      c.fail(rc);
      return zero;
    }
    skipBlanks(c);
    if (!consume(c, "]")) {
      c.fail(kErrSyntax);
      return zero;
    }
    // The bus index is clamped to 0 or 1; without "[...]" it is bus 0.
    bus = bus < 0 ? 0 : (bus > 1 ? 1 : bus);
  }
  if (consume(c, ".")) {
    for (std::string_view component : kBusComponents) {
      if (consumeWord(c, component)) {
        const ScriptExtensions* table = env_.extensions();
        const ScriptExtensions::BusComponent* read =
            table != nullptr ? table->busComponent(component) : nullptr;
        if (read == nullptr) {
          c.fail(kErrUnknownFunction);
          return zero;
        }
        return (*read)(bus, c);
      }
    }
  }
  c.fail(kErrUnknownComponent);
  return zero;
}

// unregistered is the error used when no extension provides the name: kErrUnknownFunction for the
// external built-ins, kErrNotImplemented for the access words.
ScriptValue ExpressionEvaluator::extensionFactor(std::string_view name, ScriptCursor& c, int unregistered) {
  const ScriptExtensions* table = env_.extensions();
  const ScriptExtensions::Factor* read = table != nullptr ? table->factor(name) : nullptr;
  if (read == nullptr) {
    c.fail(unregistered);
    return ScriptValue::integer(0);
  }
  return (*read)(*this, c);
}

// canrx(id[, bit[, type[, default]]]) reads from a received frame; the id is read as a hex factor.
// ".latch" reads the stored latch frame and takes no id, and ".update_latch" stores the frame it
// finds and yields 1.
ScriptValue ExpressionEvaluator::canReceive(ScriptCursor& c) {
  const ScriptValue zero = ScriptValue::integer(0);
  const bool useLatch = consume(c, ".latch");
  const bool updateLatch = consume(c, ".update_latch");
  skipBlanks(c);
  if (c.peek() != '(') {
    if (!useLatch) {
      c.fail(kErrMissingArgument);
      return zero;
    }
    if (c.peek() == '.') return frameComponent(c, state_.latch);
    ScriptValue out = zero;
    c.fail(extractValue(state_.latch, 0, kCoTypeUnsigned8, out));
    return out;
  }
  ++c.pos;
  uint32_t id = 0;
  bool needComma = false;
  if (!useLatch) {
    int32_t raw = 0;
    if (const int rc = valueToInt(factor(c, 16), raw); c.error != 0 || rc != 0) {
      c.fail(rc);
      return zero;
    }
    id = static_cast<uint32_t>(raw);
    // Id bits beyond the standard range force the extended flag; a ".x" or ".s" suffix then sets
    // or clears it explicitly.
    if ((id & CanFrame::kExtendedOnlyBits) != 0) id |= CanFrame::kExtended;
    if (consume(c, ".x")) {
      id |= CanFrame::kExtended;
    } else if (consume(c, ".s")) {
      id &= ~CanFrame::kExtended;
    }
    needComma = true;
  }
  int32_t bit = 0;
  int type = kCoTypeUnsigned8;
  bool haveDefault = false;
  ScriptValue fallback = zero;
  int argument = 0;
  for (;;) {
    skipBlanks(c);
    if (c.peek() == ')') break;
    // Arguments are separated by commas; with .latch the first one needs none, because there is no
    // id before it.
    if (needComma && !consume(c, ",")) break;
    needComma = true;
    skipBlanks(c);
    if (argument == 0) {
      if (const int rc = valueToInt(expression(c), bit); c.error != 0 || rc != 0) {
        c.fail(rc);
        return zero;
      }
    } else if (argument == 1) {
      if (const int rc = readTypeArgument(c, type); rc != 0) {
        c.fail(rc);
        return zero;
      }
    } else if (argument == 2) {
      fallback = expression(c);
      if (c.error != 0) return zero;
      haveDefault = true;
    } else {
      // A fourth argument ends the loop, and argumentsClose then fails on it, since it was not
      // read.
      break;
    }
    ++argument;
  }
  if (!argumentsClose(c)) return zero;

  ScriptValue out = zero;
  if (useLatch) {
    c.fail(extractValue(state_.latch, bit, type, out));
    return out;
  }
  CanFrame found;
  // Without a frame, .update_latch empties the latch and gives 0; otherwise the default argument
  // is returned, or kErrFunctionFailed is set when there is none.
  if (!env_.findReceivedFrame(id, c.referenceTimeSec, found)) {
    if (updateLatch) {
      state_.latch.length = 0;
      return zero;
    }
    if (haveDefault) return fallback;
    c.fail(kErrFunctionFailed);
    return zero;
  }
  if (updateLatch) {
    state_.latch = found;
    return ScriptValue::integer(1);
  }
  c.fail(extractValue(found, bit, type, out));
  return out;
}

// Fills up to capacity bytes from a list of quoted strings and hex values with optional width
// suffixes; variable lookup is off except inside parentheses. Each value is parsed on a copy of
// the cursor, so a place where no value starts ends the list without an error.
int ExpressionEvaluator::readDataBytes(ScriptCursor& c, uint8_t* buffer, int capacity) {
  int filled = 0;
  const bool savedLookup = c.noVariableLookup;
  c.noVariableLookup = true;
  while (filled < capacity && c.error == 0) {
    skipBlanks(c);
    if (c.peek() == '"') {
      ++c.pos;
      while (filled < capacity && !c.atEnd() && !isControl(c.peek()) && c.peek() != '"') {
        buffer[filled++] = static_cast<uint8_t>(c.peek());
        ++c.pos;
      }
      if (c.peek() == '"') ++c.pos;
      continue;
    }
    const std::size_t before = c.pos;
    ScriptCursor probe = c;
    probe.error = 0;
    const ScriptValue v = factor(probe, 16);
    // kErrValueExpected from the copy means the list has ended: c keeps both its position and its
    // error.
    if (probe.error == kErrValueExpected) break;
    c.pos = probe.pos;
    if (probe.error != 0) {
      c.fail(probe.error);
      break;
    }
    // An item that consumed nothing also ends the list, which keeps the loop from repeating
    // forever.
    if (c.pos == before) break;
    // Suffix: width and byte order.
    int width = 1;
    bool bigEndian = false;
    bool single = false;
    // Example: "12345678.ml" gives 12 34 56 78 and ".il" gives 78 56 34 12. ".b" is one byte, ".w"
    // or ".i" two little-endian bytes, and ".l" four. An unknown suffix leaves the dot unread and
    // the width at 1.
    if (c.peek() == '.') {
      auto lower = [&](std::size_t k) {
        const char ch = c.peek(k);
        return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
      };
      const char a = lower(1);
      const char b = lower(2);
      std::size_t len = 0;
      if (a == 'i' && b == 'w') {
        width = 2, len = 3;
      } else if (a == 'i' && b == 'l') {
        width = 4, len = 3;
      } else if (a == 'i' && b == 'f') {
        width = 4, single = true, len = 3;
      } else if (a == 'm' && b == 'w') {
        width = 2, bigEndian = true, len = 3;
      } else if (a == 'm' && b == 'l') {
        width = 4, bigEndian = true, len = 3;
      } else if (a == 'm' && b == 'f') {
        width = 4, bigEndian = true, single = true, len = 3;
      } else if (a == 'b') {
        len = 2;
      } else if (a == 'w' || a == 'i') {
        width = 2, len = 2;
      } else if (a == 'l') {
        width = 4, len = 2;
      }
      c.pos += len;
    }
    uint32_t raw = 0;
    if (single) {
      double d = 0;
      if (const int rc = valueToFloat(v, d); rc != 0) {
        c.fail(rc);
        break;
      }
      // Float suffixes store the single-precision bit pattern of the value.
      const float fl = static_cast<float>(d);
      std::memcpy(&raw, &fl, sizeof raw);
    } else {
      int32_t i = 0;
      if (const int rc = valueToInt(v, i); rc != 0) {
        c.fail(rc);
        break;
      }
      raw = static_cast<uint32_t>(i);
    }
    // A value wider than the room left is cut at the end of the buffer.
    for (int k = 0; k < width && filled < capacity; ++k) {
      const int shift = bigEndian ? 8 * (width - 1 - k) : 8 * k;
      buffer[filled++] = static_cast<uint8_t>(raw >> shift);
    }
  }
  c.noVariableLookup = savedLookup;
  return filled;
}

// Built-in names first, then the access words.
std::vector<std::string_view> ScriptFunctionNames() {
  std::vector<std::string_view> names;
  for (const auto& b : kBuiltins) names.push_back(b.name);
  for (std::string_view word : kAccessWords) names.push_back(word);
  return names;
}

std::vector<std::string_view> ScriptOperatorTexts() {
  std::vector<std::string_view> texts;
  for (const auto& info : kOperators) texts.push_back(info.text);
  return texts;
}

std::vector<std::string_view> ScriptBusComponentNames() {
  return {std::begin(kBusComponents), std::end(kBusComponents)};
}

// The view points into the static tables, so it stays valid after name goes away; it is empty for
// a name that is no extension factor.
std::string_view ExtensionFactorName(std::string_view name) {
  if (const BuiltinName* b = findBuiltin(name); b != nullptr && b->external) return b->name;
  for (std::string_view word : kAccessWords) {
    if (word == name) return word;
  }
  return {};
}

std::string_view BusComponentName(std::string_view name) {
  for (std::string_view component : kBusComponents) {
    if (component == name) return component;
  }
  return {};
}

// Returns -1 and consumes nothing when no CANopen type name starts here.
int readDataTypeName(ScriptCursor& c) {
  skipBlanks(c);
  std::size_t length = 0;
  const CanopenDataType* type = MatchCanopenTypeName(c.rest(), length);
  if (type == nullptr) return -1;
  c.pos += length;
  return type->code;
}

// Gathers four bytes starting at bitPosition, shifted so that bit 0 of b[0] is that frame bit;
// bytes past the frame's length read as 0. Example: bit 12 gives offset 1 and shift 4, so b[0] is
// data[1] >> 4 combined with data[2] << 4.
int extractValue(const CanFrame& frame, int32_t bitPosition, int typeCode, ScriptValue& out) {
  if (bitPosition < 0) return kErrIllegalArgument;
  const CanopenDataType* type = FindCanopenDataType(typeCode);
  // An unknown type, or one that cannot be read from a frame, is refused.
  if (type == nullptr || !type->frameReadable) return kErrTypeNotSupported;
  const int64_t offset = bitPosition / 8;
  const int shift = bitPosition % 8;
  auto byteAt = [&](int64_t k) -> uint32_t {
    return k < frame.length && k < static_cast<int64_t>(sizeof frame.data) ? frame.data[k] : 0u;
  };
  uint8_t b[4];
  for (int k = 0; k < 4; ++k) {
    uint32_t v = byteAt(offset + k) >> shift;
    if (shift != 0) v |= byteAt(offset + k + 1) << (8 - shift);
    b[k] = static_cast<uint8_t>(v);
  }
  if (type->kind == CanopenValueKind::kFloat) {
    const uint32_t bits = CanopenRawBits(*type, b);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    out = ScriptValue::floating(f);
    return 0;
  }
  // 32-bit unsigned values wrap into the script's int32 like every other integer.
  out = ScriptValue::integer(static_cast<int32_t>(static_cast<uint32_t>(CanopenIntegerValue(*type, b))));
  return 0;
}

}  // namespace busprobe

// Delphi-style text formatting that is safe for templates read from files.
//
// A template is literal text with format specifiers
//     "%" [index ":"] ["-"] [width] ["." precision] type
// where index, width and precision are decimal numbers or "*" (taken from the
// next argument, which must be an integer), and type is one of
//     d u x   integers (precision: minimum digits; x is upper-case hex)
//     e f g n floats (n adds thousand separators)
//     s       text (precision: maximum characters)
// in either letter case, and "%%" is a percent sign. The arguments are typed
// values, never a C vararg list: a template cannot make the formatter read
// memory it was not given. A specifier that does not fit its argument, or
// has none, raises EConvertError; TryFormat reports the same as nullopt.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace zv {

class FormatArg {
public:
  enum class Kind { Int, Float, Text };

  FormatArg(int v) : FKind(Kind::Int), FInt(v) {}
  FormatArg(long v) : FKind(Kind::Int), FInt(v) {}
  FormatArg(long long v) : FKind(Kind::Int), FInt(v) {}
  FormatArg(unsigned v) : FKind(Kind::Int), FInt(v) {}
  FormatArg(unsigned long v) : FKind(Kind::Int), FInt(static_cast<std::int64_t>(v)) {}
  FormatArg(unsigned long long v) : FKind(Kind::Int), FInt(static_cast<std::int64_t>(v)) {}
  FormatArg(double v) : FKind(Kind::Float), FFloat(v) {}
  FormatArg(const char* v) : FKind(Kind::Text), FText(v ? v : "") {}
  FormatArg(std::string_view v) : FKind(Kind::Text), FText(v) {}
  FormatArg(const std::string& v) : FKind(Kind::Text), FText(v) {}

  Kind kind() const { return FKind; }
  std::int64_t asInt() const { return FInt; }
  double asFloat() const { return FFloat; }
  std::string_view asText() const { return FText; }

private:
  Kind FKind;
  std::int64_t FInt = 0;
  double FFloat = 0;
  std::string_view FText;
};

// Raises EConvertError "Format '<template>' invalid or incompatible with
// argument" or "No argument for format '<template>'".
std::string Format(std::string_view tmpl, std::initializer_list<FormatArg> args);

std::optional<std::string> TryFormat(std::string_view tmpl,
                                     std::initializer_list<FormatArg> args);

} // namespace zv

/*
 * Turns a double into the text a spreadsheet cell shows under a number format code, or declines so
 * that the caller keeps the plain number. FormatNumber splits the code into sections and picks one
 * by the value's sign. Tokenize turns that section into tokens and fails on forms not handled.
 * Render then measures the tokens with ShapeOf, scales the value for percents and scaling commas,
 * prints it in fixed point and lays out the digits through IntegerText and DecimalText.
 * GeneralNumberText serves General tokens, and BuiltInNumberFormat maps built-in format numbers to
 * codes.
 */
#include "pullwords/number_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace pullwords {

namespace {

struct Token {
  enum Kind { Literal, Digit, Point, Comma, Percent, General } kind;
  char placeholder = 0;  // '0', '#' or '?' for Digit
  std::string text;      // for Literal
};

bool IsPlaceholder(char c) { return c == '0' || c == '#' || c == '?'; }

// word must be lowercase; only the ASCII capitals of s are folded.
bool StartsWithNoCase(std::string_view s, std::size_t at, std::string_view word) {
  if (s.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = s[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// Length of the UTF-8 character at `at`.
std::size_t CharLength(std::string_view s, std::size_t at) {
  const unsigned char c = static_cast<unsigned char>(s[at]);
  // A byte that cannot lead a UTF-8 sequence counts as one, and the length is clipped at the end
  // of s.
  std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
  return std::min(n, s.size() - at);
}

// Splits at the semicolons that are not quoted, escaped or bracketed.
std::vector<std::string_view> Sections(std::string_view code) {
  // The skips mirror Tokenize, so a quoted, escaped or bracketed ';' stays inside its section.
  // "0;(0)" gives "0" and "(0)", and "0;" gives "0" and an empty second section.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      const std::size_t end = code.find('"', i + 1);
      i = end == std::string_view::npos ? code.size() : end;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == '[') {
      const std::size_t end = code.find(']', i + 1);
      i = end == std::string_view::npos ? code.size() : end;
    } else if (c == ';') {
      out.push_back(code.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(code.substr(start));
  return out;
}

// The tokens of one section; false for a kind of format not rendered here.
bool Tokenize(std::string_view s, std::vector<Token>* tokens) {
  // Only the first '.' becomes the Point token; a later one falls through to a literal.
  bool point = false;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '"') {
      std::size_t end = s.find('"', i + 1);
      if (end == std::string_view::npos) end = s.size();
      tokens->push_back({Token::Literal, 0, std::string(s.substr(i + 1, end - i - 1))});
      i = end + 1;
    } else if (c == '\\' && i + 1 < s.size()) {
      const std::size_t n = CharLength(s, i + 1);
      tokens->push_back({Token::Literal, 0, std::string(s.substr(i + 1, n))});
      i += 1 + n;
    } else if (c == '_' && i + 1 < s.size()) {
      tokens->push_back({Token::Literal, 0, " "});  // room for a character: one blank
      i += 1 + CharLength(s, i + 1);
    } else if (c == '*' && i + 1 < s.size()) {
      i += 1 + CharLength(s, i + 1);  // a fill repeats to the column width: nothing
    } else if (c == '[') {
      std::size_t end = s.find(']', i + 1);
      if (end == std::string_view::npos) return false;
      const std::string_view inside = s.substr(i + 1, end - i - 1);
      // A tag such as [$abc-def] yields the literal abc; with no dash, all text after the $ is
      // kept.
      if (!inside.empty() && inside[0] == '$') {
        // A currency or locale tag: [$symbol-locale] shows the symbol.
        const std::size_t dash = inside.find('-');
        tokens->push_back({Token::Literal, 0, std::string(inside.substr(1, dash == std::string_view::npos ? std::string_view::npos : dash - 1))});
      } else {
        static constexpr std::string_view kColours[] = {"black", "blue", "cyan",  "green", "magenta",
                                                        "red",   "white", "yellow", "color"};
        bool colour = false;
        // This is a prefix match, so a numbered tag such as [Color10] is accepted and shows
        // nothing.
        for (std::string_view name : kColours) colour = colour || StartsWithNoCase(inside, 0, name);
        if (!colour) return false;  // conditions, elapsed times, numeral systems
      }
      i = end + 1;
    } else if (IsPlaceholder(c)) {
      tokens->push_back({Token::Digit, c, {}});
      ++i;
    } else if (c == '.' && !point) {
      point = true;
      tokens->push_back({Token::Point, 0, {}});
      ++i;
    } else if (c == ',') {
      tokens->push_back({Token::Comma, 0, {}});
      ++i;
    } else if (c == '%') {
      tokens->push_back({Token::Percent, 0, {}});
      ++i;
    } else if (StartsWithNoCase(s, i, "general")) {
      // General is matched before the letter test below, which would otherwise reject it by its g.
      tokens->push_back({Token::General, 0, {}});
      i += 7;
    } else if (c == '@' || c == 'E' || c == 'e' || c == '/' ||
               std::string_view("yYmMdDhHsSgGbBaA").find(c) != std::string_view::npos) {
      return false;  // text, scientific, fraction, date and time forms
    } else {
      const std::size_t n = CharLength(s, i);
      tokens->push_back({Token::Literal, 0, std::string(s.substr(i, n))});
      i += n;
    }
  }
  return true;
}

// What a section's tokens ask for: where the point stands, how many placeholders lie on
// either side, the percent signs, thousands grouping and scaling, a "General".
struct SectionShape {
  std::size_t pointAt = 0;           // tokens.size() when there is no point
  std::size_t lastIntegerDigit = 0;  // tokens.size() when there is no integer placeholder
  int integerPlaces = 0, decimalPlaces = 0, percents = 0, scale = 0, general = 0;
  bool grouping = false;
};

SectionShape ShapeOf(const std::vector<Token>& tokens) {
  SectionShape shape;
  // For "#,##0.00" the tokens are # , # # 0 . 0 0, which give pointAt 5, four integer places with
  // the last at 4, and two decimal places. The comma at 1 sits between digits, so grouping is set.
  // For "0," the comma at 1 follows the last digit at 0, so scale is 1.
  shape.pointAt = shape.lastIntegerDigit = tokens.size();
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind == Token::Point) shape.pointAt = i;
    if (t.kind == Token::Digit) {
      if (shape.pointAt == tokens.size()) {
        ++shape.integerPlaces;
        shape.lastIntegerDigit = i;
      } else {
        ++shape.decimalPlaces;
      }
    }
    if (t.kind == Token::Percent) ++shape.percents;
    if (t.kind == Token::General) ++shape.general;
  }
  // A comma between integer placeholders groups thousands; commas right
  // after the last one divide by a thousand each.
  bool digitBefore = false;
  for (std::size_t i = 0; i < shape.pointAt; ++i) {
    if (tokens[i].kind == Token::Digit) digitBefore = true;
    // Without an integer placeholder, no comma groups or scales.
    if (tokens[i].kind != Token::Comma || shape.lastIntegerDigit == tokens.size()) continue;
    if (i < shape.lastIntegerDigit) {
      shape.grouping = shape.grouping || digitBefore;
    } else if (i > shape.lastIntegerDigit) {
      ++shape.scale;
    }
  }
  return shape;
}

// The part before the point, right to left: each placeholder takes the next digit,
// the leftmost one takes all digits left over.
std::string IntegerText(double value, const std::vector<Token>& tokens, const SectionShape& shape,
                        const std::string& intDigits) {
  std::string head;
  int emitted = 0;
  auto prependDigit = [&](char d) {
    // A comma goes in before the fourth, seventh and later characters counted from the right;
    // emitted counts digits and '?' blanks alike.
    if (shape.grouping && emitted > 0 && emitted % 3 == 0) head.insert(head.begin(), ',');
    head.insert(head.begin(), d);
    ++emitted;
  };
  // Take 312345678 under 00-0000-0000. From the right, the placeholders take 8765, then the
  // literal -, then 4321, then -, then 3. The leftmost 0 has no digit left and prints 0, giving
  // 03-1234-5678.
  std::size_t digitsLeft = intDigits.size();
  int placesSeen = 0;
  for (std::size_t i = shape.pointAt; i-- > 0;) {
    const Token& t = tokens[i];
    if (t.kind == Token::Literal) {
      head.insert(0, t.text);
    } else if (t.kind == Token::Percent) {
      head.insert(0, "%");
    } else if (t.kind == Token::General) {
      head.insert(0, GeneralNumberText(value));
    } else if (t.kind == Token::Digit) {
      ++placesSeen;
      if (digitsLeft > 0) {
        prependDigit(intDigits[--digitsLeft]);
      } else if (t.placeholder == '0') {
        prependDigit('0');
      } else if (t.placeholder == '?') {
        head.insert(head.begin(), ' ');
        ++emitted;
      }
      // The leftmost placeholder absorbs any overflow: 12345 under "0" takes 5 and then prepends
      // 1234.
      if (placesSeen == shape.integerPlaces) {
        while (digitsLeft > 0) prependDigit(intDigits[--digitsLeft]);
      }
    }
  }
  // No integer placeholder: the digits stand just before the point.
  if (shape.integerPlaces == 0) head += intDigits;
  return head;
}

// The point and what follows it, left to right; trailing zeros show only for 0.
std::string DecimalText(const std::vector<Token>& tokens, const SectionShape& shape, const std::string& fracDigits) {
  // lastSignificant is one past the last non-zero fraction digit. For "0.0#" and 1.5, fracDigits
  // is "50", so the 0 shows 5 and the # is left out, giving 1.5.
  std::size_t lastSignificant = 0;
  for (std::size_t k = 0; k < fracDigits.size(); ++k) {
    if (fracDigits[k] != '0') lastSignificant = k + 1;
  }
  std::string tail = ".";
  std::size_t place = 0;
  for (std::size_t i = shape.pointAt + 1; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind == Token::Literal) {
      tail += t.text;
    } else if (t.kind == Token::Percent) {
      tail += '%';
    } else if (t.kind == Token::Digit) {
      const char d = place < fracDigits.size() ? fracDigits[place] : '0';
      if (place < lastSignificant || t.placeholder == '0') {
        tail += d;
      } else if (t.placeholder == '?') {
        tail += ' ';
      }
      ++place;
    }
  }
  return tail;
}

// One section applied to a value that is not negative.
std::optional<std::string> Render(double value, const std::vector<Token>& tokens) {
  const SectionShape shape = ShapeOf(tokens);
  // General next to digit placeholders, or General twice, is left unrendered.
  if (shape.general > 0 && (shape.integerPlaces + shape.decimalPlaces > 0 || shape.general > 1)) return std::nullopt;
  for (int k = 0; k < shape.percents; ++k) value *= 100;
  for (int k = 0; k < shape.scale; ++k) value /= 1000;
  // Scaling can overflow to infinity. The 1e300 limit also bounds the integer digits that %f
  // prints into the 400-byte buffer.
  if (!std::isfinite(value) || value >= 1e300) return std::nullopt;

  std::string intDigits, fracDigits;
  if (shape.general == 0) {
    std::vector<char> buf(400);
    std::snprintf(buf.data(), buf.size(), "%.*f", shape.decimalPlaces, value);
    const std::string fixed = buf.data();
    const std::size_t dot = fixed.find('.');
    intDigits = fixed.substr(0, dot);
    if (dot != std::string::npos) fracDigits = fixed.substr(dot + 1);
    // Clearing a lone 0 lets "#.00" show 0.5 as .50, while "0.00" still prints 0.50 through its 0
    // placeholder.
    if (intDigits == "0") intDigits.clear();  // no significant integer digit
  }
  std::string head = IntegerText(value, tokens, shape, intDigits);
  if (shape.pointAt == tokens.size()) return head;
  return head + DecimalText(tokens, shape, fracDigits);
}

}  // namespace

std::string GeneralNumberText(double v) {
  if (!std::isfinite(v)) return {};
  char buf[64];
  // Whole numbers under 1e15 print with no exponent and no point. Others use 15 significant
  // digits, so 0.1 gives 0.1 and 1e20 gives 1e+20.
  if (v == std::floor(v) && std::fabs(v) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", v);
  } else {
    std::snprintf(buf, sizeof buf, "%.15g", v);
  }
  return buf;
}

std::optional<std::string> FormatNumber(double value, std::string_view code) {
  if (code.empty() || !std::isfinite(value)) return std::nullopt;
  std::vector<std::string_view> sections = Sections(code);
  if (sections.size() > 3) sections.resize(3);  // the fourth is for text
  std::string_view section = sections[0];
  bool minus = false;
  // A negative value loses its sign. With a second section, that section decides how it looks, so
  // "0;(0)" renders -5 as (5); otherwise a minus is put before the first section's text.
  if (value < 0) {
    if (sections.size() >= 2) {
      section = sections[1];
    } else {
      minus = true;
    }
    value = -value;
  } else if (value == 0 && sections.size() >= 3) {
    section = sections[2];
  }
  std::vector<Token> tokens;
  if (!Tokenize(section, &tokens)) return std::nullopt;
  // A plain General code is declined so that the caller keeps its own plain text.
  if (tokens.size() == 1 && tokens[0].kind == Token::General) return std::nullopt;
  std::optional<std::string> text = Render(value, tokens);
  if (text && minus) text->insert(0, "-");
  return text;
}

// Numbers missing here give an empty code, which FormatNumber declines.
std::string_view BuiltInNumberFormat(int id) {
  switch (id) {
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 5: return "\"\xC2\xA5\"#,##0;\"\xC2\xA5\"\\-#,##0";  // the yen forms of a Japanese system
    case 6: return "\"\xC2\xA5\"#,##0;[Red]\"\xC2\xA5\"\\-#,##0";
    case 7: return "\"\xC2\xA5\"#,##0.00;\"\xC2\xA5\"\\-#,##0.00";
    case 8: return "\"\xC2\xA5\"#,##0.00;[Red]\"\xC2\xA5\"\\-#,##0.00";
    case 9: return "0%";
    case 10: return "0.00%";
    case 37: return "#,##0 ;(#,##0)";
    case 38: return "#,##0 ;[Red](#,##0)";
    case 39: return "#,##0.00;(#,##0.00)";
    case 40: return "#,##0.00;[Red](#,##0.00)";
    default: return {};
  }
}

}  // namespace pullwords

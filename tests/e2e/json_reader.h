// A strict reader of JSON for the tests of morven --report --json: it
// accepts only what RFC 8259 allows (so a string the report failed to
// escape fails the test; of numbers, only the integers the report writes)
// and gives back a tree to look values up in.
// Strings are read as bytes: \u00NN gives byte NN, any other escape its
// UTF-8.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// Parses a JSON text by recursive descent into a tree of values and gives lookups that tolerate
// what is absent. Read makes a reader over the text, and Value picks a branch by the first byte
// and calls itself for members and items. The helpers share one position, at_, which moves only
// forward, so after a failure it shows about where parsing stopped. Values are filled in place, so
// a failed read can leave a partly built tree.
struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool flag = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;

  // The member or item, or a null value when there is none.
  const JsonValue& operator[](const std::string& name) const {
    // One shared null serves every miss, so the returned reference stays valid and lookups can be
    // chained: a missing name followed by another index gives null again.
    static const JsonValue none;
    const auto found = members.find(name);
    return found == members.end() ? none : found->second;
  }
  const JsonValue& operator[](size_t index) const {
    static const JsonValue none;
    return index < items.size() ? items[index] : none;
  }
};

class JsonReader {
 public:
  // Reads the whole text as one value; false, with where it went wrong, when
  // it is not JSON.
  static bool Read(std::string_view text, JsonValue& value, std::string& error) {
    JsonReader reader(text);
    if (!reader.Value(value, 0)) {
      error = "not JSON at byte " + std::to_string(reader.at_);
      return false;
    }
    // Value stops right after the value, so trailing blanks are skipped before anything left
    // counts as an error.
    reader.Blanks();
    if (reader.at_ != text.size()) {
      error = "more after the value at byte " + std::to_string(reader.at_);
      return false;
    }
    return true;
  }

 private:
  explicit JsonReader(std::string_view text) : text_(text) {}

  void Blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
      ++at_;
    }
  }

  // Skips blanks before it compares, and they stay skipped when the byte does not match.
  bool Take(char c) {
    Blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  // No check of what follows the word: "truex" matches here, and the leftover x fails in the
  // caller.
  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // Code 0x20AC takes the three-byte branch and gives E2 82 AC.
  static void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool String(std::string& out) {
    if (!Take('"')) return false;
    while (at_ < text_.size()) {
      const unsigned char c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;  // a control byte must be escaped
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (at_ + 4 > text_.size()) return false;
          unsigned code = 0;
          for (int i = 0; i < 4; ++i) {
            const char h = text_[at_++];
            // Each hex digit shifts in four bits, so 0041 ends as 0x41.
            code <<= 4;
            if (h >= '0' && h <= '9') code |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f') code |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') code |= static_cast<unsigned>(h - 'A' + 10);
            else return false;
          }
          if (code < 0x100) {
            out += static_cast<char>(code);
          } else {
            AppendUtf8(out, code);
          }
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  // Stops at the first byte that cannot continue an integer. For "01" it takes the 0 and for "1.5"
  // the 1; the rest is then refused by whoever expects a comma, a bracket or the end.
  bool Number(double& out) {
    const size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    if (at_ >= text_.size() || text_[at_] < '0' || text_[at_] > '9') return false;
    if (text_[at_] == '0') {
      ++at_;
    } else {
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    }
    out = std::stod(std::string(text_.substr(start, at_ - start)));
    return true;
  }

  bool Value(JsonValue& value, int depth) {
    // The outermost value has depth 0, so depth 32 is still read and 33 fails, which bounds the
    // recursion.
    if (depth > 32) return false;
    Blanks();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') {
      value.kind = JsonValue::Kind::Object;
      ++at_;
      // The empty object is settled here, so each comma in the loop must be followed by a name:
      // {"a":1,} fails in String.
      if (Take('}')) return true;
      do {
        std::string name;
        Blanks();
        if (!String(name) || !Take(':')) return false;
        if (!Value(value.members[name], depth + 1)) return false;
      } while (Take(','));
      return Take('}');
    }
    if (c == '[') {
      value.kind = JsonValue::Kind::Array;
      ++at_;
      if (Take(']')) return true;
      do {
        // The item is added first and parsed in place; nested calls grow only its own items, so
        // the reference from back() stays valid.
        value.items.emplace_back();
        if (!Value(value.items.back(), depth + 1)) return false;
      } while (Take(','));
      return Take(']');
    }
    if (c == '"') {
      value.kind = JsonValue::Kind::String;
      return String(value.text);
    }
    if (Word("true")) {
      value.kind = JsonValue::Kind::Bool;
      value.flag = true;
      return true;
    }
    if (Word("false")) {
      value.kind = JsonValue::Kind::Bool;
      return true;
    }
    if (Word("null")) return true;
    // Whatever matched nothing above is tried as a number, so a stray byte fails there.
    value.kind = JsonValue::Kind::Number;
    return Number(value.number);
  }

  // A view, not a copy: the caller's text must outlive the reader, which exists only during Read.
  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace e2e

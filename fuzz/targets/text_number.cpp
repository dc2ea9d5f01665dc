// The input as a number text. TextNumber must read what the reference
// reading gives, and FieldNumber its low 16 bits; the number texts must
// come back as the same numbers; the blank remover and the upper-caser
// must match their plain definitions.
#include <cstdio>
#include <string>

#include "app/prompts.h"
#include "common/text_helpers.h"
#include "fuzz/targets/reference.h"
#include "fuzz/targets/support.h"
#include "fuzz/targets/targets.h"

namespace text_number_fuzz {

// Decimal, by the C library.
std::string Decimal(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
  return text;
}

// The value as "$" and hexadecimal digits of its magnitude, signed.
std::string SignedHex(int32_t value, bool upperDigits) {
  const int64_t wide = value;
  const uint64_t magnitude = static_cast<uint64_t>(wide < 0 ? -wide : wide);
  char text[24];
  std::snprintf(text, sizeof text, upperDigits ? "%s$%llX" : "%s$%llx", wide < 0 ? "-" : "",
                static_cast<unsigned long long>(magnitude));
  return text;
}

// Texts of a value that must all read back as that value.
void CheckRoundTrip(int32_t value) {
  FUZZ_CHECK(NumberText(value) == Decimal(value));
  FUZZ_CHECK(TextNumber(NumberText(value)) == value);
  FUZZ_CHECK(TextNumber("   " + NumberText(value)) == value);
  FUZZ_CHECK(TextNumber(SignedHex(value, true)) == value);
  FUZZ_CHECK(TextNumber(SignedHex(value, false)) == value);
  const std::string two = TwoDigitText(value);
  FUZZ_CHECK(two == (Decimal(value).size() == 1 ? "0" + Decimal(value) : Decimal(value)));
}

}  // namespace text_number_fuzz

int FuzzTextNumber(const uint8_t* data, size_t size) {
  using namespace text_number_fuzz;
  fuzz::PrepareProcess();
  const std::string text(reinterpret_cast<const char*>(data), size);

  const int32_t number = TextNumber(text);
  FUZZ_CHECK(number == fuzz::ReferenceNumber(text));
  const uint16_t low = static_cast<uint16_t>(static_cast<uint32_t>(number) & 0xFFFFu);
  FUZZ_CHECK(FieldNumber(text) == static_cast<int16_t>(low));
  CheckRoundTrip(number);

  // Any 32-bit value, from the input's first four bytes.
  fuzz::InputBytes input(data, size);
  const uint32_t low16 = input.Word();
  const uint32_t high16 = input.Word();
  CheckRoundTrip(static_cast<int32_t>(low16 | (high16 << 16)));

  FUZZ_CHECK(RemoveBlanks(text) == fuzz::ReferenceRemoveBlanks(text));
  FUZZ_CHECK(UpperText(text) == fuzz::ReferenceUpper(text));
  return 0;
}

/*
 * Turns bytes from outside into text fit for one terminal line or for a file name. Shown walks its
 * input from left to right: printable ASCII and whole UTF-8 sequences are copied, and whatever
 * else turns up is escaped one byte at a time. FileNamePart shares nothing with that path; it
 * judges single bytes against a short list of ASCII characters and knows nothing of UTF-8.
 */
#include "cli/output/shown_text.h"

#include <cstdio>

namespace vestrel::cli {

namespace {

std::string Escaped(unsigned char byte) {
  switch (byte) {
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default: {
      char text[8];
      std::snprintf(text, sizeof text, "\\x%02x", byte);
      return text;
    }
  }
}

// The length of the valid UTF-8 sequence at the start of `text` (shortest
// form, no surrogates, up to U+10FFFF), or 0.
std::size_t SequenceLength(std::string_view text) {
  // Char may be signed, so the bytes are compared as unsigned. The text must not be empty: byte 0
  // is read unchecked, and Shown calls this only while a byte is left.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  // Bounds for the second byte, narrowed below for four leads: E0 and F0 refuse overlong forms, ED
  // the surrogates, F4 what lies above U+10FFFF. E0 80 80 fails because 80 is below A0.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the reads below: a sequence cut off by the end of the text is refused, not
  // read past.
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

}  // namespace

std::string Shown(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      if (lead < 0x20 || lead == 0x7F)
        shown += Escaped(lead);
      else
        shown += static_cast<char>(lead);
      ++i;
      continue;
    }
    const std::size_t length = SequenceLength(text.substr(i));
    // C1 controls (U+0080..U+009F) are control sequences to a terminal too.
    const bool control = length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    // One byte is consumed and the next is judged afresh, so C2 9B comes out as \xc2\x9b.
    if (length == 0 || control) {
      shown += Escaped(lead);
      ++i;
      continue;
    }
    shown.append(text.substr(i, length));
    i += length;
  }
  return shown;
}

std::string FileNamePart(std::string_view serial) {
  std::string part;
  for (const char c : serial) {
    // Decided byte by byte, so a two-byte Russian letter becomes "__".
    const bool safe =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    part += safe ? c : '_';
  }
  return part.empty() ? "_" : part;
}

}  // namespace vestrel::cli

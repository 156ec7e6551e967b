#pragma once
// The operator's guide (HTML) as plain text, for a window of the program's
// own where no browser opens it: headings, paragraphs, list items and table
// rows on lines of their own, the markup and the page's head dropped,
// character references decoded.

#include <string>
#include <string_view>

namespace vestrel::win32 {

struct GuideText {
  std::wstring Title;  // the page's <title>, empty when it has none
  std::wstring Body;   // lines ended by "\r\n", as an edit control takes them
};

[[nodiscard]] GuideText GuideFromHtml(std::string_view html);

}  // namespace vestrel::win32

#include "win32/guide_text.h"

#include <cwctype>

#include "win32/utf16.h"

namespace vestrel::win32 {

namespace {

// The tag's name, lower case, without a leading '/' ("p" of "<p class=x>").
std::wstring TagName(std::wstring_view tag) {
  std::wstring name;
  std::size_t at = tag.size() > 0 && tag[0] == L'/' ? 1 : 0;
  for (; at < tag.size() && (std::iswalnum(tag[at]) != 0); ++at) name += static_cast<wchar_t>(std::towlower(tag[at]));
  return name;
}

bool OneOf(const std::wstring& name, std::initializer_list<const wchar_t*> names) {
  for (const wchar_t* candidate : names)
    if (name == candidate) return true;
  return false;
}

// "&amp;", "&#1093;", "&#x44;": the character, or the text as it stands.
std::wstring Reference(std::wstring_view entity) {
  if (entity == L"amp") return L"&";
  if (entity == L"lt") return L"<";
  if (entity == L"gt") return L">";
  if (entity == L"quot") return L"\"";
  if (entity == L"apos") return L"'";
  if (entity == L"nbsp") return L"\u00a0";
  if (entity.size() > 1 && entity[0] == L'#') {
    const bool hex = entity[1] == L'x' || entity[1] == L'X';
    unsigned long code = 0;
    for (std::size_t at = hex ? 2 : 1; at < entity.size(); ++at) {
      const wchar_t c = entity[at];
      const int digit = std::iswdigit(c) != 0           ? c - L'0'
                        : hex && std::iswxdigit(c) != 0 ? (std::towlower(c) - L'a' + 10)
                                                        : -1;
      if (digit < 0 || code > 0x10FFFF) return L"&" + std::wstring(entity) + L";";
      code = code * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
    }
    if (code > 0 && code < 0x10000) return std::wstring(1, static_cast<wchar_t>(code));
  }
  return L"&" + std::wstring(entity) + L";";
}

class TextWriter {
 public:
  void Word(wchar_t c) {
    if (c == L' ' || c == L'\t' || c == L'\r' || c == L'\n') {
      space_ = !text_.empty() && !AtLineStart();
      return;
    }
    if (space_) text_ += L' ';
    space_ = false;
    text_ += c;
  }
  void Words(const std::wstring& s) {
    for (const wchar_t c : s) Word(c);
  }
  // Ends the line; `blank`: and leaves an empty one after it.
  void Break(bool blank) {
    space_ = false;
    if (text_.empty()) return;
    const int wanted = blank ? 2 : 1;
    while (TrailingBreaks() < wanted) text_ += L"\r\n";
  }
  void Raw(const wchar_t* s) {
    text_ += s;
    space_ = false;
  }
  std::wstring Take() {
    while (text_.size() >= 2 && text_.compare(text_.size() - 2, 2, L"\r\n") == 0) text_.resize(text_.size() - 2);
    return text_;
  }

 private:
  bool AtLineStart() const { return text_.size() >= 2 && text_.compare(text_.size() - 2, 2, L"\r\n") == 0; }
  int TrailingBreaks() const {
    int breaks = 0;
    for (std::size_t end = text_.size(); end >= 2 && text_.compare(end - 2, 2, L"\r\n") == 0; end -= 2) ++breaks;
    return breaks;
  }

  std::wstring text_;
  bool space_ = false;
};

}  // namespace

GuideText GuideFromHtml(std::string_view html) {
  const std::wstring page = Widen(html);
  GuideText guide;
  TextWriter body;
  std::wstring title;
  bool inTitle = false;
  bool hidden = false;  // inside <head>, <style> or <script>
  bool firstCell = true;
  for (std::size_t at = 0; at < page.size();) {
    const wchar_t c = page[at];
    if (c == L'<') {
      const std::size_t end = page.find(L'>', at);
      if (end == std::wstring::npos) break;
      const std::wstring_view tag(page.data() + at + 1, end - at - 1);
      at = end + 1;
      if (tag.substr(0, 3) == L"!--") {  // a comment: to its end
        const std::size_t close = page.find(L"-->", at - 1);
        at = close == std::wstring::npos ? page.size() : close + 3;
        continue;
      }
      const bool closing = !tag.empty() && tag[0] == L'/';
      const std::wstring name = TagName(tag);
      if (name == L"title") inTitle = !closing;
      if (OneOf(name, {L"head", L"style", L"script"})) hidden = !closing;
      if (hidden || inTitle) continue;
      if (OneOf(name, {L"p", L"h1", L"h2", L"h3", L"h4", L"ul", L"ol", L"table", L"pre"})) {
        body.Break(true);
      } else if (name == L"br" || name == L"div") {
        body.Break(false);
      } else if (name == L"li" && !closing) {
        body.Break(false);
        body.Raw(L"\u2022 ");
      } else if (name == L"tr") {
        body.Break(false);
        firstCell = true;
      } else if ((name == L"td" || name == L"th") && !closing) {
        if (!firstCell) body.Raw(L" \u2014 ");
        firstCell = false;
      }
      continue;
    }
    std::wstring text(1, c);
    ++at;
    if (c == L'&') {
      const std::size_t end = page.find(L';', at);
      if (end != std::wstring::npos && end - at <= 10) {
        text = Reference(std::wstring_view(page.data() + at, end - at));
        at = end + 1;
      }
    }
    if (inTitle) {
      title += text;
    } else if (!hidden) {
      body.Words(text);
    }
  }
  TextWriter cleanTitle;
  cleanTitle.Words(title);
  guide.Title = cleanTitle.Take();
  guide.Body = body.Take();
  return guide;
}

}  // namespace vestrel::win32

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

// A digit of a numeric character reference; -1 when `c` is none.
int DigitOf(wchar_t c, bool hex) {
  if (std::iswdigit(c) != 0) return c - L'0';
  if (hex && std::iswxdigit(c) != 0) return std::towlower(c) - L'a' + 10;
  return -1;
}

// "&#1093;", "&#x44;" (`entity`: "#1093", "#x44"): the character, or the
// text as it stands.
std::wstring NumericReference(std::wstring_view entity) {
  const bool hex = entity[1] == L'x' || entity[1] == L'X';
  unsigned long code = 0;
  for (std::size_t at = hex ? 2 : 1; at < entity.size(); ++at) {
    const int digit = DigitOf(entity[at], hex);
    if (digit < 0 || code > 0x10FFFF) return L"&" + std::wstring(entity) + L";";
    code = code * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
  }
  if (code > 0 && code < 0x10000) return std::wstring(1, static_cast<wchar_t>(code));
  return L"&" + std::wstring(entity) + L";";
}

// "&amp;", "&#1093;", "&#x44;": the character, or the text as it stands.
std::wstring Reference(std::wstring_view entity) {
  if (entity == L"amp") return L"&";
  if (entity == L"lt") return L"<";
  if (entity == L"gt") return L">";
  if (entity == L"quot") return L"\"";
  if (entity == L"apos") return L"'";
  if (entity == L"nbsp") return L"\u00a0";
  if (entity.size() > 1 && entity[0] == L'#') return NumericReference(entity);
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

// Reads a page from its start to its end: tags say where lines break and
// what is not shown, the text between them goes to the title or the body.
class GuideReader {
 public:
  explicit GuideReader(std::string_view html) : page_(Widen(html)) {}

  GuideText Read() {
    while (at_ < page_.size()) {
      if (page_[at_] != L'<') {
        Text();
      } else if (!Tag()) {
        break;
      }
    }
    GuideText guide;
    TextWriter cleanTitle;
    cleanTitle.Words(title_);
    guide.Title = cleanTitle.Take();
    guide.Body = body_.Take();
    return guide;
  }

 private:
  // The tag at at_, or the comment; false when the page ends inside it.
  bool Tag() {
    const std::size_t end = page_.find(L'>', at_);
    if (end == std::wstring::npos) return false;
    const std::wstring_view tag(page_.data() + at_ + 1, end - at_ - 1);
    at_ = end + 1;
    if (tag.substr(0, 3) == L"!--") {  // a comment: to its end
      const std::size_t close = page_.find(L"-->", at_ - 1);
      at_ = close == std::wstring::npos ? page_.size() : close + 3;
      return true;
    }
    const bool closing = !tag.empty() && tag[0] == L'/';
    const std::wstring name = TagName(tag);
    if (name == L"title") inTitle_ = !closing;
    if (OneOf(name, {L"head", L"style", L"script"})) hidden_ = !closing;
    if (!hidden_ && !inTitle_) Layout(name, closing);
    return true;
  }

  // What a tag of the body does to the text: a line break (with an empty
  // line after a block), a list item's bullet, a table cell's dash.
  void Layout(const std::wstring& name, bool closing) {
    if (OneOf(name, {L"p", L"h1", L"h2", L"h3", L"h4", L"ul", L"ol", L"table", L"pre"})) {
      body_.Break(true);
    } else if (name == L"br" || name == L"div") {
      body_.Break(false);
    } else if (name == L"li" && !closing) {
      body_.Break(false);
      body_.Raw(L"\u2022 ");
    } else if (name == L"tr") {
      body_.Break(false);
      firstCell_ = true;
    } else if ((name == L"td" || name == L"th") && !closing) {
      if (!firstCell_) body_.Raw(L" \u2014 ");
      firstCell_ = false;
    }
  }

  // The character at at_, or the character reference that starts there.
  void Text() {
    const wchar_t c = page_[at_];
    std::wstring text(1, c);
    ++at_;
    if (c == L'&') {
      const std::size_t end = page_.find(L';', at_);
      if (end != std::wstring::npos && end - at_ <= 10) {
        text = Reference(std::wstring_view(page_.data() + at_, end - at_));
        at_ = end + 1;
      }
    }
    if (inTitle_) {
      title_ += text;
    } else if (!hidden_) {
      body_.Words(text);
    }
  }

  const std::wstring page_;
  std::size_t at_ = 0;
  TextWriter body_;
  std::wstring title_;
  bool inTitle_ = false;
  bool hidden_ = false;  // inside <head>, <style> or <script>
  bool firstCell_ = true;
};

}  // namespace

GuideText GuideFromHtml(std::string_view html) {
  return GuideReader(html).Read();
}

}  // namespace vestrel::win32

// vestrel-cli inspect FILE: what an image file holds and whether an upload
// would take it. Reads the file only; no device is involved.

#include <cstdio>

#include "cli/commands/command_support.h"
#include "cli/commands/commands.h"
#include "cli/commands/exit_codes.h"
#include "cli/commands/sha256.h"
#include "cli/output/hex.h"
#include "cli/output/shown_text.h"
#include "core/texts.h"
#include "image/image_file.h"
#include "image/upload_checks.h"
#include "link/commands.h"

namespace vestrel::cli {

namespace {

// One row of the section report. Name and Memory point to string literals, so a copy owns nothing
// and needs no cleanup.
struct SectionView {
  const char* Name;
  const char* Memory;         // program or settings
  std::uint32_t DeviceStart;  // address (block loader) or image offset (image loader)
  vestrel::Section Section;
};

// The text with which an upload of the chosen parts would refuse the file, or "".
std::string Refusal(const ImageFileContents& image, bool program, bool settings) {
  // Calls the same CheckUpload as LoadImageArgument, so the answer here agrees with the check made
  // before an upload opens a device.
  return RefusalText(CheckUpload(image.Header(), image.Bytes.size(), program, settings));
}

// A file too short for a header: refused whatever the parts.
int DescribeHeaderless(const ImageFileContents& image, JsonObject& json, const std::string& text, Console& console) {
  // Writes ok and exit_code itself, because RunInspectCommand returns straight from here and never
  // reaches its own closing fields. The null header keeps the key present.
  json.Add("ok", false).Add("exit_code", static_cast<int>(ExitFile)).AddNull("header");
  JsonArray problems;
  problems.Add(JsonObject().Add("part", "any").Add("text", Refusal(image, true, false)));
  json.Add("problems", problems);
  console.Result(text + "refused: " + Refusal(image, true, false), json);
  return ExitFile;
}

void DescribeHeader(const ImageFileContents& image, const char* generation, JsonObject& json, std::string& text) {
  const TImageHeader h = image.Header();
  // Taking the first HeaderSize bytes requires that many to be there, so HasHeader must be checked
  // before this is called.
  const std::string headerHex = HexBytes(std::span(image.Bytes).first(HeaderSize));
  json.Add("header", JsonObject()
                         .Add("bytes", headerHex)
                         .Add("version", static_cast<unsigned>(h.Version))
                         .Add("table_length", static_cast<unsigned>(h.TableLength))
                         .Add("program_length", static_cast<unsigned>(h.ProgramLength))
                         .Add("settings_length", static_cast<unsigned>(h.SettingsLength)));
  json.Add("generation", generation);
  text += "header " + headerHex + ": version " + std::to_string(h.Version) + ", table length " +
          std::to_string(h.TableLength) + ", program length " + std::to_string(h.ProgramLength) + ", settings length " +
          std::to_string(h.SettingsLength) + "\n";
  text += std::string("generation: ") + generation + " loader\n";
}

// The order of the rows is the order of the output. For the image loader both sections start at
// image offset 0; for the block loader, tables and program have separate base addresses in one
// memory.
std::vector<SectionView> SectionsOf(const TImageHeader& h, bool imageLoader) {
  const ImageLayout layout = LocateSections(h);
  if (imageLoader)
    return {{"program image", "program", 0, layout.Program}, {"settings", "settings", 0, layout.Settings}};
  return {{"tables", "program", TableBase, layout.Tables},
          {"program", "program", ProgramBase, layout.Program},
          {"settings", "settings", 0, layout.Settings}};
}

// A section that is present: where it lies in the file and in the device,
// and its digest when the file holds all of it.
void DescribeSection(const SectionView& v, const ImageFileContents& image, bool imageLoader, JsonArray& sections,
                     std::string& text) {
  const std::size_t offset = v.Section.Offset;
  const std::size_t length = v.Section.Length;
  // A section ending exactly at the end of the data is complete: offset 10 and length 100 need 110
  // bytes, and 109 are too few. The digest below relies on this test to stay within the bytes
  // held.
  const bool complete = offset + length <= image.Bytes.size();
  // Block-loader addresses are 16-bit: an upload's block addresses wrap
  // past 0xFFFF to 0, and so does the range shown here.
  const std::uint32_t deviceEnd = v.DeviceStart + static_cast<std::uint32_t>(length) - 1;
  // Start 0xFF00 with length 0x200 gives an end of 0x100FF. That is above 0xFFFF, so the mask
  // turns it into 0x00FF and the text shows the range in two pieces. Image offsets are not masked.
  const bool wraps = !imageLoader && deviceEnd > 0xFFFF;
  const std::uint32_t last = imageLoader ? deviceEnd : deviceEnd & 0xFFFF;
  JsonObject o;
  o.Add("name", v.Name).Add("file_offset", static_cast<std::uint64_t>(offset));
  o.Add("length", static_cast<std::uint64_t>(length)).Add("memory", v.Memory);
  o.Add("device_start", v.DeviceStart).Add("device_end", last).Add("complete", complete);
  std::string line = std::string(v.Name) + ": file offset " + std::to_string(offset) + ", " + std::to_string(length) +
                     " bytes -> " + v.Memory + " " + (imageLoader ? "image " : "memory ") + HexAddress(v.DeviceStart) +
                     ".." + (wraps ? "0xFFFF, 0x0000.." : "") + HexAddress(last);
  // Block-loader settings are written from SettingsWriteStart on, so the written range is shorter
  // than the section. A section that ends at or before that point has nothing to write and gets no
  // note. Memory is a C string, hence the std::string for comparing its content and not its
  // address.
  if (!imageLoader && std::string(v.Memory) == "settings" && length > SettingsWriteStart) {
    o.Add("upload_start", static_cast<unsigned>(SettingsWriteStart));
    line += " (upload writes " + HexAddress(SettingsWriteStart) + ".." + HexAddress(last) + ")";
  }
  if (complete) {
    const std::string digest = Sha256Hex(image.Bytes.data() + offset, length);
    o.Add("sha256", digest);
    line += "\n  sha256 " + digest;
  } else {
    // Null, not a missing key, so each listed section has a sha256 entry.
    o.AddNull("sha256");
    line += "\n  incomplete: the file ends before this section does";
  }
  sections.Add(o);
  text += line + "\n";
}

// What an upload of each part would say; the number of parts refused.
int DescribeRefusals(const ImageFileContents& image, JsonObject& json, std::string& text) {
  JsonArray problems;
  int refusedParts = 0;
  // Each part is checked alone, so a refusal of one does not hide the state of the other.
  for (const auto& [part, program, settings] :
       {std::tuple{"program", true, false}, std::tuple{"settings", false, true}}) {
    const std::string refusal = Refusal(image, program, settings);
    if (refusal.empty()) continue;
    ++refusedParts;
    problems.Add(JsonObject().Add("part", part).Add("text", refusal));
    text += std::string("upload --") + part + " would be refused: " + refusal + "\n";
  }
  json.Add("problems", problems);
  return refusedParts;
}

}  // namespace

int RunInspectCommand(const std::string& file, Console& console) {
  const Result<ImageArgument> read = ReadImageArgument(file, nullptr);
  if (!read)
    return Fail(console, ExitFile,
                Shown(file) + ": " + MessageText(Outcome::FileRefused(Procedure::Upload, Step::OpenFile)) + " (" +
                    read.Reason() + ")");
  const ImageFileContents& image = read->Image;

  JsonObject json;
  json.Add("event", "result").Add("command", "inspect").Add("file", file);
  json.Add("file_size", static_cast<std::uint64_t>(image.FileSize));
  std::string text = "file " + Shown(file) + ", " + std::to_string(image.FileSize) + " bytes\n";
  // Has to come before the first use of Header(): a file this short gets its own report and exit.
  if (!image.HasHeader()) return DescribeHeaderless(image, json, text, console);

  const bool imageLoader = IsImageLoader(image.Header().Version);
  DescribeHeader(image, imageLoader ? "image" : "block", json, text);

  JsonArray sections;
  // Starting from the header's end makes everything behind the header count as trailing when no
  // section is present.
  std::size_t sectionsEnd = HeaderSize;  // the file offset after the last section
  for (const SectionView& v : SectionsOf(image.Header(), imageLoader)) {
    if (!v.Section.Present) continue;
    // The maximum is kept, so the result does not depend on the order in which sections lie in the
    // file.
    sectionsEnd = std::max(sectionsEnd, v.Section.Offset + v.Section.Length);
    DescribeSection(v, image, imageLoader, sections, text);
  }
  json.Add("sections", sections);

  const int refusedParts = DescribeRefusals(image, json, text);
  // The comparison also guards the unsigned subtraction. A file of 520 bytes with sections ending
  // at 500 has 20 extra; one that ends inside a section would wrap, and reports 0 instead.
  if (image.FileSize > sectionsEnd) {
    const std::uintmax_t extra = image.FileSize - sectionsEnd;
    json.Add("trailing_bytes", static_cast<std::uint64_t>(extra));
    text += std::to_string(extra) + " bytes after the last section are ignored\n";
  } else {
    json.Add("trailing_bytes", 0);
  }

  // DescribeRefusals checks two parts, so 2 means that nothing could be uploaded. A file with one
  // usable part still ends with ExitOk, and the refused part is listed under problems.
  const int code = refusedParts == 2 ? ExitFile : ExitOk;
  json.Add("ok", code == ExitOk).Add("exit_code", code);
  // The helpers end their lines with a newline; the last one is dropped so that the text ends
  // without it, as in the headerless report.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  console.Result(text, json);
  return code;
}

}  // namespace vestrel::cli

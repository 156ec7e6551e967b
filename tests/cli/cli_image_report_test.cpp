// vestrel-cli inspect on the worked layouts of the image format, with
// section digests checked against SHA-256 values computed independently.

#include <gtest/gtest.h>

#include "cli/cli_run.h"
#include "support/image_files.h"

namespace vestrel::clitest {
namespace {

using testing::ImageFile;

// Independently computed digests (Python hashlib) of the contents used below.
constexpr const char* ZeroTables = "c65206769723a13afe80c0d925531639ceef9c2eb97eee3b1b542739ec40597f";  // 25600 x 00
constexpr const char* AbSettings = "3d04f22913c85311f0e4b19960bb4db05ee3fc003b6dec042eef109bb69c8748";  // 2048 x AB
// The header of this image gives the lengths 65535 and 55040, which add up to 120575; the section
// is one byte longer, 65536 + 55040 = 120576.
constexpr const char* Mod251Image =
    "f960587657ebd7d23f88ad2aca0891de1487daccfa1a08cf6382ef41bed63b6b";  // i % 251, 120576
constexpr const char* Mod251Program =
    "9473109eafab232d9c122b818eb6fe13ef8114ce680f7cd3f7569d41c6412ef3";  // i % 251, 34304

// The pattern repeats every 251 bytes, which does not line up with blocks of 256: byte 251 is 0
// again, while byte 256 is 5. A section read from an offset wrong by a block therefore gets
// another digest. The digests above hold for this pattern only, so a change here means computing
// them anew.
std::vector<std::uint8_t> Mod251(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
  return bytes;
}

// Joins the parts in the order given. The eight header bytes come first as a braced list, which
// becomes a vector of its own.
std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// File is the whole file, header included, and Code the exit code inspect must give for it.
struct Layout {
  const char* Name;
  std::vector<std::uint8_t> File;
  int Code;
  std::vector<std::string> Expected;  // fragments of the JSON result, in order
};

TEST(CliInspect, WorkedLayouts) {
  const auto tables = std::vector<std::uint8_t>(25600, 0x00);
  const auto program = Mod251(34304);
  const auto settings = std::vector<std::uint8_t>(2048, 0xAB);
  // The tables follow the 8-byte header and end in the device at 4096 + 25600 - 1 = 29695. The
  // closing brace after the digest makes the match cover the whole object.
  const std::string tablesJson =
      std::string(
          R"({"name":"tables","file_offset":8,"length":25600,"memory":"program","device_start":4096,"device_end":29695,"complete":true,"sha256":")") +
      ZeroTables + "\"}";
  // Starts where the tables stop, in the file at 8 + 25600 = 25608 and in the device at 29696; its
  // last byte is at 29696 + 34304 - 1 = 63999.
  const std::string programJson =
      std::string(
          R"({"name":"program","file_offset":25608,"length":34304,"memory":"program","device_start":29696,"device_end":63999,"complete":true,"sha256":")") +
      Mod251Program + "\"}";
  // The lengths in the header bytes are little-endian: 00 64 is 0x6400 = 25600, 00 86 is 0x8600 =
  // 34304 and 00 08 is 0x0800 = 2048. With the 8 header bytes the first file comes to 61960 bytes.
  // A missing program or settings part alone still gives exit code 0 with an entry in "problems";
  // a file with neither, or one cut short, gives 3.
  const std::vector<Layout> layouts = {
      {"block, program and settings",
       Concat({{0x0B, 0, 0x00, 0x64, 0x00, 0x86, 0x00, 0x08}, tables, program, settings}),
       0,
       {R"("file_size":61960,"header":{"bytes":"0B 00 00 64 00 86 00 08","version":11,"table_length":25600,"program_length":34304,"settings_length":2048},"generation":"block")",
        tablesJson, programJson,
        std::string(
            R"({"name":"settings","file_offset":59912,"length":2048,"memory":"settings","device_start":0,"device_end":2047,"complete":true,"upload_start":10,"sha256":")") +
            AbSettings + "\"}",
        R"("problems":[],"trailing_bytes":0,"ok":true,"exit_code":0)"}},
      {"block, program only",
       Concat({{0x0B, 0, 0x00, 0x64, 0x00, 0x86, 0x00, 0x00}, tables, program}),
       0,
       {R"("file_size":59912)", tablesJson, programJson,
        R"("problems":[{"part":"settings","text":"Выбранный файл не содержит данных настройки"}])"}},
      {"block, settings only",
       Concat({{0x0B, 0, 0, 0, 0, 0, 0x00, 0x08}, settings}),
       0,
       {R"("generation":"block")", std::string(R"("sections":[{"name":"settings","file_offset":8,"length":2048)"),
        AbSettings, R"("problems":[{"part":"program","text":"Выбранный файл не содержит кода программы"}])"}},
      {"image, settings only",
       Concat({{0x0C, 0, 0, 0, 0, 0, 0x00, 0x08}, settings}),
       0,
       {R"("generation":"image")", R"("sections":[{"name":"settings","file_offset":8,"length":2048)", AbSettings}},
      {"image, program and settings",
       Concat({{0x0C, 0, 0xFF, 0xFF, 0x00, 0xD7, 0x00, 0x08}, Mod251(120576), settings}),
       0,
       {R"("file_size":122632,"header":{"bytes":"0C 00 FF FF 00 D7 00 08","version":12,"table_length":65535,"program_length":55040,"settings_length":2048},"generation":"image")",
        std::string(
            R"({"name":"program image","file_offset":8,"length":120576,"memory":"program","device_start":0,"device_end":120575,"complete":true,"sha256":")") +
            Mod251Image + "\"}",
        std::string(
            R"({"name":"settings","file_offset":120584,"length":2048,"memory":"settings","device_start":0,"device_end":2047,"complete":true,"sha256":")") +
            AbSettings + "\"}",
        R"("problems":[])"}},
      {"image, program only",
       Concat({{0x0C, 0, 0xFF, 0xFF, 0x00, 0xD7, 0x00, 0x00}, Mod251(120576)}),
       0,
       {R"("file_size":120584)", Mod251Image}},
      {"nothing selected at read-back",
       {0x0B, 0, 0, 0, 0, 0, 0, 0},
       3,
       {R"("sections":[],"problems":[{"part":"program","text":"Выбранный файл не содержит кода программы"},{"part":"settings","text":"Выбранный файл не содержит данных настройки"}])",
        R"("ok":false,"exit_code":3)"}},
      {"block file cut short",
       Concat({{0x0B, 0, 0x00, 0x64, 0x00, 0x86, 0x00, 0x08}, tables, Mod251(1000)}),
       3,
       {tablesJson,
        R"({"name":"program","file_offset":25608,"length":34304,"memory":"program","device_start":29696,"device_end":63999,"complete":false,"sha256":null})",
        R"({"part":"program","text":"Выбранный файл короче, чем указано в заголовке"})"}},
      {"longer than declared",
       Concat({{0x0B, 0, 0, 0, 0, 0, 0x00, 0x08}, settings, std::vector<std::uint8_t>(5, 0)}),
       0,
       {R"("trailing_bytes":5)"}},
      // 50000 program bytes from 0x7400 run past 0xFFFF: the upload's addresses wrap to 0, so the range does.
      {"block, program past 0xFFFF",
       Concat({{0x0B, 0, 0, 0, 0x50, 0xC3, 0, 0}, Mod251(50000)}),
       0,
       {R"({"name":"program","file_offset":8,"length":50000,"memory":"program","device_start":29696,"device_end":14159,)"}},
      {"shorter than a header", {0x0B, 0x00, 0x00}, 3, {R"("header":null)", "Выбранный файл короче заголовка образа"}},
  };
  ScratchDir dir;
  for (const Layout& layout : layouts) {
    WriteBytes(dir / "f.bin", layout.File);  // *.bin reads exactly like *.p572
    CliResult r = RunCli(dir, "inspect --json f.bin");
    EXPECT_EQ(r.Code, layout.Code) << layout.Name << "\n" << r.Out << r.Err;
    // The JSON result must be a single line. ASSERT leaves the test here, so the layouts after a
    // failing one are not tried, while the EXPECT checks let the loop go on.
    ASSERT_EQ(Lines(r.Out).size(), 1u) << layout.Name;
    // Moves past each match, so the fragments must appear in the listed order without overlapping.
    // After a miss it stays where it was, and the remaining fragments are still looked for from
    // the last match.
    std::size_t from = 0;
    for (const std::string& fragment : layout.Expected) {
      const std::size_t at = r.Out.find(fragment, from);
      EXPECT_NE(at, std::string::npos) << layout.Name << ": missing " << fragment << "\nin " << r.Out;
      if (at != std::string::npos) from = at + fragment.size();
    }
  }
}

TEST(CliInspect, TextNamesSectionsAndRefusals) {
  ScratchDir dir;
  // Version 11 with no tables, no program and 2048 settings bytes, so the settings begin right
  // behind the header at offset 8.
  WriteBytes(dir / "s.p572", ImageFile({11, 0, 0, 2048}, {testing::Bytes(2048, 0xAB)}));
  CliResult r = RunCli(dir, "inspect s.p572");
  EXPECT_EQ(r.Code, 0);
  EXPECT_NE(r.Out.find("generation: block loader"), std::string::npos) << r.Out;
  // The digest covers all 2048 bytes, 0x0000 to 0x07FF, although an upload leaves out the first
  // ten and starts at 0x000A.
  EXPECT_NE(r.Out.find("settings: file offset 8, 2048 bytes -> settings memory 0x0000..0x07FF (upload writes "
                       "0x000A..0x07FF)\n  sha256 " +
                       std::string(AbSettings)),
            std::string::npos)
      << r.Out;
  // The refusal is only foretold: inspect itself has exited with 0 above, because the file does
  // hold settings.
  EXPECT_NE(r.Out.find("upload --program would be refused: Выбранный файл не содержит кода программы"),
            std::string::npos);

  // From 0x7400, 35840 bytes fit up to 0xFFFF; the other 14160 go on from 0x0000 and end at 14159
  // = 0x374F. The text shows this as two ranges, where the JSON result gives one whose end lies
  // below its start.
  WriteBytes(dir / "w.p572", ImageFile({11, 0, 50000, 0}, {testing::Bytes(50000, 0x11)}));
  r = RunCli(dir, "inspect w.p572");
  EXPECT_NE(r.Out.find("program: file offset 8, 50000 bytes -> program memory 0x7400..0xFFFF, 0x0000..0x374F"),
            std::string::npos)
      << r.Out;
}

}  // namespace
}  // namespace vestrel::clitest

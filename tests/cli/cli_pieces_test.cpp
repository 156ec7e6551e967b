// The command line's small pieces: SHA-256 against the standard's vectors,
// JSON escaping, the progress line, the --simulate list, the private folder
// standard input passes through.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "cli/commands/device_run.h"
#include "cli/commands/sha256.h"
#include "cli/commands/shift_figures.h"
#include "cli/commands/sim_list.h"
#include "cli/output/json_writer.h"
#include "cli/output/progress_line.h"
#include "cli/output/shown_text.h"
#include "cli/platform/reserved_names.h"
#include "cli/platform/standard_streams.h"

namespace vestrel::cli {
namespace {

std::string Hex(const std::string& text) {
  return Sha256Hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(Sha256, KnownVectors) {
  // FIPS 180-4 examples and the usual extra vectors; lengths 55, 56 and 64
  // sit on the padding's edges (one block, two blocks).
  struct Case {
    std::string Input;
    const char* Digest;
  };
  const std::vector<Case> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(c.Input), c.Digest) << "length " << c.Input.size();
}

TEST(Sha256, MillionAsInPiecesEqualsTheStandardDigest) {
  Sha256 sha;
  const std::string chunk(1000, 'a');
  // Uneven pieces cross block boundaries at every offset.
  std::size_t fed = 0;
  for (std::size_t piece = 1; fed < 1000000; piece = piece % 997 + 1) {
    const std::size_t n = std::min(piece, std::size_t{1000000} - fed);
    sha.Update(reinterpret_cast<const std::uint8_t*>(chunk.data()), std::min(n, chunk.size()));
    fed += std::min(n, chunk.size());
  }
  const auto digest = sha.Final();
  std::string hex;
  for (std::uint8_t b : digest) {
    static constexpr char digits[] = "0123456789abcdef";
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  EXPECT_EQ(hex, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Json, EscapesQuotesBackslashesAndControlsButKeepsUtf8) {
  const std::string text = JsonObject()
                               .Add("text", "Ошибка \"x\"\\\n\t\x01")
                               .Add("n", -56)
                               .Add("big", std::uint64_t{21209050})
                               .Add("ok", false)
                               .AddNull("none")
                               .Text();
  EXPECT_EQ(text,
            "{\"text\":\"Ошибка \\\"x\\\"\\\\\\n\\t\\u0001\",\"n\":-56,\"big\":21209050,\"ok\":false,\"none\":null}");
  EXPECT_EQ(JsonObject().Add("a", 1).Append(JsonObject()).Append(JsonObject().Add("b", 2)).Text(), "{\"a\":1,\"b\":2}");
  EXPECT_EQ(JsonArray().Add(JsonObject().Add("s", "x")).Add(std::string("y")).Text(), "[{\"s\":\"x\"},\"y\"]");
}

// The byte that read back wrong after an image-loader upload stands at its
// offset in the image, past what 16 bits hold; a block-loader address as it is.
TEST(Json, ResultAddressIsTheFailingAddressOrTheOffsetInTheImage) {
  const Outcome image = Outcome::Mismatch(Procedure::Upload, Step::CompareProgram, 0x12345);
  EXPECT_EQ(OutcomeJson(image, 1, "Сбойный адрес программы 74565").Text(),
            "{\"ok\":false,\"exit_code\":1,\"status\":\"Сбойный адрес программы 74565\",\"outcome\":\"device_failed\","
            "\"step\":\"compare_program\",\"code\":null,\"address\":74565}");
  const Outcome block = Outcome::DeviceFailure(Procedure::Upload, Step::CompareProgram, std::nullopt, 0x7401);
  EXPECT_NE(OutcomeJson(block, 1, "").Text().find("\"address\":29697}"), std::string::npos);
}

// Names from outside shown in text: nothing a terminal would act on, one
// line, the Russian letters as they are.
TEST(ShownText, ControlsAndBrokenUtf8EscapedLettersKept) {
  const struct {
    std::string In;
    std::string Out;
  } cases[] = {
      {"прошивка.p572", "прошивка.p572"},
      {"a\x1b]2;title\ab", "a\\x1b]2;title\\x07b"},
      {"x\x1b[2J\ny.p572", "x\\x1b[2J\\ny.p572"},
      {"tab\tcr\r", "tab\\tcr\\r"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xc2\x9bJ", "c1 \\xc2\\x9bJ"},      // U+009B, the terminal's one-byte CSI
      {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},        // U+00A0 is text
      {"lone \x9b", "lone \\x9b"},             // not UTF-8
      {"cut \xd0", "cut \\xd0"},               // a sequence that ends early
      {"long \xc0\xaf", "long \\xc0\\xaf"},    // an overlong '/'
      {"C:\\dir\\f.p572", "C:\\dir\\f.p572"},  // a Windows path keeps its backslashes
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(c.In), c.Out) << c.In;
}

TEST(ShownText, SerialNumbersInFileNamesKeepOnlySafeCharacters) {
  EXPECT_EQ(FileNamePart("FT4XQ2B7"), "FT4XQ2B7");
  EXPECT_EQ(FileNamePart("../etc/x"), ".._etc_x");
  EXPECT_EQ(FileNamePart("A\x1b[2J\nB"), "A__2J_B");
  EXPECT_EQ(FileNamePart("C:\\x y"), "C__x_y");
  EXPECT_EQ(FileNamePart(""), "_");
}

TEST(WindowsDeviceNames, AnyExtensionAnyCaseTrailingBlanksAndDots) {
  for (const char* name : {"NUL", "nul", "aux.p572", "Con.txt", "c:\\data\\PRN", "out/COM1.p572", "LPT9", "NUL.",
                           "aux .p572", "nul.tar.gz"})
    EXPECT_TRUE(IsWindowsDeviceName(name)) << name;
  for (const char* name :
       {"NULL", "nul1", "COM0.p572", "COM10", "LPT", "auxiliary.p572", "my-nul.p572", "nul/x.p572", "образ.p572", ""})
    EXPECT_FALSE(IsWindowsDeviceName(name)) << name;
}

TEST(ProgressLine, PercentBytesAndEstimate) {
  struct Case {
    ProgressState State;
    const char* Line;
  };
  const std::vector<Case> cases = {
      // Too early for an estimate.
      {{"Стирание памяти", 0, 61960, 3.0}, "Стирание памяти    0%  0/61960 B  ETA --:--"},
      {{"Загрузка программы", 500, 1000, 0.2}, "Загрузка программы   50%  500/1000 B  ETA --:--"},
      // Half done in 30 s: 30 s to go.
      {{"Загрузка программы", 500, 1000, 30.0}, "Загрузка программы   50%  500/1000 B  ETA 0:30"},
      // A quarter in 100 s: 300 s to go.
      {{"", 250, 1000, 100.0}, " 25%  250/1000 B  ETA 5:00"},
      // A position past the maximum is shown as the maximum.
      {{"x", 1200, 1000, 10.0}, "x  100%  1000/1000 B  ETA 0:00"},
      {{"x", 0, 0, 1.0}, "x    0%  0/0 B  ETA --:--"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatProgress(c.State), c.Line);
}

// The production line's live view: every unit in flight by its label, its
// step and percent, never wider than the terminal.
TEST(ProgressLine, TheUnitsInFlightOnOneLine) {
  struct Case {
    std::vector<UnitProgress> Units;
    std::size_t Columns;
    std::string Line;
  };
  const std::vector<Case> cases = {
      // Taken, its link not yet open: the label alone.
      {{{"TBP00041 at 1-4.1", "", 0, 0}}, 80, "1 in progress: TBP00041 at 1-4.1"},
      {{{"TBP00041 at 1-4.1", "Стирание памяти", 0, 61960}, {"at 1-4.2", "Загрузка программы", 30980, 61960}},
       100,
       "2 in progress: TBP00041 at 1-4.1 Стирание памяти 0% | at 1-4.2 Загрузка программы 50%"},
      // A step without a maximum shows no percent; a position past it, 100%.
      {{{"A", "Проверка", 5, 0}, {"B", "x", 70, 60}}, 80, "2 in progress: A Проверка | B x 100%"},
      // Cut to one column less than the terminal, Russian letters whole.
      {{{"TBP00041 at 1-4.1", "Загрузка программы", 1, 2}}, 40, "1 in progress: TBP00041 at 1-4.1 Загру…"},
      {{{"A", "", 0, 0}}, 1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatUnits(c.Units, c.Columns), c.Line) << c.Line;
}

// A shift of a minute or more gives its rate; a shorter one none at all (an
// unpaced simulated shift once claimed 269387 boards an hour).
TEST(ShiftFigures, BoardsPerHourFromAMinuteOn) {
  EXPECT_FALSE(BoardsPerHour(3, 0).has_value());
  EXPECT_FALSE(BoardsPerHour(3, 59.9).has_value());
  ASSERT_TRUE(BoardsPerHour(3, 60).has_value());
  EXPECT_DOUBLE_EQ(*BoardsPerHour(3, 60), 180);
  EXPECT_DOUBLE_EQ(*BoardsPerHour(40, 8 * 3600), 5);
  EXPECT_DOUBLE_EQ(*BoardsPerHour(0, 600), 0);
}

TEST(SimulateList, GenerationsInOrderAndRefusals) {
  const Result<std::vector<sim::LoaderConfig>> parsed = ParseSimulateList("block,image,block");
  ASSERT_TRUE(parsed.Ok()) << parsed.Reason();
  const std::vector<sim::LoaderConfig>& loaders = *parsed;
  ASSERT_EQ(loaders.size(), 3u);
  EXPECT_EQ(loaders[0].Kind, sim::LoaderKind::Block);
  EXPECT_EQ(loaders[0].Version, 11);
  EXPECT_EQ(loaders[1].Kind, sim::LoaderKind::Image);
  EXPECT_EQ(loaders[1].Version, 12);
  for (const char* bad : {"", "blocks", "block,", ",image", "block,,image", "IMAGE"}) {
    const Result<std::vector<sim::LoaderConfig>> refused = ParseSimulateList(bad);
    EXPECT_FALSE(refused.Ok()) << bad;
    EXPECT_NE(refused.Reason().find("--simulate"), std::string::npos) << bad;
  }
  EXPECT_EQ(ParseSimulateList("block,blocks,image").Reason(),
            "--simulate: \"blocks\" is not a loader generation (use block or image, joined with commas)");
}

TEST(SimulateList, BareOptionTakesOnlyAListAfterIt) {
  const auto join = [](const std::vector<std::string>& args) { return JoinSimulateList(args); };
  using V = std::vector<std::string>;
  EXPECT_EQ(join({"cli", "--simulate", "image,block", "info"}), (V{"cli", "--simulate=image,block", "info"}));
  EXPECT_EQ(join({"cli", "upload", "--simulate", "f.p572"}), (V{"cli", "upload", "--simulate=block", "f.p572"}));
  EXPECT_EQ(join({"cli", "info", "--simulate"}), (V{"cli", "info", "--simulate=block"}));
  EXPECT_EQ(join({"cli", "--simulate=image", "read"}), (V{"cli", "--simulate=image", "read"}));
  EXPECT_EQ(join({"--simulate", "block"}), (V{"--simulate", "block"}));  // the program's own name is left alone
}

#ifndef _WIN32
TEST(StreamCopyFolder, OwnerOnlyWhateverTheUmaskAndGoneAfterwards) {
  namespace fs = std::filesystem;
  const mode_t before = ::umask(0);  // a folder made as asked would be open to everyone
  std::string path;
  {
    StreamCopyFolder folder;
    const Status made = folder.Make();
    ::umask(before);
    ASSERT_TRUE(made.Ok()) << made.Reason();
    path = folder.Path();
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all);
    std::ofstream(folder.File("input.p572")) << "copied bytes";
    ASSERT_TRUE(fs::exists(folder.File("input.p572")));
  }
  EXPECT_FALSE(fs::exists(path)) << path;
}
#endif

}  // namespace
}  // namespace vestrel::cli

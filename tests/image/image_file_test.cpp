// Headers, section layouts of both generations, the upload's format limits,
// and saving without losing an existing file.

#include "image/image_file.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "image/image_files_fixture.h"
#include "image/upload_checks.h"
#include "support/patterns.h"

namespace vestrel {
namespace {

// Checks an image file's way from raw bytes to upload and back to disk. DecodeHeader reads the
// 8-byte header, LocateSections turns it into section offsets for the block or the image loader,
// and CheckUpload decides from the same header and the number of bytes read whether the chosen
// parts can be sent. These are tested on tables of worked numbers. The remaining tests use the
// ImageFiles folder to save and read real files.
TEST(ImageHeader, DecodesLittleEndianFieldsAndEncodesBack) {
  // Four 16-bit fields, low byte first: 00 64 is 0x6400 = 25600, 00 86 is 0x8600 = 34304 and 00 08
  // is 0x0800 = 2048.
  const Bytes raw{0x0B, 0x00, 0x00, 0x64, 0x00, 0x86, 0x00, 0x08};
  const TImageHeader h = DecodeHeader(raw.data());
  EXPECT_EQ(h, (TImageHeader{11, 25600, 34304, 2048}));
  Bytes back(8);
  EncodeHeader(h, back.data());
  EXPECT_EQ(back, raw);
  // A version of 256 has a zero low byte, so this fails if only that byte is read. The temporary
  // vector lives until the end of the full expression, which keeps the pointer valid during the
  // call.
  EXPECT_EQ(DecodeHeader(Bytes{0x00, 0x01, 0, 0, 0, 0, 0, 0}.data()).Version, 256);
}

// One header with the sections expected from it. A section written as {} is expected to be absent.
struct LayoutCase {
  const char* Name;
  Bytes Header;
  bool ImageLoader;
  Section Tables, Program, Settings;
};

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, PlaceTheSectionsByTheHeader) {
  const LayoutCase& c = GetParam();
  const ImageLayout l = LocateSections(DecodeHeader(c.Header.data()));
  EXPECT_EQ(l.ImageLoader, c.ImageLoader);
  // The first pair names its type so that the other two can be bare braces.
  for (auto [got, want] : {std::pair{l.Tables, c.Tables}, {l.Program, c.Program}, {l.Settings, c.Settings}}) {
    EXPECT_EQ(got.Present, want.Present);
    // Offset and length are compared only for a section that should be there; for an absent one
    // their values are left open.
    if (want.Present) {
      EXPECT_EQ(got.Offset, want.Offset);
      EXPECT_EQ(got.Length, want.Length);
    }
  }
}

// Block sections follow each other after the header, and an empty one takes no room: 8 + 25600 =
// 25608, then 25608 + 34304 = 59912. In an image file the program always takes 120576 bytes, so
// settings start at 120584; its length field only says whether it is there, and with zero the
// settings move up to 8. Versions 0 and 11 give the block layout, 12 and 256 the image layout.
INSTANTIATE_TEST_SUITE_P(
    WorkedLayouts, Layouts,
    ::testing::Values(
        LayoutCase{"BlockFull",
                   {0x0B, 0, 0x00, 0x64, 0x00, 0x86, 0x00, 0x08},
                   false,
                   {8, 25600, true},
                   {25608, 34304, true},
                   {59912, 2048, true}},
        LayoutCase{"BlockProgramOnly",
                   {0x0B, 0, 0x00, 0x64, 0x00, 0x86, 0, 0},
                   false,
                   {8, 25600, true},
                   {25608, 34304, true},
                   {}},
        LayoutCase{"BlockOtherLengths",
                   {0x0B, 0, 0xE8, 0x03, 0xD0, 0x07, 0x00, 0x08},
                   false,
                   {8, 1000, true},
                   {1008, 2000, true},
                   {3008, 2048, true}},
        LayoutCase{"BlockSettingsOnly", {0x0B, 0, 0, 0, 0, 0, 0x00, 0x08}, false, {}, {}, {8, 2048, true}},
        LayoutCase{"VersionZeroIsBlock", {0, 0, 0, 0, 0, 0, 0x00, 0x08}, false, {}, {}, {8, 2048, true}},
        LayoutCase{"ImageFull",
                   {0x0C, 0, 0xFF, 0xFF, 0x00, 0xD7, 0x00, 0x08},
                   true,
                   {},
                   {8, 120576, true},
                   {120584, 2048, true}},
        LayoutCase{"ImageAnyProgramLength",
                   {0x0C, 0, 0x12, 0x34, 0x01, 0x00, 0x00, 0x08},
                   true,
                   {},
                   {8, 120576, true},
                   {120584, 2048, true}},
        LayoutCase{"ImageSettingsOnly", {0x0C, 0, 0xFF, 0xFF, 0, 0, 0x00, 0x08}, true, {}, {}, {8, 2048, true}},
        LayoutCase{"Version256IsImage", {0x00, 0x01, 0, 0, 0, 0, 0x00, 0x08}, true, {}, {}, {8, 2048, true}}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.Name); });

// Program and Settings say which parts the operator chose to send, not which ones the file has.
struct CheckCase {
  const char* Name;
  TImageHeader Header;
  std::size_t BytesRead;
  bool Program, Settings;
  UploadRefusal Refusal;
};

class UploadChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(UploadChecks, RefuseWhatWouldSendBytesTheFileLacks) {
  const CheckCase& c = GetParam();
  EXPECT_EQ(CheckUpload(c.Header, c.BytesRead, c.Program, c.Settings), c.Refusal);
}

// The lengths sit on the edges: settings of the full block file end at 61960, so 61959 bytes are
// too few, but only if settings are chosen. A missing part is reported before a short file, and a
// missing program before missing settings. In ImageSettingsBehindMissingImage a program length of
// 1 puts the settings at 120584, beyond the 2056 bytes read; with 0 they start at 8, end at 2056
// and pass.
INSTANTIATE_TEST_SUITE_P(
    Limits, UploadChecks,
    ::testing::Values(
        CheckCase{"FullBlockFile", {11, 25600, 34304, 2048}, 61960, true, true, UploadRefusal::None},
        CheckCase{"ShorterThanHeader", {}, 7, false, false, UploadRefusal::ShorterThanHeader},
        CheckCase{"ProgramCutShort", {11, 25600, 34304, 2048}, 59911, true, false, UploadRefusal::ShorterThanDeclared},
        CheckCase{"SettingsCutShort", {11, 25600, 34304, 2048}, 61959, false, true, UploadRefusal::ShorterThanDeclared},
        CheckCase{"SettingsCutShortButNotChosen", {11, 25600, 34304, 2048}, 61959, true, false, UploadRefusal::None},
        CheckCase{"TablesPastFileAlone", {11, 60000, 10, 0}, 1000, true, false, UploadRefusal::ShorterThanDeclared},
        CheckCase{"SettingsUnderTenBytes", {11, 0, 0, 9}, 17, false, true, UploadRefusal::SettingsTooShort},
        CheckCase{"SettingsOfExactlyTen", {11, 0, 0, 10}, 18, false, true, UploadRefusal::None},
        CheckCase{"NoProgramBeforeNoSettings", {11, 0, 0, 0}, 8, true, true, UploadRefusal::NoProgram},
        CheckCase{"NoSettings", {11, 100, 100, 0}, 208, true, true, UploadRefusal::NoSettings},
        CheckCase{"MissingPartBeforeShortFile", {11, 100, 100, 0}, 100, true, true, UploadRefusal::NoSettings},
        CheckCase{"ZeroLengthPartNotChosen", {11, 0, 0, 2048}, 2056, false, true, UploadRefusal::None},
        CheckCase{"ImageFull", {12, 65535, 55040, 2048}, 122632, true, true, UploadRefusal::None},
        CheckCase{
            "ImageProgramCutShort", {12, 65535, 55040, 0}, 120583, true, false, UploadRefusal::ShorterThanDeclared},
        CheckCase{
            "ImageSettingsBehindMissingImage", {12, 0, 1, 2048}, 2056, false, true, UploadRefusal::ShorterThanDeclared},
        CheckCase{"ImageSettingsOnly", {12, 0, 0, 2048}, 2056, false, true, UploadRefusal::None}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.Name); });

// 61961 bytes of tables cannot be in a 122632-byte buffer together with a
// program, but alone they can: the verify buffer is the limit then.
TEST(UploadChecksVerifyBuffer, RangeLongerThanTheVerifyBufferIsRefused) {
  // The byte counts match the declared lengths, so the file is not short and only the section
  // length can cause the refusal. Tables of 61961 bytes are one over 61960. Settings may be ten
  // bytes longer, as their first ten do not count towards the limit: 61970 passes and 61971 does
  // not.
  EXPECT_EQ(CheckUpload({11, 61961, 1, 0}, 8 + 61961 + 1, true, false), UploadRefusal::SectionTooLong);
  EXPECT_EQ(CheckUpload({11, 0, 0, 61971}, 8 + 61971, false, true), UploadRefusal::SectionTooLong);
  EXPECT_EQ(CheckUpload({11, 0, 0, 61970}, 8 + 61970, false, true), UploadRefusal::None);
}

TEST_F(ImageFiles, LoadReadsAtMostTheBufferAndSaveWritesExactly) {
  // The file is 100 bytes longer than the buffer, so a read that ignored the given size would run
  // past its end.
  const Bytes big = testing::Pattern(ImageBufferSize + 100);
  const auto path = (dir_ / "big.bin").string();
  ASSERT_TRUE(SaveImageFile(path, big.data(), big.size()).Ok());
  Bytes buffer(ImageBufferSize);
  const Result<std::size_t> r = ReadImageFileInto(path, buffer.data(), buffer.size());
  ASSERT_TRUE(r.Ok()) << r.Reason();
  EXPECT_EQ(*r, 122632u);  // 8 + 120576 + 2048
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), big.begin()));
  // Reading the whole file back shows that the save wrote the extra 100 bytes too; the buffer
  // cannot show that.
  EXPECT_EQ(Read(path), big);
}

TEST_F(ImageFiles, MissingFileCannotBeOpened) {
  Bytes buffer(16);
  const Result<std::size_t> absent = ReadImageFileInto((dir_ / "absent.p572").string(), buffer.data(), buffer.size());
  EXPECT_FALSE(absent.Ok());
  EXPECT_FALSE(absent.Reason().empty());
  const Result<std::size_t> unnamed = ReadImageFileInto("", buffer.data(), buffer.size());
  EXPECT_FALSE(unnamed.Ok());
  // The empty name has a fixed reason that can be compared exactly. For the absent file the test
  // asks only that some reason is given.
  EXPECT_EQ(unnamed.Reason(), "no file name");
}

TEST_F(ImageFiles, ReplacingKeepsNoTemporaryBehind) {
  const auto path = dir_ / "П572-Х.p572";
  // The second image is shorter than the first, so writing over the old file without cutting it
  // would leave 92 old bytes at the end and fail the comparison.
  const Bytes first(100, 1), second(8, 2);
  ASSERT_TRUE(SaveImageFile(path.string(), first.data(), first.size()).Ok());
  ASSERT_TRUE(SaveImageFile(path.string(), second.data(), second.size()).Ok());
  EXPECT_EQ(Read(path), second);
  // Counts the folder's entries, {} being the end iterator. Just the saved file may remain after
  // two saves.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

}  // namespace
}  // namespace vestrel

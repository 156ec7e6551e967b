// Saving an image over what the operator named: each kind of target, what
// the save reports, and what is left on disk. The save runs in a child
// process as an unprivileged user (nobody when the tests run as root, so
// that permissions bind), optionally with writes past 4 KiB refused, which
// is what a full disk does to a file that grows, and optionally with the
// folder changed under it once its bytes are written, before it takes the
// name (another user of a shared folder swapping the file for a link).

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/image_file.h"
#include "support/patterns.h"
#include "support/scratch_folder.h"

namespace vestrel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

bool Root() {
  return ::geteuid() == 0;
}
uid_t UserId() {
  return Root() ? 65534 : ::geteuid();
}
gid_t GroupId() {
  return Root() ? 65534 : ::getegid();
}

using testing::Pattern;
const Bytes Old = Pattern(61960, 1);
const Bytes SmallOld = Pattern(100, 2);
const Bytes New = Pattern(61960, 3);

Bytes Read(const fs::path& p) {
  return testing::ReadBytes(p);
}

unsigned Mode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// A folder of the test's own in which the user of the save may write.
struct Scene {
  fs::path Dir;

  fs::path At(const std::string& name) const { return Dir / name; }
  // A file of the user's own.
  void Put(const std::string& name, const Bytes& bytes, unsigned mode) const {
    const fs::path p = At(name);
    fs::create_directories(p.parent_path());
    testing::WriteBytes(p, bytes);
    EXPECT_EQ(::chown(p.c_str(), UserId(), GroupId()), 0);
    EXPECT_EQ(::chmod(p.c_str(), mode), 0);
    EXPECT_EQ(::chown(p.parent_path().c_str(), UserId(), GroupId()), 0);
  }
  // Nothing left over from the save in `folder`: exactly these names.
  void ExpectOnly(const fs::path& folder, std::vector<std::string> names) const {
    std::vector<std::string> got;
    for (const auto& e : fs::directory_iterator(folder)) got.push_back(e.path().filename().string());
    std::sort(got.begin(), got.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(got, names) << "in " << folder;
  }
};

struct SaveCase {
  const char* Name;
  std::function<std::string(Scene&)> Prepare;  // lays out the folder, gives the name to save as
  bool DiskFull;
  bool Saved;
  std::function<void(const Scene&)> Check;           // what is on disk afterwards
  std::function<void(const Scene&)> Meanwhile = {};  // done right before the file takes the name
};

void PrintTo(const SaveCase& c, std::ostream* os) {
  *os << c.Name;
}

// 118 Cyrillic letters of 2 bytes and ".p572": 241 bytes, 14 short of the limit.
std::string LongCyrillicName() {
  std::string name;
  for (int i = 0; i < 118; ++i) name += "П";
  return name + ".p572";
}

const SaveCase Cases[] = {
    {"NewFile", [](Scene&) { return "image.p572"; }, false, true,
     [](const Scene& s) {
       EXPECT_EQ(Read(s.At("image.p572")), New);
       EXPECT_EQ(Mode(s.At("image.p572")), 0644u);  // as the umask (022) gives it
       s.ExpectOnly(s.Dir, {"image.p572"});
     }},
    {"ExistingKeepsItsPermissions",
     [](Scene& s) {
       s.Put("image.p572", Old, 0600);
       return "image.p572";
     },
     false, true,
     [](const Scene& s) {
       EXPECT_EQ(Read(s.At("image.p572")), New);
       EXPECT_EQ(Mode(s.At("image.p572")), 0600u);
       s.ExpectOnly(s.Dir, {"image.p572"});
     }},
    {"WriteProtectedIsRefused",
     [](Scene& s) {
       s.Put("reference.p572", Old, 0444);
       if (Root()) {
         EXPECT_EQ(::chown(s.At("reference.p572").c_str(), 0, 0), 0);  // root's reference image
       }
       return "reference.p572";
     },
     false, false,
     [](const Scene& s) {
       EXPECT_EQ(Read(s.At("reference.p572")), Old);
       EXPECT_EQ(Mode(s.At("reference.p572")), 0444u);
       s.ExpectOnly(s.Dir, {"reference.p572"});
     }},
    {"SymbolicLinkWritesItsTarget",
     [](Scene& s) {
       s.Put("real/target.p572", Old, 0640);
       fs::create_symlink("real/target.p572", s.At("link.p572"));
       return "link.p572";
     },
     false, true,
     [](const Scene& s) {
       EXPECT_TRUE(fs::is_symlink(s.At("link.p572")));
       EXPECT_EQ(Read(s.At("real/target.p572")), New);
       EXPECT_EQ(Mode(s.At("real/target.p572")), 0640u);
       s.ExpectOnly(s.Dir, {"link.p572", "real"});
       s.ExpectOnly(s.At("real"), {"target.p572"});
     }},
    // A link to nothing, planted under the name: the save creates no file
    // where another user chose.
    {"DanglingSymbolicLinkIsNotFollowed",
     [](Scene& s) {
       s.Put("real/other", {}, 0644);
       fs::create_symlink("real/new.p572", s.At("link.p572"));
       return "link.p572";
     },
     false, false,
     [](const Scene& s) {
       EXPECT_TRUE(fs::is_symlink(s.At("link.p572")));
       s.ExpectOnly(s.Dir, {"link.p572", "real"});
       s.ExpectOnly(s.At("real"), {"other"});
     }},
    {"LinkPlantedWhileANewFileIsWritten",
     [](Scene& s) {
       s.Put("real/other", {}, 0644);
       return "image.p572";
     },
     false, false,
     [](const Scene& s) {
       EXPECT_TRUE(fs::is_symlink(s.At("image.p572")));
       s.ExpectOnly(s.Dir, {"image.p572", "real"});
       s.ExpectOnly(s.At("real"), {"other"});
     },
     [](const Scene& s) { fs::create_symlink("real/new.p572", s.At("image.p572")); }},
    // The file checked is swapped for a link to another file before the
    // replacing: neither the link nor the file it leads to is replaced.
    {"FileSwappedForALinkBeforeItIsReplaced",
     [](Scene& s) {
       s.Put("image.p572", Old, 0666);
       s.Put("other/victim.p572", SmallOld, 0600);
       return "image.p572";
     },
     false, false,
     [](const Scene& s) {
       EXPECT_TRUE(fs::is_symlink(s.At("image.p572")));
       EXPECT_EQ(Read(s.At("other/victim.p572")), SmallOld);
       EXPECT_EQ(Mode(s.At("other/victim.p572")), 0600u);
       s.ExpectOnly(s.Dir, {"image.p572", "other"});
       s.ExpectOnly(s.At("other"), {"victim.p572"});
     },
     [](const Scene& s) {
       fs::remove(s.At("image.p572"));
       fs::create_symlink("other/victim.p572", s.At("image.p572"));
     }},
    {"HardLinkStaysLinked",
     [](Scene& s) {
       s.Put("a.p572", Old, 0644);
       fs::create_hard_link(s.At("a.p572"), s.At("b.p572"));
       return "a.p572";
     },
     false, true,
     [](const Scene& s) {
       EXPECT_EQ(Read(s.At("a.p572")), New);
       EXPECT_EQ(Read(s.At("b.p572")), New);
       EXPECT_EQ(fs::hard_link_count(s.At("a.p572")), 2u);
       s.ExpectOnly(s.Dir, {"a.p572", "b.p572"});
     }},
    {"LongCyrillicName", [](Scene&) { return LongCyrillicName(); }, false, true,
     [](const Scene& s) {
       EXPECT_EQ(Read(s.At(LongCyrillicName())), New);
       s.ExpectOnly(s.Dir, {LongCyrillicName()});
     }},
    {"UnwritableFolderExistingFileWrittenInPlace",
     [](Scene& s) {
       s.Put("image.p572", Old, 0644);
       EXPECT_EQ(::chmod(s.Dir.c_str(), 0555), 0);
       return "image.p572";
     },
     false, true,
     [](const Scene& s) {
       EXPECT_EQ(Read(s.At("image.p572")), New);
       EXPECT_EQ(Mode(s.At("image.p572")), 0644u);
     }},
    {"UnwritableFolderNewFileRefused",
     [](Scene& s) {
       EXPECT_EQ(::chmod(s.Dir.c_str(), 0555), 0);
       return "image.p572";
     },
     false, false, [](const Scene& s) { s.ExpectOnly(s.Dir, {}); }},
    {"DiskFullNewFile", [](Scene&) { return "image.p572"; }, true, false,
     [](const Scene& s) { s.ExpectOnly(s.Dir, {}); }},
    {"DiskFullKeepsTheOldFile",
     [](Scene& s) {
       s.Put("image.p572", Old, 0644);
       return "image.p572";
     },
     true, false,
     [](const Scene& s) {
       EXPECT_EQ(Read(s.At("image.p572")), Old);
       s.ExpectOnly(s.Dir, {"image.p572"});
     }},
    {"DiskFullInPlaceKeepsTheOldFile",
     [](Scene& s) {
       s.Put("image.p572", SmallOld, 0644);
       EXPECT_EQ(::chmod(s.Dir.c_str(), 0555), 0);
       return "image.p572";
     },
     true, false, [](const Scene& s) { EXPECT_EQ(Read(s.At("image.p572")), SmallOld); }},
    {"FolderAsTargetRefused",
     [](Scene& s) {
       fs::create_directory(s.At("folder.p572"));
       return "folder.p572";
     },
     false, false, [](const Scene& s) { s.ExpectOnly(s.At("folder.p572"), {}); }},
};

// Saves in a child process as the unprivileged user; true when it saved.
bool SaveAsUser(const std::string& path, bool diskFull, const std::function<void()>& meanwhile) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (Root() && (::setgroups(0, nullptr) != 0 || ::setgid(GroupId()) != 0 || ::setuid(UserId()) != 0)) ::_exit(3);
    ::umask(022);
    if (diskFull) {
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{4096, 4096};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(4);
    }
    const Status saved = meanwhile ? SaveImageFile(path, New.data(), New.size(), meanwhile)
                                   : SaveImageFile(path, New.data(), New.size());
    // A refusal says why.
    ::_exit(saved.Ok() ? 0 : saved.Reason().empty() ? 2 : 1);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_LT(WEXITSTATUS(status), 2) << "2: refused without a reason; 3, 4: the child could not take the user's place";
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class SaveTargets : public ::testing::TestWithParam<SaveCase> {
 protected:
  void SetUp() override {
    scene_.Dir = fs::temp_directory_path() / ("vestrel-save-" + std::to_string(::getpid()) + "-" + GetParam().Name);
    fs::remove_all(scene_.Dir);
    fs::create_directories(scene_.Dir);
    ASSERT_EQ(::chown(scene_.Dir.c_str(), UserId(), GroupId()), 0);
  }
  void TearDown() override {
    ::chmod(scene_.Dir.c_str(), 0755);
    fs::remove_all(scene_.Dir);
  }
  Scene scene_;
};

TEST_P(SaveTargets, OutcomeAndWhatIsLeftOnDisk) {
  const SaveCase& c = GetParam();
  const std::string name = c.Prepare(scene_);
  const std::function<void()> meanwhile =
      c.Meanwhile ? std::function<void()>([&] { c.Meanwhile(scene_); }) : std::function<void()>();
  EXPECT_EQ(SaveAsUser((scene_.Dir / name).string(), c.DiskFull, meanwhile), c.Saved);
  c.Check(scene_);
}

INSTANTIATE_TEST_SUITE_P(Targets, SaveTargets, ::testing::ValuesIn(Cases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.Name); });

// A folder everyone may write to, with the sticky bit, as /tmp: a file that
// another user planted there under the name being saved is not written
// over, even when its mode would let anyone write it; the user's own file
// there is saved as anywhere.
TEST(SaveInSharedFolder, AnotherUsersFileIsLeftAsItIs) {
  if (!Root()) GTEST_SKIP() << "needs root, to give a file to another user and save as a third";
  const uid_t planter = 12345;
  Scene s;
  s.Dir = fs::temp_directory_path() / ("vestrel-shared-" + std::to_string(::getpid()));
  fs::remove_all(s.Dir);
  fs::create_directories(s.Dir);
  ASSERT_EQ(::chmod(s.Dir.c_str(), 01777), 0);
  testing::WriteBytes(s.At("planted.p572"), Old);
  ASSERT_EQ(::chown(s.At("planted.p572").c_str(), planter, planter), 0);
  ASSERT_EQ(::chmod(s.At("planted.p572").c_str(), 0666), 0);
  testing::WriteBytes(s.At("own.p572"), Old);  // the folder stays root's, as /tmp is
  ASSERT_EQ(::chown(s.At("own.p572").c_str(), UserId(), GroupId()), 0);

  EXPECT_FALSE(SaveAsUser(s.At("planted.p572").string(), false, {}));
  EXPECT_EQ(Read(s.At("planted.p572")), Old);
  EXPECT_TRUE(SaveAsUser(s.At("own.p572").string(), false, {}));
  EXPECT_EQ(Read(s.At("own.p572")), New);
  s.ExpectOnly(s.Dir, {"own.p572", "planted.p572"});
  fs::remove_all(s.Dir);
}

}  // namespace
}  // namespace vestrel

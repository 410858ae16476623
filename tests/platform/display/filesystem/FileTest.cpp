/*
 * Tests File against a real directory tree under the system's temporary folder, and the file
 * dialogs against a small shell script that plays the dialog program. The fixture builds the tree
 * for each test and points HOME, the XDG variables and the application directory at it, so results
 * do not depend on the user's own folders. Dialog answers arrive as events in later frames, so
 * those tests step the display until one comes in. The final test checks a dialog command line
 * without running anything.
 */
#include "platform/display/filesystem/File.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "core/Function.h"
#include "platform/display/events/Event.h"
#include "platform/display/filesystem/FileDialog.h"
#include "platform/display/net/FileFilter.h"
#include "platform/display/window/Assets.h"
#include "platform/display/window/Lib.h"

namespace brindle::display {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the test's lifetime.
class EnvVar {
 public:
  // An empty value means the variable is removed, not set to an empty text. Only the pointer to
  // the name is kept, so the name must outlive the object; the callers pass string literals.
  EnvVar(const char* name, const std::optional<std::string>& value) : name_(name) {
    // The old value is copied at once, because the pointer from getenv may become invalid when the
    // environment changes.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // A variable that did not exist before is removed again, which differs from leaving it set but
  // empty.
  ~EnvVar() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

void write(const fs::path& p, const std::string& text) {
  // The temporary stream is closed at the end of the statement, so the text is in the file when
  // the function returns. An existing file is replaced.
  std::ofstream(p, std::ios::binary) << text;
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time apart. Leftovers of an earlier
    // run that had the same id are removed first.
    root = fs::temp_directory_path() / ("brindle-file-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "home" / ".config");
    fs::create_directories(root / "app");
    // emplace builds the guards in place. Assigning from a temporary would run its destructor and
    // put the old value back at once.
    home.emplace("HOME", (root / "home").string());
    data.emplace("XDG_DATA_HOME", std::nullopt);
    config.emplace("XDG_CONFIG_HOME", std::nullopt);
    Assets::setApplicationDirectory((root / "app").string());
  }
  void TearDown() override {
    Assets::setApplicationDirectory("");
    home.reset(), data.reset(), config.reset();
    fs::remove_all(root);
  }
  FilePtr at(const fs::path& p) { return std::make_shared<File>(p.string()); }

  fs::path root;
  std::optional<EnvVar> home, data, config;
};

TEST_F(FileTest, TheUsersFoldersComeFromTheHomeAndTheXdgSettings) {
  std::string h = (root / "home").string();
  EXPECT_EQ(File::userDirectory()->nativePath(), h);
  EXPECT_EQ(File::documentsDirectory()->nativePath(), h + "/Documents");
  EXPECT_EQ(File::desktopDirectory()->nativePath(), h + "/Desktop");
  // Written only after the defaults were checked, so the next lines also show that the settings
  // file is consulted again on later calls. It covers a comment line, a path relative to $HOME and
  // an absolute path.
  write(root / "home/.config/user-dirs.dirs",
        "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
        "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
  EXPECT_EQ(File::desktopDirectory()->nativePath(), h + "/Schreibtisch");
  EXPECT_EQ(File::documentsDirectory()->nativePath(), "/srv/docs");
  EXPECT_EQ(File::applicationDirectory()->nativePath(), (root / "app").string());
  // Storage is per project, below the data folder, and made on first use.
  auto storage = File::applicationStorageDirectory();
  // With XDG_DATA_HOME unset, the data folder falls back to .local/share in the home directory.
  EXPECT_EQ(storage->parent()->nativePath(), h + "/.local/share/brindle");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(storage->name().rfind("app-", 0), 0u) << storage->name();
  EXPECT_TRUE(storage->isDirectory());
  // This guard nests inside the fixture's own guard for the same variable. It ends with the test
  // body, before TearDown, so the two restore their values in the right order.
  EnvVar xdg("XDG_DATA_HOME", (root / "data").string());
  EXPECT_EQ(File::applicationStorageDirectory()->parent()->nativePath(), (root / "data/brindle").string());
  // The folder name depends on the application directory and not on the data folder: it stays the
  // same here and changes below.
  EXPECT_EQ(File::applicationStorageDirectory()->name(), storage->name());
  Assets::setApplicationDirectory((root / "other/app").string());
  EXPECT_NE(File::applicationStorageDirectory()->name(), storage->name());  // another project
}

TEST_F(FileTest, PathsUrlsAndWhatAFileKnowsOfItself) {
  write(root / "a b.txt", "hello");
  auto f = at(root / "a b.txt");
  EXPECT_TRUE(f->exists());
  EXPECT_FALSE(f->isDirectory());
  EXPECT_EQ(f->size(), 5);
  EXPECT_EQ(f->name(), "a b.txt");
  EXPECT_EQ(f->extension().toString(), "txt");
  EXPECT_EQ(f->url(), "file://" + root.string() + "/a%20b.txt");
  // The URL goes back through the constructor, so %20 has to be decoded to a space again.
  auto same = std::make_shared<File>(f->url());
  EXPECT_EQ(same->nativePath(), f->nativePath());
  double now = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto dates = File::makeDate;  // a module may have made them dates of its own
  // Replaces the date factory with one that returns the raw milliseconds, which can be compared
  // with the clock as a number. The allowed difference of 60000 is one minute. The previous
  // factory is put back afterwards, because it is shared by all files.
  File::makeDate = [](double ms) { return Value(ms); };
  EXPECT_NEAR(f->modificationDate().toFloat(), now, 60000);
  File::makeDate = dates;
  EXPECT_EQ(f->parent()->nativePath(), root.string());
  // The dots are resolved in the path text alone: x does not exist, yet "x/../y/./z" becomes y/z.
  EXPECT_EQ(at(root)->resolvePath("x/../y/./z")->nativePath(), (root / "y/z").string());
  // An absolute argument replaces the base path.
  EXPECT_EQ(at(root)->resolvePath("/etc")->nativePath(), "/etc");
  EXPECT_EQ(at("/")->parent(), nullptr);
  EXPECT_EQ(std::make_shared<File>("app:/assets/x.png")->nativePath(), (root / "app/assets/x.png").string());
  EXPECT_TRUE(std::make_shared<File>("app-storage:/prefs.xml")->nativePath().ends_with("/prefs.xml"));
  EXPECT_TRUE(at(root / ".hidden")->isHidden());
  // A plain path has to be absolute, an app: path may not climb out of the application directory,
  // and a file: URL has to hold an absolute path.
  for (const char* bad : {"relative/path", "app:/../../etc/passwd", "file://relative"}) {
    EXPECT_THROW(std::make_shared<File>(bad), std::exception) << bad;
  }
  EXPECT_THROW(f->setNativePath("not/absolute"), std::exception);
}

TEST_F(FileTest, ListsCreatesCopiesMovesAndDeletes) {
  auto dir = at(root / "work");
  dir->createDirectory();
  EXPECT_TRUE(dir->isDirectory());
  write(root / "work/b.txt", "b");
  write(root / "work/a.txt", "aa");
  dir->resolvePath("sub")->createDirectory();
  auto listing = dir->getDirectoryListing();
  // Fatal, because the entries are indexed next. They come sorted by name: a.txt is first although
  // b.txt was written before it.
  ASSERT_EQ(listing->size(), 3u);
  EXPECT_EQ(listing->at(0).as<File>()->name(), "a.txt");
  EXPECT_EQ(listing->at(2).as<File>()->name(), "sub");

  auto a = dir->resolvePath("a.txt");
  a->copyTo(dir->resolvePath("sub/c.txt"));
  EXPECT_EQ(dir->resolvePath("sub/c.txt")->size(), 2);
  EXPECT_THROW(a->copyTo(dir->resolvePath("b.txt")), std::exception);  // exists
  a->copyTo(dir->resolvePath("b.txt"), true);
  // The size shows whose content won: b.txt held one byte and now has the two from a.txt.
  EXPECT_EQ(dir->resolvePath("b.txt")->size(), 2);
  dir->copyTo(at(root / "copy"));
  EXPECT_TRUE(at(root / "copy/sub/c.txt")->exists());
  // A copy placed inside its own source would keep finding new content to copy, so it is refused.
  EXPECT_THROW(dir->copyTo(dir->resolvePath("sub/inner")), std::exception);  // into itself

  a->moveTo(dir->resolvePath("moved.txt"));
  EXPECT_EQ(a->name(), "moved.txt");  // the File follows the move
  EXPECT_FALSE(dir->resolvePath("a.txt")->exists());
  EXPECT_THROW(a->moveTo(dir->resolvePath("b.txt")), std::exception);
  // The refused move above must leave the File pointing at moved.txt, since this call starts from
  // there. With overwriting allowed, it then ends up as b.txt.
  a->moveTo(dir->resolvePath("b.txt"), true);
  EXPECT_FALSE(dir->resolvePath("moved.txt")->exists());

  // After the two moves this deletes b.txt. The sub folder still holds c.txt, so the plain
  // deleteDirectory() below finds the directory not empty.
  a->deleteFile();
  EXPECT_FALSE(a->exists());
  EXPECT_THROW(dir->deleteFile(), std::exception);         // a directory
  EXPECT_THROW(dir->deleteDirectory(), std::exception);    // not empty
  EXPECT_THROW(a->deleteDirectory(), std::exception);      // gone
  dir->deleteDirectory(true);
  EXPECT_FALSE(dir->exists());
  write(root / "file", "");
  // An ordinary file already occupies the path, so no directory can be made there.
  EXPECT_THROW(at(root / "file")->createDirectory(), std::exception);
}

TEST_F(FileTest, MissingPathsAreErrorsThatNameThem) {
  auto missing = at(root / "nothing here");
  EXPECT_FALSE(missing->exists());
  EXPECT_FALSE(missing->isDirectory());
  std::function<void()> calls[] = {
      [&] { missing->size(); },
      [&] { missing->modificationDate(); },
      [&] { missing->getDirectoryListing(); },
      [&] { missing->copyTo(at(root / "x")); },
      [&] { missing->moveTo(at(root / "x")); },
      [&] { missing->deleteFile(); },
      [&] { missing->deleteDirectory(); },
  };
  for (auto& call : calls) {
    // Uses try and catch instead of EXPECT_THROW because the message matters too: it has to
    // contain the missing path. A call that does not throw is recorded as a failure, and the loop
    // goes on with the rest.
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("nothing here"), std::string::npos) << e.what();
    }
  }
  // A File made without a path can be asked whether it exists, but has nothing to resolve against.
  EXPECT_THROW(std::make_shared<File>()->resolvePath("x"), std::exception);  // no path
  EXPECT_FALSE(std::make_shared<File>()->exists());
}

// Runs frames until `done` or a few seconds have passed.
void stepUntil(const std::function<bool()>& done) {
  // At most 500 rounds of 5 ms, so about 2.5 seconds plus the time for the frames. Running out of
  // rounds is not reported here; callers notice it when they compare the events.
  for (int i = 0; i < 500 && !done(); ++i) {
    Lib::step();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST_F(FileTest, DialogsAnswerWithSelectOrCancel) {
  std::vector<std::string> events;
  // The starting path is handed to the dialog, where it shows up below as --filename.
  auto f = std::make_shared<File>((root / "home").string());
  auto listener = makeFunction([&](Args a) -> Value {
    events.push_back(a[0].as<Event>()->type);
    return Value();
  });
  f->addEventListener("select", listener);
  f->addEventListener("cancel", listener);

  // No dialog program on the PATH: "cancel", in a later frame.
  fs::create_directories(root / "bin");
  {
    EnvVar path("PATH", (root / "bin").string());
    f->browseForOpen("Open");
    // Even when no program can be started, the answer may not come from inside the browse call:
    // listeners hear of it in a later frame.
    EXPECT_TRUE(events.empty());
    stepUntil([&] { return !events.empty(); });
    EXPECT_EQ(events, std::vector<std::string>{"cancel"});
  }

  // A stand-in zenity that writes down its arguments and answers with a path.
  write(root / "bin/zenity",
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\n"
        "echo " + (root / "home/picked.png").string() + "\n");
  // A newly written file is not executable, and the script could not be started without this.
  chmod((root / "bin/zenity").c_str(), 0755);
  events.clear();
  {
    EnvVar path("PATH", (root / "bin").string() + ":/usr/bin:/bin");
    // The bar in the description becomes a slash in the argument, since zenity uses a bar to
    // separate the filter's name from its patterns. The semicolon between the patterns becomes a
    // space.
    auto images = std::make_shared<FileFilter>("Images | pictures", "*.png; *.jpg");
    auto filters = Array::make({Value(std::static_pointer_cast<Object>(images))});
    // The title has to reach the program unchanged as a single argument, with no shell expanding
    // the $(...) in it.
    f->browseForOpen("Pick; $(touch x)", Value(filters));
    stepUntil([&] { return !events.empty(); });
  }
  EXPECT_EQ(events, std::vector<std::string>{"select"});
  // A select moves the File to the path that the program printed.
  EXPECT_EQ(f->nativePath(), (root / "home/picked.png").string());
  std::ifstream in(root / "bin/args");
  std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The script writes one argument per line, so this fixes their order as well as their text.
  EXPECT_EQ(args, "--file-selection\n--title=Pick; $(touch x)\n--filename=" + (root / "home").string() +
                      "\n--file-filter=Images / pictures | *.png *.jpg\n");

  // The dialog closed without an answer (exit code 1): "cancel".
  write(root / "bin/zenity", "#!/bin/sh\nexit 1\n");
  events.clear();
  {
    EnvVar path("PATH", (root / "bin").string() + ":/usr/bin:/bin");
    f->browseForSave("Save");
    stepUntil([&] { return !events.empty(); });
  }
  EXPECT_EQ(events, std::vector<std::string>{"cancel"});
  // A filter list holding something other than a FileFilter is rejected by an exception from the
  // call itself, not by a cancel event.
  EXPECT_THROW(f->browseForOpen("x", Value(Array::make({Value(1)}))), std::exception);
}

TEST(FileDialog, KdialogTakesItsOwnArguments) {
  FileDialog::Request r;
  r.save = true;
  r.title = "Save as";
  r.start = "/home/u/new.txt";
  r.filters = {std::make_shared<FileFilter>("Text", "*.txt;*.md")};
  // The program's path selects the argument style and is itself the first element. Here the filter
  // reads patterns, bar, name, the reverse of the zenity form, and the starting path follows
  // --getsavefilename as a separate argument.
  EXPECT_EQ(FileDialog::arguments("/usr/bin/kdialog", r),
            (std::vector<std::string>{"/usr/bin/kdialog", "--title", "Save as", "--getsavefilename",
                                      "/home/u/new.txt", "*.txt *.md|Text"}));
}

}  // namespace
}  // namespace brindle::display

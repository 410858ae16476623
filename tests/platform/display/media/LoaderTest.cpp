/*
 * Checks loading of images from bytes, paths and file URLs into a display object. A load is only
 * queued by the call; Lib::step() runs the frame in which content appears and events are sent. The
 * fixture records event types from the loader's contentLoaderInfo, and the tests compare them as
 * one string after a step. Wrong arguments and unsupported URLs throw at the call, whereas bad
 * data and missing files arrive as an ioError event.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/Convert.h"
#include "core/Record.h"
#include "platform/display/drawing/Bitmap.h"
#include "platform/display/events/IOErrorEvent.h"
#include "platform/display/window/Lib.h"
#include "platform/display/media/Loader.h"

namespace brindle::display {
namespace {

// A 4 by 3 image of a single colour, opaque red by default, encoded in the named format. One
// colour lets a test tell which image was loaded from a single pixel.
BytesPtr image(const char* format, uint32_t argb = 0xFFFF0000) {
  BitmapData data(4, 3, true, argb);
  return data.encode(nullptr, format);
}

// Makes a new loader for each test, with its listeners in place before any load starts.
class DisplayLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    loader = std::make_shared<Loader>();
    for (const char* type : {"open", "progress", "init", "complete", "ioError", "unload"}) {
      loader->contentLoaderInfo()->addEventListener(
          type, fn([this](const Value& e) {
            auto event = e.as<Event>();
            events.push_back(event->type);
            // Keeps the latest error for its number and text. seen() does not clear it.
            if (auto io = std::dynamic_pointer_cast<IOErrorEvent>(event)) ioError = io;
          }));
    }
  }
  // Joins the recorded types with spaces and empties the list, so each call covers only what came
  // since the call before. Even an expected "" matters, as it shows that nothing was sent.
  std::string seen() {
    std::string out;
    for (const auto& e : events) out += (out.empty() ? "" : " ") + e;
    events.clear();
    return out;
  }
  // The process id in the folder name keeps test processes running at the same time apart. The
  // stream is a temporary, closed at the end of its statement, so the file is complete when the
  // path is returned.
  std::filesystem::path tempFile(const std::string& name, const BytesPtr& bytes) {
    auto dir =
        std::filesystem::temp_directory_path() / ("brindle-loader-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto path = dir / name;
    std::ofstream(path, std::ios::binary)
        .write(bytes->view().data(), static_cast<std::streamsize>(bytes->length()));
    return path;
  }
  // Runs after tests that wrote no file too; remove_all does nothing when the folder does not
  // exist.
  void TearDown() override {
    std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                ("brindle-loader-" + std::to_string(::getpid())));
  }
  LoaderPtr loader;
  std::vector<std::string> events;
  IOErrorEventPtr ioError;
};

TEST_F(DisplayLoader, LoadsBytesIntoABitmapChildInTheNextFrame) {
  struct Case {
    const char* format;
    const char* contentType;
  };
  bool first = true;
  for (const Case& c : {Case{"png", "image/png"}, Case{"jpg", "image/jpeg"}}) {
    SCOPED_TRACE(c.format);
    BytesPtr bytes = image(c.format);
    loader->call("loadBytes", std::vector<Value>{bytes});
    EXPECT_EQ(loader->content(), nullptr);     // not before the next frame
    EXPECT_EQ(seen(), first ? "" : "unload");  // a new load first unloads the old content
    first = false;
    Lib::step();
    EXPECT_EQ(seen(), "progress init complete");
    auto bitmap = std::dynamic_pointer_cast<Bitmap>(loader->content());
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(loader->numChildren(), 1);
    EXPECT_EQ(loader->getChildAt(0), bitmap);
    EXPECT_EQ(bitmap->bitmapData()->width(), 4);
    uint32_t rgb = bitmap->bitmapData()->getPixel(1, 1);
    // JPEG is lossy, so the colour is checked within limits: red above 0xF0, and green and blue
    // together below 0x1010, which keeps green at 0x10 or less.
    EXPECT_GT((rgb >> 16) & 0xFF, 0xF0u) << std::hex << rgb;
    EXPECT_LT(rgb & 0xFFFF, 0x1010u) << std::hex << rgb;
    auto info = loader->contentLoaderInfo();
    EXPECT_EQ(info->get("contentType").toString(), c.contentType);
    EXPECT_EQ(info->get("width").toInt(), 4);
    EXPECT_EQ(info->get("height").toInt(), 3);
    EXPECT_EQ(info->get("bytesLoaded").toInt(), static_cast<int64_t>(bytes->length()));
    EXPECT_EQ(info->get("bytesTotal").toInt(), static_cast<int64_t>(bytes->length()));
    EXPECT_EQ(info->get("bytes").as<ByteArray>()->length(), bytes->length());
    EXPECT_EQ(info->get("content").as<Bitmap>(), bitmap);
    EXPECT_EQ(info->get("loader").as<Loader>(), loader);
    // The content points back to the same info object that the loader reports through.
    EXPECT_EQ(bitmap->loaderInfo.as<LoaderInfo>(), info);
  }
  // Two loads have run, yet there is one child: the second bitmap took the place of the first.
  EXPECT_EQ(loader->numChildren(), 1);
  loader->unload();
  EXPECT_EQ(seen(), "unload");
  EXPECT_EQ(loader->numChildren(), 0);
  EXPECT_EQ(loader->get("content").isNull(), true);
  loader->unload();  // twice does nothing
  EXPECT_EQ(seen(), "");
}

TEST_F(DisplayLoader, ShowsTheImageOnTheStage) {
  loader->loadBytes(image("png", 0xFF00FF00)->data());
  loader->setX(10);
  Lib::stage()->addChild(loader);
  Lib::step();
  Lib::renderNow();
  // With x at 10 the image covers columns 10 to 13, so 11 lies inside it and 15 shows the white
  // stage.
  EXPECT_EQ(Lib::pixel(11, 1), 0x00FF00u);
  EXPECT_EQ(Lib::pixel(15, 1), 0xFFFFFFu);  // past its 4 pixels
  // Other tests reach the same stage through Lib::stage(), so the image is taken off again.
  Lib::stage()->removeChild(loader);
}

TEST_F(DisplayLoader, BadDataIsAnIOErrorEvent) {
  loader->call("loadBytes", std::vector<Value>{Bytes::ofString("not an image")});
  Lib::step();
  EXPECT_EQ(seen(), "ioError");
  ASSERT_TRUE(ioError);
  EXPECT_EQ(ioError->errorID, 2124);
  EXPECT_FALSE(ioError->text.empty());
  EXPECT_EQ(loader->content(), nullptr);
  // A missing or wrongly typed argument is the caller's mistake and throws at once, unlike bytes
  // that turn out not to be an image.
  EXPECT_THROW(loader->call("loadBytes", {}), Error);
  EXPECT_THROW(loader->call("loadBytes", std::vector<Value>{"text"}), Error);

  // With nobody listening, the error goes to the stage's unhandled-error handler.
  auto quiet = std::make_shared<Loader>();
  auto stage = Lib::stage();
  FunctionPtr saved = stage->onUnhandledException;
  std::string reported;
  // The handler writes to a local variable, so the saved one must be put back before this test
  // returns.
  stage->onUnhandledException =
      fn([&](const Value& error, const Value&) { reported = error.toString(); });
  quiet->loadBytes({1, 2, 3});
  Lib::step();
  stage->onUnhandledException = saved;
  EXPECT_NE(reported.find("Unhandled IOErrorEvent"), std::string::npos) << reported;
}

TEST_F(DisplayLoader, LoadsFilesByPathAndFileURL) {
  BytesPtr png = image("png");
  auto path = tempFile("a picture.png", png);
  struct Case {
    Value request;
  };
  // In the URL forms %20 stands for the space in the file's name, while a plain path has the space
  // itself. A file URL may name no host or localhost.
  const Value requests[] = {
      Value(path.string()), Value("file://" + (path.parent_path() / "a%20picture.png").string()),
      Value("file://localhost" + (path.parent_path() / "a%20picture.png").string()),
      Value(Record::make({{"url", path.string()}})),  // a request object
  };
  for (const Value& request : requests) {
    SCOPED_TRACE(request.toString());
    // Must be read before the load, which drops the old content and so adds "unload" to the
    // events. Loading from a path also sends "open", which loadBytes does not.
    bool replacing = loader->content() != nullptr;
    loader->call("load", std::vector<Value>{request});
    Lib::step();
    EXPECT_EQ(seen(),
              replacing ? "unload open progress init complete" : "open progress init complete");
    ASSERT_TRUE(loader->content());
    // The url is kept as it was asked for, with %20 and host unchanged. For a request object it is
    // the url member, otherwise the request itself.
    EXPECT_EQ(loader->contentLoaderInfo()->url, getMember(request, "url").isNull()
                                                    ? request.toString()
                                                    : getMember(request, "url").toString());
  }
  loader->load(Value((path.parent_path() / "missing.png").string()));
  // The old content goes at the call, before the file is found to be missing; the ioError follows
  // in the next frame.
  EXPECT_EQ(loader->content(), nullptr);
  Lib::step();
  EXPECT_EQ(seen(), "unload ioError");
  ASSERT_TRUE(ioError);
  EXPECT_EQ(ioError->errorID, 2035);
  EXPECT_NE(ioError->text.find("missing.png"), std::string::npos);

  // Refused at the call, with no event: a scheme that cannot be loaded, and a file URL whose host
  // is not localhost.
  for (const char* url : {"ftp://example.com/a.png", "file://elsewhere/a.png"}) {
    try {
      loader->load(Value(url));
      ADD_FAILURE() << url;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("can be loaded"), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(loader->load(Value()), Error);
}

TEST_F(DisplayLoader, CloseAndReplaceDropThePendingLoad) {
  loader->loadBytes(image("png")->data());
  // The close comes before the frame that would have done the load, so no event is sent at all,
  // not even an error.
  loader->call("close", {});
  Lib::step();
  EXPECT_EQ(seen(), "");
  EXPECT_EQ(loader->content(), nullptr);

  loader->loadBytes({1, 2, 3});                         // would fail...
  loader->loadBytes(image("png", 0xFF0000FF)->data());  // ...but is replaced first
  Lib::step();
  // Neither an ioError from the first bytes nor an "unload", since no content had been shown when
  // the second load replaced the first.
  EXPECT_EQ(seen(), "progress init complete");
  auto bitmap = std::dynamic_pointer_cast<Bitmap>(loader->content());
  ASSERT_TRUE(bitmap);
  // Blue is the colour of the second image, so the pixel shows which load won.
  EXPECT_EQ(bitmap->bitmapData()->getPixel(0, 0), 0x0000FFu);
}

}  // namespace
}  // namespace brindle::display

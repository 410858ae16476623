#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Object.h"

namespace brindle::display {

// The clipboard. Text goes to the desktop's clipboard through SDL (under X11 other programs
// read and write it); HTML and rich text stay in the process and are dropped as soon as another
// program puts something on the desktop clipboard, so that no stale format outlives the text
// it came with. Without a desktop (the offscreen window, or off the main thread) everything is
// kept in the process.
class Clipboard : public Object {
  BRINDLE_OBJECT
 public:
  // A clipboard of the process's own, for handing data around inside it.
  Clipboard() = default;
  // The one clipboard of the desktop.
  static std::shared_ptr<Clipboard> generalClipboard();

  // The formats present, text first.
  std::vector<std::string> formats();
  bool hasFormat(const std::string& format);
  // Puts `data` (text, HTML or rich text as a string) under `format`; false for a format this
  // clipboard does not hold. Setting a format keeps the others.
  bool setData(const std::string& format, const Value& data);
  // The data of `format`, or null when there is none.
  Value getData(const std::string& format);
  void clearData(const std::string& format);
  void clear();

  // Plain text, as text fields copy and paste it.
  void setText(const std::string& text);
  std::string text();

 private:
  // Whether this is the general clipboard and SDL's clipboard is the desktop's from the
  // calling thread.
  bool desktop() const;
  // The desktop's text, when there is one; drops the kept formats when another program has
  // replaced what this one put there.
  std::optional<std::string> desktopText();
  void putDesktopText(const std::string& text);

  bool general_ = false;
  std::mutex mutex_;
  std::map<std::string, std::string> kept_;  // formats held in the process
  std::optional<std::string> lastPut_;       // the desktop's text that the kept formats go with
};

using ClipboardPtr = std::shared_ptr<Clipboard>;

}  // namespace brindle::display

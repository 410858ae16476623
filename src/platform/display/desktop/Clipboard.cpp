/*
 * Serves clipboard data from two stores: SDL's clipboard for the general instance's text when the
 * calling thread may use it, and the kept_ map for everything else. Nothing listens for changes
 * made by other programs; desktopText notices them on access by comparing the current text with
 * lastPut_. mutex_ guards kept_ and lastPut_, and the private helpers expect their caller to hold
 * it.
 */
#include "platform/display/desktop/Clipboard.h"

#include <SDL.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/display/desktop/ClipboardFormats.h"
#include "platform/display/media/ByteArray.h"

namespace brindle::display {

namespace {

// ClipboardFormats names further formats, but for those setData returns false and getData returns
// null.
bool known(const std::string& format) {
  return format == ClipboardFormats::TEXT_FORMAT || format == ClipboardFormats::HTML_FORMAT ||
         format == ClipboardFormats::RICH_TEXT_FORMAT;
}

// Text as the clipboard stores it: strings as they are, byte arrays by their bytes, other
// values by their string form.
std::string textOf(const Value& data) {
  if (data.isString()) return data.toString();
  if (auto bytes = data.as<ByteArray>()) return bytes->toString();
  return data.toString();
}

}  // namespace

const ClassInfo& Clipboard::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Clipboard>("brindle.desktop.Clipboard")
      .constructor<>()
      .staticProperty("generalClipboard", [] { return Clipboard::generalClipboard(); })
      .property("formats", &Clipboard::formats)
      .method("hasFormat", &Clipboard::hasFormat)
      .method("setData", [](Clipboard& c, Args a) {
        // A missing second argument becomes a null Value, which setData rejects with an Error when
        // the format is known.
        return c.setData(arg<std::string>(a, 0), a.size() > 1 ? a[1] : Value());
      })
      .method("getData", [](Clipboard& c, Args a) { return c.getData(arg<std::string>(a, 0)); })
      .method("clearData", &Clipboard::clearData)
      .method("clear", &Clipboard::clear)
      .build();
  return info;
}

ClipboardPtr Clipboard::generalClipboard() {
  static const ClipboardPtr clipboard = [] {
    auto c = std::make_shared<Clipboard>();
    c->general_ = true;
    return c;
  }();
  return clipboard;
}

bool Clipboard::desktop() const {
  if (!general_) return false;
  // SDL's clipboard belongs to the thread that runs the window: the process's first thread.
  if (syscall(SYS_gettid) != getpid() || !SDL_WasInit(SDL_INIT_VIDEO)) return false;
  // These two drivers have no desktop behind them, so text stays in kept_ as it does off the main
  // thread.
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

std::optional<std::string> Clipboard::desktopText() {
  if (!desktop()) return std::nullopt;
  std::string text;
  if (SDL_HasClipboardText()) {
    char* t = SDL_GetClipboardText();
    text = t ? t : "";
    SDL_free(t);
  }
  // With lastPut_ "a" and "b" now on the desktop, HTML and rich text go. An unset lastPut_ means
  // there is nothing to compare with, so nothing is dropped.
  if (lastPut_ && *lastPut_ != text) {
    // Someone else owns the clipboard now: what was kept beside the text is no longer on it.
    kept_.erase(ClipboardFormats::HTML_FORMAT);
    kept_.erase(ClipboardFormats::RICH_TEXT_FORMAT);
    lastPut_.reset();
  }
  return text;
}

void Clipboard::putDesktopText(const std::string& text) {
  // SDL returns 0 on success; after a failure lastPut_ keeps its earlier value.
  if (SDL_SetClipboardText(text.c_str()) == 0) lastPut_ = text;
}

std::vector<std::string> Clipboard::formats() {
  std::vector<std::string> out;
  for (const std::string& f : {ClipboardFormats::TEXT_FORMAT, ClipboardFormats::HTML_FORMAT,
                               ClipboardFormats::RICH_TEXT_FORMAT}) {
    if (hasFormat(f)) out.push_back(f);
  }
  return out;
}

// An empty desktop text counts as absent, because getData turns it into null.
bool Clipboard::hasFormat(const std::string& format) { return !getData(format).isNull(); }

bool Clipboard::setData(const std::string& format, const Value& data) {
  if (!known(format)) return false;
  if (data.isNull()) throw Error("Parameter data must be non-null");
  std::string text = textOf(data);
  std::lock_guard lock(mutex_);
  if (format == ClipboardFormats::TEXT_FORMAT && desktop()) {
    desktopText();  // forget the formats of another program's text first
    putDesktopText(text);
    // Removes text kept while no desktop was available, which would otherwise resurface whenever
    // getData falls back to the map.
    kept_.erase(format);
    return true;
  }
  if (desktop()) {
    // The format goes with the desktop's text as it is now, and leaves when that changes.
    lastPut_ = desktopText().value_or("");
  }
  kept_[format] = std::move(text);
  return true;
}

Value Clipboard::getData(const std::string& format) {
  if (!known(format)) return Value();
  std::lock_guard lock(mutex_);
  // Needed for HTML and rich text too: the call drops stale entries before the lookup below.
  auto text = desktopText();
  if (format == ClipboardFormats::TEXT_FORMAT && text) {
    return text->empty() ? Value() : Value(*text);
  }
  auto it = kept_.find(format);
  return it == kept_.end() ? Value() : Value(it->second);
}

void Clipboard::clearData(const std::string& format) {
  std::lock_guard lock(mutex_);
  if (format == ClipboardFormats::TEXT_FORMAT && desktop()) {
    desktopText();
    // This also moves lastPut_ to the empty string, so HTML and rich text that are still valid
    // survive the removal of the text.
    putDesktopText("");
  }
  kept_.erase(format);
}

void Clipboard::clear() {
  std::lock_guard lock(mutex_);
  if (desktop()) putDesktopText("");
  kept_.clear();
}

void Clipboard::setText(const std::string& text) { setData(ClipboardFormats::TEXT_FORMAT, Value(text)); }

std::string Clipboard::text() {
  Value v = getData(ClipboardFormats::TEXT_FORMAT);
  return v.isNull() ? std::string() : v.toString();
}

}  // namespace brindle::display

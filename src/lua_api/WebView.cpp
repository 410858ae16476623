/*
 * Gives scripts a set of process-wide static fields and methods through the class info. init(),
 * open() and APICall() each leave `initialized` true, and nothing here sets it back to false.
 */
#include "lua_api/WebView.h"

#include "core/Array.h"
#include "core/ClassBuilder.h"

namespace brindle::api {

bool WebView::initialized = false;
Value WebView::onClose;
Value WebView::onURLChanging;
Value WebView::APIInit;
Value WebView::APISetCallback;
Value WebView::APINavigate;
Value WebView::APIDestroy;

const ClassInfo& WebView::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<WebView>("WebView")
          .staticMethod("isSupported", [] { return WebView::isSupported(); })
          .staticMethod("init", [] { WebView::init(); })
          .staticMethod("open", [](Args a) -> Value {
            WebView::open(arg<Value>(a, 0), arg<Value>(a, 1), arg<Value>(a, 2), arg<Value>(a, 3));
            return {};
          })
          .staticMethod("APICall", [](Args) -> Value {
            WebView::APICall();
            return {};
          })
          .staticField("initialized", &WebView::initialized)
          .staticField("onClose", &WebView::onClose)
          .staticField("onURLChanging", &WebView::onURLChanging)
          .staticField("APIInit", &WebView::APIInit)
          .staticField("APISetCallback", &WebView::APISetCallback)
          .staticField("APINavigate", &WebView::APINavigate)
          .staticField("APIDestroy", &WebView::APIDestroy)
          .build();
  return info;
}

void WebView::init() { initialized = true; }

void WebView::open(const Value& url, const Value&, const Value& whitelist, const Value&) {
  init();
  // The caller's own array grows: ["a"] opened with "b" becomes ["a", "b"], and opening "b" again
  // adds it twice. A whitelist that is not an array is left alone.
  if (auto list = whitelist.array()) list->push(url);
}

void WebView::APICall() { init(); }

// Only the two event callbacks are dropped; the `API` values and `initialized` keep what they
// held.
void WebView::clearCallbacks() {
  onClose = Value();
  onURLChanging = Value();
}

}  // namespace brindle::api

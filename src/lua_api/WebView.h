#pragma once

#include "core/Object.h"

namespace brindle::api {

// The platform web view as scripts reach it. This platform has none: the members keep their
// contract (init marks the view initialized, open records the URL in a given whitelist) and
// nothing is shown.
class WebView : public Object {
  BRINDLE_OBJECT
 public:
  static bool isSupported() { return false; }
  static void init();
  static void open(const Value& url, const Value& option, const Value& whitelist, const Value& blacklist);
  static void APICall();
  // The callbacks a teardown clears: on close and on URL change.
  static void clearCallbacks();

  static bool initialized;
  static Value onClose;
  static Value onURLChanging;
  static Value APIInit;
  static Value APISetCallback;
  static Value APINavigate;
  static Value APIDestroy;
};

}  // namespace brindle::api

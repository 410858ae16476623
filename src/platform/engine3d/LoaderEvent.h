#pragma once

#include "platform/display/events/Event.h"

namespace brindle::engine3d {

// A loader finished a model ("resourceComplete") or could not load it or one of the files it
// needs ("loadError": `message` says why, `url` which file).
class LoaderEvent : public display::Event {
  BRINDLE_OBJECT
 public:
  static constexpr const char* RESOURCE_COMPLETE = "resourceComplete";
  static constexpr const char* DEPENDENCY_COMPLETE = "dependencyComplete";
  static constexpr const char* LOAD_ERROR = "loadError";

  LoaderEvent(std::string type, std::string url = "", std::string message = "", bool isDependency = false)
      : Event(std::move(type)), url(std::move(url)), message(std::move(message)), isDependency(isDependency) {}
  std::string url;
  std::string message;
  bool isDependency;
  std::shared_ptr<display::Event> clone() const override {
    return std::make_shared<LoaderEvent>(type, url, message, isDependency);
  }
};

}  // namespace brindle::engine3d

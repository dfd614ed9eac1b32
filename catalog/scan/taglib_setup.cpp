#include "catalog/scan/taglib_setup.h"

#include <taglib/infotag.h>
#include <taglib/tdebuglistener.h>

namespace catalog {
namespace {

class SilentDebugListener final : public TagLib::DebugListener {
 public:
  void printMessage(const TagLib::String&) override {}
};

class ByteKeepingInfoHandler final : public TagLib::RIFF::Info::StringHandler {
 public:
  TagLib::String parse(const TagLib::ByteVector& data) const override {
    return TagLib::String(data, TagLib::String::Latin1);
  }
};

struct Settings {
  SilentDebugListener listener;
  ByteKeepingInfoHandler infoHandler;

  Settings() {
    TagLib::setDebugListener(&listener);
    TagLib::RIFF::Info::Tag::setStringHandler(&infoHandler);
  }
  ~Settings() {  // back to TagLib's own, which outlive this
    TagLib::RIFF::Info::Tag::setStringHandler(nullptr);
    TagLib::setDebugListener(nullptr);
  }
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;
};

}  // namespace

void PrepareTagLib() {
  static Settings settings;  // lives as long as the process: TagLib keeps pointers to it
  (void)settings;
}

}  // namespace catalog

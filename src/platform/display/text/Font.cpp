#include "platform/display/text/Font.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <pango/pangocairo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "core/ClassBuilder.h"
#include "platform/display/window/Assets.h"
#include "platform/display/displaylist/DisplayObject.h"
#include "platform/display/text/TextEnums.h"

namespace brindle::display {

namespace {

// Families of registered data start with this; no font of the system is named so.
constexpr const char* kPrivateFamily = "brindle-registered-font-";

bool isStyle(const std::string& s) {
  return s == FontStyle::REGULAR || s == FontStyle::BOLD || s == FontStyle::ITALIC ||
         s == FontStyle::BOLD_ITALIC;
}

struct Registration {
  FontPtr font;
  std::string name, style;  // the key it was registered under
  std::string file;         // the private copy of the data
};

struct Registry {
  std::mutex mutex;
  std::vector<Registration> fonts;
  std::vector<std::string> loadedFiles;
  // The private family of each registered name, kept while a style of the name is registered.
  std::map<std::string, std::string> familyOfName;
  uint64_t nextId = 1;
  std::string tempDir;
  uint64_t generation = 1;
  PangoFontMap* map = nullptr;
};

Registry& registry() {
  static Registry r;
  return r;
}

// The family name and whether the data is one scalable TrueType or OpenType font; nullopt
// for anything else.
std::optional<std::string> fontFamilyOf(const Bytes& bytes) {
  const auto& d = bytes.data();
  if (d.size() < 12) return std::nullopt;
  uint32_t tag = (uint32_t(d[0]) << 24) | (uint32_t(d[1]) << 16) | (uint32_t(d[2]) << 8) | d[3];
  // Plain TrueType, "OTTO" (OpenType with CFF outlines), "true" (Apple TrueType).
  if (tag != 0x00010000 && tag != 0x4F54544F && tag != 0x74727565) return std::nullopt;
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) return std::nullopt;
  std::optional<std::string> family;
  FT_Face face;
  if (!FT_New_Memory_Face(lib, d.data(), static_cast<FT_Long>(d.size()), 0, &face)) {
    if (FT_IS_SFNT(face) && FT_IS_SCALABLE(face) && face->num_glyphs > 0) {
      family = face->family_name ? face->family_name : "";
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return family;
}

// A file only this process can read, holding `bytes`. Each registration gets a name of its
// own that is never used again: the renderer caches font files by name.
std::string writePrivateCopy(Registry& r, const Bytes& bytes) {
  std::error_code ec;
  if (r.tempDir.empty() || !std::filesystem::is_directory(r.tempDir, ec)) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/brindle-fonts-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
      throw Error(std::string("Cannot store font data: ") + std::strerror(errno));
    }
    r.tempDir = buf.data();
  }
  std::string path = r.tempDir + "/" + std::to_string(r.nextId++) + ".font";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw Error(std::string("Cannot store font data: ") + std::strerror(errno));
  const uint8_t* p = bytes.data().data();
  size_t left = bytes.length();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      throw Error(std::string("Cannot store font data: ") + std::strerror(err));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::close(fd);
  return path;
}

void removePrivateCopy(Registry& r, const std::string& file) {
  ::unlink(file.c_str());
  if (r.tempDir.empty()) return;
  std::error_code ec;
  std::filesystem::remove(r.tempDir, ec);  // succeeds only once the directory is empty
  if (!ec) r.tempDir.clear();
}

FcConfig* fontConfig() {
  FcInit();
  return FcConfigGetCurrent();
}

// Gives the patterns fontconfig made of a registered file the registration's family and
// style, so that only the registered name finds them. Further faces of the file (named
// instances of a variable font) are hidden: the registration stands for one face.
void claimPatterns(FcConfig* config, const Registration& g, const std::string& family) {
  FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
  if (!set) return;
  bool bold = g.style == FontStyle::BOLD || g.style == FontStyle::BOLD_ITALIC;
  bool italic = g.style == FontStyle::ITALIC || g.style == FontStyle::BOLD_ITALIC;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    FcChar8* file = nullptr;
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) continue;
    if (g.file != reinterpret_cast<const char*>(file)) continue;
    int index = 0;
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    std::string name = index == 0 ? family : std::string(kPrivateFamily) + "hidden";
    for (const char* object : {FC_FAMILY, FC_FAMILYLANG, FC_FULLNAME, FC_FULLNAMELANG,
                               FC_POSTSCRIPT_NAME, FC_STYLE, FC_STYLELANG, FC_WEIGHT, FC_SLANT}) {
      FcPatternDel(p, object);
    }
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddString(p, FC_STYLE,
                       reinterpret_cast<const FcChar8*>(bold && italic ? "Bold Italic"
                                                        : bold         ? "Bold"
                                                        : italic       ? "Italic"
                                                                       : "Regular"));
    FcPatternAddInteger(p, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(p, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  }
}

bool addRegistration(FcConfig* config, Registry& r, const Registration& g) {
  if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(g.file.c_str()))) {
    return false;
  }
  claimPatterns(config, g, r.familyOfName[g.name]);
  return true;
}

// The font map caches what it found; text laid out from now on sees the fonts as they are.
void fontsChanged(Registry& r) {
  if (r.map) g_object_unref(r.map);
  r.map = nullptr;
  ++r.generation;
  invalidate();
}

// fontconfig cannot take one application font back: all are dropped and the others added
// again.
void rebuildAppFonts(Registry& r) {
  FcConfig* config = fontConfig();
  FcConfigAppFontClear(config);
  for (const auto& file : r.loadedFiles) {
    FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()));
  }
  for (const auto& g : r.fonts) addRegistration(config, r, g);
  fontsChanged(r);
}

std::vector<Registration>::iterator findRegistration(Registry& r, const std::string& name,
                                                     const std::string& style) {
  return std::find_if(r.fonts.begin(), r.fonts.end(),
                      [&](const Registration& g) { return g.name == name && g.style == style; });
}

// Drops a registration; its name keeps its family while another style of it is registered.
void dropRegistration(Registry& r, std::vector<Registration>::iterator it) {
  std::string name = it->name, file = it->file;
  r.fonts.erase(it);
  removePrivateCopy(r, file);
  bool nameInUse = std::any_of(r.fonts.begin(), r.fonts.end(),
                               [&](const Registration& g) { return g.name == name; });
  if (!nameInUse) r.familyOfName.erase(name);
}

std::string styleOf(int weight, int slant) {
  bool bold = weight >= FC_WEIGHT_BOLD, italic = slant != FC_SLANT_ROMAN;
  return bold && italic ? FontStyle::BOLD_ITALIC
         : bold         ? FontStyle::BOLD
         : italic       ? FontStyle::ITALIC
                        : FontStyle::REGULAR;
}

}  // namespace

const ClassInfo& Font::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<Font>("brindle.text.Font")
          .constructor([](Args a) -> ObjectPtr {
            return std::make_shared<Font>(arg<std::string>(a, 0),
                                          arg<std::optional<std::string>>(a, 1).value_or("regular"),
                                          arg<std::optional<std::string>>(a, 2).value_or("device"));
          })
          .property("fontName", &Font::fontName)
          .property("fontStyle", &Font::fontStyle)
          .property("fontType", &Font::fontType)
          .staticMethod("registerFontData",
                        [](FontPtr font, BytesPtr bytes) { Font::registerFontData(font, bytes); })
          .staticMethod("unregisterFontData", [](FontPtr font) { Font::unregisterFontData(font); })
          .staticMethod("isRegistered", [](FontPtr font) { return Font::isRegistered(font); })
          .staticMethod("enumerateFonts",
                        [](bool deviceFonts) { return Font::enumerateFonts(deviceFonts); })
          .build();
  return info;
}

Font::Font(std::string name, std::string style, std::string type)
    : name_(std::move(name)), style_(std::move(style)), type_(std::move(type)) {
  if (!isStyle(style_)) throw Error("Parameter fontStyle must be one of the accepted values.");
  if (type_ != FontType::DEVICE && type_ != FontType::EMBEDDED && type_ != FontType::EMBEDDED_CFF) {
    throw Error("Parameter fontType must be one of the accepted values.");
  }
}

void Font::registerFontData(const FontPtr& font, const BytesPtr& bytes) {
  if (!font) throw Error("Font must not be null");
  if (!bytes || bytes->length() == 0) throw Error("Font data must not be empty");
  std::optional<std::string> family = fontFamilyOf(*bytes);
  if (!family) throw Error("Font data is not a TrueType or OpenType font");
  if (font->name_.empty()) font->name_ = *family;
  if (font->name_.empty()) throw Error("Font data has no family name");

  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  Registration g{font, font->name_, font->style_, writePrivateCopy(r, *bytes)};
  font->type_ = FontType::EMBEDDED;
  auto old = findRegistration(r, g.name, g.style);
  bool replacing = old != r.fonts.end();
  if (replacing) dropRegistration(r, old);
  auto& familyName = r.familyOfName[g.name];
  if (familyName.empty()) familyName = kPrivateFamily + std::to_string(r.nextId++);
  r.fonts.push_back(g);
  if (replacing) {
    rebuildAppFonts(r);
  } else if (addRegistration(fontConfig(), r, g)) {
    fontsChanged(r);
  } else {
    r.fonts.pop_back();
    removePrivateCopy(r, g.file);
    if (std::none_of(r.fonts.begin(), r.fonts.end(),
                     [&](const Registration& o) { return o.name == g.name; })) {
      r.familyOfName.erase(g.name);
    }
    throw Error("Font data is not a TrueType or OpenType font");
  }
}

void Font::unregisterFontData(const FontPtr& font) {
  if (!font) return;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = findRegistration(r, font->name_, font->style_);
  if (it == r.fonts.end()) return;
  dropRegistration(r, it);
  rebuildAppFonts(r);
}

bool Font::isRegistered(const FontPtr& font) {
  if (!font) return false;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return findRegistration(r, font->name_, font->style_) != r.fonts.end();
}

ArrayPtr Font::enumerateFonts(bool enumerateDeviceFonts) {
  auto out = Array::make();
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (const auto& g : r.fonts) out->push(g.font);
  if (!enumerateDeviceFonts) return out;
  FcPattern* all = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_WEIGHT, FC_SLANT, nullptr);
  FcFontSet* set = FcFontList(fontConfig(), all, objects);
  std::set<std::pair<std::string, std::string>> device;
  for (int i = 0; set && i < set->nfont; ++i) {
    FcChar8* family = nullptr;
    if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) continue;
    std::string name = reinterpret_cast<const char*>(family);
    if (name.rfind(kPrivateFamily, 0) == 0) continue;
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &slant);
    device.emplace(name, styleOf(weight, slant));
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(all);
  for (const auto& [name, style] : device) {
    out->push(std::make_shared<Font>(name, style, FontType::DEVICE));
  }
  return out;
}

std::string Font::loadFontFile(const std::string& path) {
  std::filesystem::path full(path);
  if (full.is_relative()) full = std::filesystem::path(Assets::applicationDirectory()) / full;
  std::string file = full.lexically_normal().string();
  FcConfig* config = fontConfig();
  int count = 0;
  FcPattern* p =
      FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), 0, nullptr, &count);
  if (!p) throw Error("Cannot load the font file " + path);
  FcChar8* family = nullptr;
  std::string name;
  if (FcPatternGetString(p, FC_FAMILY, 0, &family) == FcResultMatch) {
    name = reinterpret_cast<const char*>(family);
  }
  FcPatternDestroy(p);
  if (name.empty()) throw Error("The font file " + path + " has no family name");
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (std::find(r.loadedFiles.begin(), r.loadedFiles.end(), file) != r.loadedFiles.end()) {
    return name;
  }
  if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()))) {
    throw Error("Cannot load the font file " + path);
  }
  r.loadedFiles.push_back(file);
  fontsChanged(r);
  return name;
}

std::string Font::familyFor(const std::string& name) {
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.familyOfName.find(name);
    if (it != r.familyOfName.end()) return it->second;
  }
  if (name == "_sans") return "sans-serif";
  if (name == "_serif") return "serif";
  if (name == "_typewriter") return "monospace";
  return name;
}

PangoFontMap* Font::fontMap() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (!r.map) {
    fontConfig();  // set up before the font map reads it, so that it sees our fonts
    r.map = pango_cairo_font_map_new();
  }
  return PANGO_FONT_MAP(g_object_ref(r.map));
}

// Pango keeps font sets, fontconfig patterns and cairo faces in caches for the life of the
// process, some of them where LeakSanitizer cannot see them, so that it takes them for leaks
// even in a program that releases every layout and font map it made. Its fast unwinder stops
// at the first frame inside fontconfig, so the sanitizer build ignores what fontconfig
// allocates; what Font makes through fontconfig is released in the function that makes it.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n";
}

uint64_t Font::generation() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.generation;
}

}  // namespace brindle::display

/*
 * Checks the reading of title, artist and other tags from the bytes of a sound file. One test
 * builds an ID3v2 tag by hand, appends an ID3v1 tag and compares the fields. The other feeds
 * shortened and altered files to the tag reader and to SoundFileCheck::damage, where the check is
 * that no read leaves the buffer.
 */
#include "platform/display/media/SoundTags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/display/media/SoundFileCheck.h"
#include "platform/display/media/SoundFiles.h"

namespace brindle::display {
namespace {

using test::SoundFiles;

// Builds an ID3v2.3 tag. Frame sizes are plain 32-bit numbers, high byte first, and the two zero
// bytes after them are flags. The size of the whole tag uses 7 bits a byte instead: 200 is stored
// as 0, 0, 1, 72.
std::vector<uint8_t> id3v23(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& frames) {
  std::vector<uint8_t> body;
  for (const auto& [id, data] : frames) {
    body.insert(body.end(), id.begin(), id.end());
    uint32_t n = static_cast<uint32_t>(data.size());
    for (int s : {24, 16, 8, 0}) body.push_back(static_cast<uint8_t>(n >> s));
    body.push_back(0);
    body.push_back(0);
    body.insert(body.end(), data.begin(), data.end());
  }
  std::vector<uint8_t> tag = {'I', 'D', '3', 3, 0, 0};
  size_t n = body.size();
  for (int s : {21, 14, 7, 0}) tag.push_back(static_cast<uint8_t>((n >> s) & 0x7F));
  tag.insert(tag.end(), body.begin(), body.end());
  return tag;
}

// A text frame starts with its encoding: 0 is Latin-1, 1 is UTF-16 with a byte order mark, 3 is
// UTF-8.
std::vector<uint8_t> text(uint8_t encoding, const std::string& s) {
  std::vector<uint8_t> v = {encoding};
  v.insert(v.end(), s.begin(), s.end());
  return v;
}

TEST(SoundTags, ReadsTheEncodingsOfId3v2AndFallsBackToId3v1) {
  // UTF-16 with a byte order mark, Latin-1, UTF-8, a numbered genre, a comment with a
  // description; ID3v1 at the end fills only what v2 lacks.
  std::vector<uint8_t> utf16 = {1, 0xFF, 0xFE, 'S', 0, 0xE9, 0, 0, 0};
  auto file = id3v23({{"TIT2", utf16},
                      {"TPE1", text(0, "Ann\xE9")},
                      {"TALB", text(3, "T\xC3\xA4pe")},
                      {"TCON", text(0, "(17)")},
                      {"COMM", {0, 'e', 'n', 'g', 'd', 0, 'h', 'i'}}});
  // An ID3v1 tag is the last 128 bytes of a file, with fields at fixed offsets: title at 3, year
  // at 93.
  std::vector<uint8_t> v1(128, 0);
  std::memcpy(v1.data(), "TAG", 3);
  std::memcpy(v1.data() + 3, "Other title", 11);
  std::memcpy(v1.data() + 93, "1999", 4);
  // Byte 125 stays zero, which marks byte 126 as a track number and not as the end of the comment.
  v1[126] = 7;  // track, ID3v1.1
  v1[127] = 8;  // Jazz
  file.insert(file.end(), v1.begin(), v1.end());
  auto info = SoundTags::read(file.data(), file.size());
  // "Other title" from ID3v1 loses to the ID3v2 title, and genre 17, Rock, wins over Jazz. Year
  // and track are found only in ID3v1.
  EXPECT_EQ(info->songName, Value("S\xC3\xA9"));
  EXPECT_EQ(info->artist, Value("Ann\xC3\xA9"));
  EXPECT_EQ(info->album, Value("T\xC3\xA4pe"));
  EXPECT_EQ(info->genre, Value("Rock"));
  EXPECT_EQ(info->comment, Value("hi"));
  EXPECT_EQ(info->year, Value("1999"));
  EXPECT_EQ(info->track, Value("7"));
  // No bytes at all still give an object, one without tags.
  EXPECT_TRUE(SoundTags::read(nullptr, 0)->empty());
}

// Every prefix and many single-byte changes of real tagged files: read to the end of what is
// there, never past it (the sanitizer build reports any read outside).
TEST(SoundTags, DamagedHeadersAreReadWithinTheirBytes) {
  SoundFiles files;
  ASSERT_TRUE(files.tones(0.1));
  // The fixed seed makes the same changes on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (const char* name : {"tone.mp3", "tone.ogg", "tone.flac", "tone.wav"}) {
    SCOPED_TRACE(name);
    auto bytes = SoundFiles::read(files.path(name));
    ASSERT_FALSE(bytes.empty());
    size_t head = std::min<size_t>(bytes.size(), 1500);
    for (size_t n = 0; n <= head; ++n) {
      // A vector of just n bytes, so that a read beyond the prefix leaves its memory and the
      // sanitizer can see it.
      std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
      SoundTags::read(prefix.data(), prefix.size());
      SoundFileCheck::damage(prefix.data(), prefix.size(), 1000);
    }
    for (int i = 0; i < 400; ++i) {
      auto changed = bytes;
      // One change falls in the head and another anywhere in the file.
      changed[random() % head] = static_cast<uint8_t>(random());
      changed[random() % changed.size()] = static_cast<uint8_t>(random());
      SoundTags::read(changed.data(), changed.size());
      SoundFileCheck::damage(changed.data(), changed.size(), 1000);
    }
  }
}

}  // namespace
}  // namespace brindle::display

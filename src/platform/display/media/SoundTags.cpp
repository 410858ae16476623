/*
 * Fills an ID3Info from the raw bytes of a sound file. SoundTags::read picks a reader by the
 * leading magic; the reader walks the pages, blocks, chunks or frames, turns text into UTF-8 and
 * stores it through setIfEmpty. The first non-empty value of a field therefore wins, and the order
 * of the reads decides which tag has priority. Views point into the caller's buffer, or into a
 * local copy for unsynchronised ID3v2 tags and Ogg packets, and must not outlive it. A length that
 * overruns the bytes ends the walk, and fields already set stay.
 */
#include "platform/display/media/SoundTags.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "core/Utf8Codec.h"

namespace brindle::display {

namespace {

using View = std::basic_string_view<uint8_t>;

// The ID3v1 genres, by number.
constexpr const char* kGenres[] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk",
    "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave",
    "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy",
    "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American",
    "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal",
    "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock"};

// Latin-1 bytes equal their code points, so those from 0x80 up take two UTF-8 bytes: 0xE9 becomes
// 0xC3 0xA9.
std::string latin1(View b) {
  std::string out;
  for (uint8_t c : b) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string utf16(View b, bool bigEndian) {
  // A byte order mark overrides the caller's bigEndian and is not part of the text.
  if (b.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    bigEndian = b[0] == 0xFE;
    b.remove_prefix(2);
  }
  std::string out;
  // An odd last byte is dropped.
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    uint32_t u = bigEndian ? (b[i] << 8 | b[i + 1]) : (b[i + 1] << 8 | b[i]);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < b.size()) {
      uint32_t lo = bigEndian ? (b[i + 2] << 8 | b[i + 3]) : (b[i + 3] << 8 | b[i + 2]);
      if (lo >= 0xDC00 && lo < 0xE000) {
        // A surrogate pair carries ten bits in each half: D83D DE00 gives 0x10000 + 0xF400 + 0x200
        // = 0x1F600.
        brindle::Utf8Codec::append(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        // Together with the loop's own step this passes both halves.
        i += 2;
        continue;
      }
    }
    if (u >= 0xD800 && u < 0xE000) u = 0xFFFD;  // an unpaired surrogate
    brindle::Utf8Codec::append(out, u);
  }
  return out;
}

// View that claim to be UTF-8: kept when they are, read as Latin-1 when they are not.
std::string utf8(View b) {
  std::string s(reinterpret_cast<const char*>(b.data()), b.size());
  return brindle::Utf8Codec::isValid(s) ? s : latin1(b);
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\0' || s.back() == ' ')) s.pop_back();
  // A NUL still inside separates strings, so only the first of a list is kept.
  size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

void setIfEmpty(Value& field, const std::string& text) {
  if (field.isNull() && !text.empty()) field = text;
}

// ID3v2 text in its encoding byte's encoding. `terminated` splits off the first string of a
// list (a comment's description) and returns the rest through it.
std::string id3Text(uint8_t encoding, View b) {
  switch (encoding) {
    case 0: return trimmed(latin1(b));
    // Little-endian is only the fallback for text without a byte order mark.
    case 1: return trimmed(utf16(b, false));
    case 2: return trimmed(utf16(b, true));
    default: return trimmed(utf8(b));
  }
}

// Skips the first string of `b` in `encoding` (with its terminator).
View afterFirstString(uint8_t encoding, View b) {
  bool wide = encoding == 1 || encoding == 2;
  // Two-byte encodings are scanned in whole units. In the little-endian bytes 41 00 00 01 the two
  // zeros in the middle belong to different characters and are no terminator.
  for (size_t i = 0; wide ? i + 1 < b.size() : i < b.size(); i += wide ? 2 : 1) {
    if (b[i] == 0 && (!wide || b[i + 1] == 0)) return b.substr(i + (wide ? 2 : 1));
  }
  // With no terminator there is no second string, and the empty result leaves the field unset.
  return View();
}

// A genre of ID3v2: "(13)", "(13)Pop", "13" or a name.
std::string genreName(const std::string& g) {
  std::string digits = g;
  if (digits.size() > 2 && digits[0] == '(') {
    size_t close = digits.find(')');
    // Text after the bracket is preferred to the number, so "(13)Pop" gives "Pop" without a table
    // lookup.
    if (close != std::string::npos && close + 1 < digits.size()) return digits.substr(close + 1);
    // For "(13)" close is 3, so two characters from index 1 are taken: "13", which the table turns
    // into "Pop".
    digits = digits.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  // At most three digits, so std::stoul cannot overflow. A number beyond the table, such as "200",
  // falls through and is returned as it was written.
  if (!digits.empty() && digits.size() <= 3 &&
      std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    size_t n = std::stoul(digits);
    if (n < std::size(kGenres)) return kGenres[n];
  }
  return g;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t le32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
// Seven bits count in each byte and the top bit is ignored: 00 00 02 01 is 2 * 128 + 1 = 257.
uint32_t synchsafe(const uint8_t* p) {
  return uint32_t(p[0] & 0x7F) << 21 | uint32_t(p[1] & 0x7F) << 14 | uint32_t(p[2] & 0x7F) << 7 | (p[3] & 0x7F);
}

void id3Frame(ID3Info& info, const std::string& id, View body) {
  if (body.empty()) return;
  uint8_t enc = body[0];
  View rest = body.substr(1);
  if (id == "COMM" || id == "COM") {
    if (rest.size() < 3) return;
    // Three bytes of language code come first, then a description with its terminator, then the
    // comment itself.
    setIfEmpty(info.comment, id3Text(enc, afterFirstString(enc, rest.substr(3))));
    return;
  }
  // Text frames start with T. Those not matched below, such as TXXX, are ignored.
  if (id.empty() || id[0] != 'T') return;
  std::string text = id3Text(enc, rest);
  if (id == "TIT2" || id == "TT2") setIfEmpty(info.songName, text);
  else if (id == "TPE1" || id == "TP1") setIfEmpty(info.artist, text);
  else if (id == "TALB" || id == "TAL") setIfEmpty(info.album, text);
  else if (id == "TYER" || id == "TYE" || id == "TDRC") setIfEmpty(info.year, text);
  else if (id == "TRCK" || id == "TRK") setIfEmpty(info.track, text);
  else if (id == "TCON" || id == "TCO") setIfEmpty(info.genre, genreName(text));
}

// ID3v2 at the start of `d`; the tag's size (header included), or 0 when there is none.
size_t readId3v2(ID3Info& info, View d) {
  if (d.size() < 10 || d.substr(0, 3) != View(reinterpret_cast<const uint8_t*>("ID3"), 3)) return 0;
  int version = d[3];
  uint8_t flags = d[5];
  size_t size = synchsafe(&d[6]);
  if (version < 2 || version > 4) return 0;
  // substr cuts the view at the end of the data when the stated size is larger.
  View tag = d.substr(10, size);
  // Declared outside the block below because tag may end up viewing it for the rest of the
  // function.
  std::basic_string<uint8_t> plain;
  if (flags & 0x80) {  // unsynchronised: every 0xFF 0x00 stands for 0xFF
    for (size_t i = 0; i < tag.size(); ++i) {
      plain += tag[i];
      if (tag[i] == 0xFF && i + 1 < tag.size() && tag[i + 1] == 0) ++i;
    }
    tag = plain;
  }
  size_t at = 0;
  if (version >= 3 && (flags & 0x40) && tag.size() >= 4) {  // extended header
    // Version 2.4 counts the size field itself in the extended header's size, while 2.3 leaves its
    // four bytes out. An offset past the tag simply keeps the frame loop from running.
    size_t ext = version == 4 ? synchsafe(&tag[0]) : be32(&tag[0]) + 4;
    at = ext;
  }
  // Version 2.2 has a three-letter id and a three-byte length; later versions have four bytes for
  // each and two of flags.
  size_t idLength = version == 2 ? 3 : 4, headerLength = version == 2 ? 6 : 10;
  while (at + headerLength <= tag.size()) {
    const uint8_t* h = &tag[at];
    if (h[0] == 0) break;  // padding
    std::string id(reinterpret_cast<const char*>(h), idLength);
    size_t length = version == 2   ? (size_t(h[3]) << 16 | size_t(h[4]) << 8 | h[5])
                    : version == 3 ? be32(h + 4)
                                   : synchsafe(h + 4);
    at += headerLength;
    // The loop condition keeps at within the tag here, so the subtraction cannot wrap.
    if (length > tag.size() - at) break;
    View body = tag.substr(at, length);
    // h still points at the frame's header although at has moved on. The compression and
    // encryption bits sit in different places in 2.3 and 2.4, and 2.2 has no frame flags. Such
    // frames are stepped over, as their bodies are not plain text.
    bool compressedOrEncrypted = version == 3 ? (h[9] & 0xC0) != 0 : version == 4 && (h[9] & 0x0C) != 0;
    if (!compressedOrEncrypted) id3Frame(info, id, body);
    at += length;
  }
  // Capped at the bytes there are, so the caller can use it as an offset into the data.
  return 10 + std::min(size, d.size() - 10);
}

void readId3v1(ID3Info& info, View d) {
  if (d.size() < 128) return;
  // The tag is a fixed 128-byte record at the very end of the file, its fields padded to full
  // width.
  View t = d.substr(d.size() - 128);
  if (t[0] != 'T' || t[1] != 'A' || t[2] != 'G') return;
  auto field = [&t](size_t at, size_t n) { return trimmed(latin1(t.substr(at, n))); };
  setIfEmpty(info.songName, field(3, 30));
  setIfEmpty(info.artist, field(33, 30));
  setIfEmpty(info.album, field(63, 30));
  setIfEmpty(info.year, field(93, 4));
  // A zero at byte 125 followed by a nonzero byte marks ID3v1.1, which takes the last two comment
  // bytes for the track number.
  setIfEmpty(info.comment, field(97, t[125] == 0 && t[126] != 0 ? 28 : 30));
  if (t[125] == 0 && t[126] != 0) setIfEmpty(info.track, std::to_string(t[126]));
  // Numbers outside the table leave the genre unset.
  if (t[127] < std::size(kGenres)) setIfEmpty(info.genre, kGenres[t[127]]);
}

// A Vorbis comment block (vendor string, then "NAME=value" entries), little-endian lengths.
void readVorbisComments(ID3Info& info, View b) {
  if (b.size() < 4) return;
  size_t vendor = le32(&b[0]);
  // Lengths are compared with what remains, not added to the offset first, so a huge value cannot
  // wrap round. The same holds for each entry below.
  if (vendor > b.size() - 4) return;
  size_t at = 4 + vendor;
  if (b.size() - at < 4) return;
  uint32_t count = le32(&b[at]);
  at += 4;
  // The count is only the file's claim; running out of bytes ends the loop as well.
  for (uint32_t i = 0; i < count && b.size() - at >= 4; ++i) {
    size_t n = le32(&b[at]);
    at += 4;
    if (n > b.size() - at) return;
    std::string entry = utf8(b.substr(at, n));
    at += n;
    size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    std::string key = entry.substr(0, eq), value = entry.substr(eq + 1);
    // Field names are case-insensitive, so "Title" and "TITLE" must match alike.
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (key == "TITLE") setIfEmpty(info.songName, value);
    else if (key == "ARTIST") setIfEmpty(info.artist, value);
    else if (key == "ALBUM") setIfEmpty(info.album, value);
    else if (key == "DATE" || key == "YEAR") setIfEmpty(info.year, value);
    else if (key == "TRACKNUMBER") setIfEmpty(info.track, value);
    else if (key == "GENRE") setIfEmpty(info.genre, value);
    else if (key == "COMMENT" || key == "DESCRIPTION") setIfEmpty(info.comment, value);
  }
}

// The second packet of the first logical stream of an Ogg file (the comment header), put
// together from its pages; at most `limit` bytes of it.
std::basic_string<uint8_t> oggCommentPacket(View d, size_t limit) {
  std::basic_string<uint8_t> packet;
  int packetIndex = 0;
  size_t at = 0;
  while (at + 27 <= d.size() && packetIndex < 2) {
    const uint8_t* h = &d[at];
    if (std::memcmp(h, "OggS", 4) != 0) break;
    size_t segments = h[26];
    if (at + 27 + segments > d.size()) break;
    const uint8_t* lacing = h + 27;
    size_t body = at + 27 + segments;
    for (size_t s = 0; s < segments && packetIndex < 2; ++s) {
      size_t n = lacing[s];
      if (body + n > d.size()) return packet;
      // The first packet is only counted; just the second is stored. Bytes past the limit are
      // dropped, but the walk goes on to the packet's end.
      if (packetIndex == 1 && packet.size() < limit) packet.append(&d[body], std::min(n, limit - packet.size()));
      body += n;
      // A 600-byte packet is laced 255, 255, 90, and one of exactly 255 bytes is laced 255, 0.
      // When a page ends on 255 the index stays put, so the packet continues with the next page.
      if (n < 255) ++packetIndex;  // a lacing value under 255 ends a packet
    }
    at = body;
  }
  return packet;
}

void readOgg(ID3Info& info, View d) {
  // The limit of 1 MiB bounds the memory used for large embedded data; entries that lie wholly
  // before the cut are still read.
  auto packet = oggCommentPacket(d, 1 << 20);
  View p(packet);
  // Byte 3 and "vorbis" open a Vorbis comment header. Both readers take the block after the magic,
  // starting at the vendor string.
  if (p.size() >= 7 && p[0] == 3 && std::memcmp(&p[1], "vorbis", 6) == 0) return readVorbisComments(info, p.substr(7));
  if (p.size() >= 8 && std::memcmp(&p[0], "OpusTags", 8) == 0) return readVorbisComments(info, p.substr(8));
}

void readFlac(ID3Info& info, View d) {
  // The caller has matched the four bytes of "fLaC". Each block then has a header of four bytes: a
  // last-block bit, a seven-bit type and a 24-bit length.
  size_t at = 4;
  while (at + 4 <= d.size()) {
    uint8_t type = d[at] & 0x7F;
    bool last = (d[at] & 0x80) != 0;
    size_t length = size_t(d[at + 1]) << 16 | size_t(d[at + 2]) << 8 | d[at + 3];
    at += 4;
    if (length > d.size() - at) return;
    // Type 4 is the Vorbis comment block.
    if (type == 4) return readVorbisComments(info, d.substr(at, length));
    if (last) return;
    at += length;
  }
}

void readWavInfo(ID3Info& info, View d) {
  // Skips "RIFF", the size and "WAVE", which the caller has checked.
  size_t at = 12;
  while (at + 8 <= d.size()) {
    size_t length = le32(&d[at + 4]);
    View id = d.substr(at, 4);
    at += 8;
    if (length > d.size() - at) return;
    if (id == View(reinterpret_cast<const uint8_t*>("LIST"), 4) && length >= 4 &&
        std::memcmp(&d[at], "INFO", 4) == 0) {
      View list = d.substr(at + 4, length - 4);
      for (size_t i = 0; i + 8 <= list.size();) {
        std::string key(reinterpret_cast<const char*>(&list[i]), 4);
        size_t n = le32(&list[i + 4]);
        i += 8;
        if (n > list.size() - i) return;
        std::string value = trimmed(utf8(list.substr(i, n)));
        if (key == "INAM") setIfEmpty(info.songName, value);
        else if (key == "IART") setIfEmpty(info.artist, value);
        else if (key == "IPRD") setIfEmpty(info.album, value);
        else if (key == "ICRD") setIfEmpty(info.year, value);
        else if (key == "ICMT") setIfEmpty(info.comment, value);
        else if (key == "IGNR") setIfEmpty(info.genre, value);
        else if (key == "ITRK") setIfEmpty(info.track, value);
        i += n + (n & 1);
      }
    }
    // Chunks start at even offsets, so one of 5 bytes takes up 6. The entries inside the list are
    // padded the same way.
    at += length + (length & 1);
  }
}

}  // namespace

ID3InfoPtr SoundTags::read(const uint8_t* data, size_t size) {
  auto info = std::make_shared<ID3Info>();
  // Callers get an empty info for null data, not a null pointer.
  if (!data) return info;
  View d(data, size);
  auto starts = [&d](const char* magic) {
    size_t n = std::strlen(magic);
    return d.size() >= n && std::memcmp(d.data(), magic, n) == 0;
  };
  if (starts("OggS")) {
    readOgg(*info, d);
  } else if (starts("fLaC")) {
    readFlac(*info, d);
  } else if (starts("RIFF") && d.size() >= 12 && std::memcmp(&d[8], "WAVE", 4) == 0) {
    readWavInfo(*info, d);
  } else {
    size_t v2 = readId3v2(*info, d);
    // FLAC files may carry an ID3v2 tag before their own header.
    if (v2 && d.size() - v2 >= 4 && std::memcmp(&d[v2], "fLaC", 4) == 0) readFlac(*info, d.substr(v2));
    // Runs after the ID3v2 and FLAC readers so that it only fills fields they left empty.
    readId3v1(*info, d);
  }
  return info;
}

}  // namespace brindle::display

#include "platform/display/media/SoundFileCheck.h"

#include <cstring>

#include "platform/display/audio/AudioMixer.h"

namespace brindle::display {

namespace {

uint32_t le32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p + 4)) << 32 | le32(p); }

std::string ms(double frames, double rate) { return std::to_string(static_cast<long long>(frames * 1000 / rate)) + " ms"; }

// Decoded frames short of `declared` frames at `rate` by more than a little (decoders may drop
// a block at the edges).
std::optional<std::string> shortOf(double declared, double rate, size_t decoded) {
  if (rate <= 0 || declared <= 0) return std::nullopt;
  double expected = declared * AudioMixer::RATE / rate;
  if (static_cast<double>(decoded) + 4096 >= expected * 0.98) return std::nullopt;
  return "the file is truncated or damaged: it declares " + ms(declared, rate) + ", " +
         ms(static_cast<double>(decoded), AudioMixer::RATE) + " could be decoded";
}

std::optional<std::string> checkWav(const uint8_t* d, size_t n) {
  for (size_t at = 12; at + 8 <= n;) {
    uint32_t length = le32(d + at + 4);
    if (std::memcmp(d + at, "data", 4) == 0 && length > n - at - 8) {
      return "the file is truncated: its data chunk declares " + std::to_string(length) + " bytes, " +
             std::to_string(n - at - 8) + " are there";
    }
    if (length > n - at - 8) break;
    at += 8 + length + (length & 1);
  }
  return std::nullopt;
}

std::optional<std::string> checkFlac(const uint8_t* d, size_t n, size_t decoded) {
  // STREAMINFO comes first: sample rate (20 bits) and total samples (36 bits) at bytes 18..25.
  if (n < 8 + 34 || (d[4] & 0x7F) != 0) return std::nullopt;
  const uint8_t* s = d + 8;
  uint32_t rate = uint32_t(s[10]) << 12 | uint32_t(s[11]) << 4 | s[12] >> 4;
  uint64_t total = uint64_t(s[13] & 0x0F) << 32 | be32(s + 14);
  return shortOf(static_cast<double>(total), rate, decoded);
}

std::optional<std::string> checkOgg(const uint8_t* d, size_t n, size_t decoded) {
  // The last page: it must end the stream; for Vorbis its granule position is the length.
  if (n < 27) return "the file is truncated: it ends inside its first Ogg page header";
  size_t from = n > 65536 + 27 ? n - 65536 - 27 : 0;
  size_t last = SIZE_MAX;
  for (size_t at = n - 27; at + 1 > from; --at) {
    if (std::memcmp(d + at, "OggS", 4) == 0 && d[at + 4] == 0) {
      last = at;
      break;
    }
    if (at == 0) break;
  }
  if (last == SIZE_MAX) return "the file is truncated: no Ogg page ends it";
  if ((d[last + 5] & 0x04) == 0) return "the file is truncated: its last Ogg page does not end the stream";
  // The Vorbis identification header opens the first page: the sample rate.
  size_t id = 27 + size_t(d[26]);
  if (id + 16 <= n && d[id] == 1 && std::memcmp(d + id + 1, "vorbis", 6) == 0) {
    return shortOf(static_cast<double>(le64(d + last + 6)), le32(d + id + 12), decoded);
  }
  return std::nullopt;
}

// The length of the MPEG audio frame whose header is at `h`, and its samples and rate; 0 when
// it is no frame header.
size_t mpegFrame(const uint8_t* h, int& samples, int& rate) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
  int version = (h[1] >> 3) & 3;  // 0: 2.5, 2: 2, 3: 1
  int layer = (h[1] >> 1) & 3;    // 1: III, 2: II, 3: I
  int bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
  if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return 0;
  static const int kRates[3] = {44100, 48000, 32000};
  static const int kBitrates[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  bool mpeg1 = version == 3;
  rate = kRates[rateIndex] >> (mpeg1 ? 0 : (version == 2 ? 1 : 2));
  int bitrate = kBitrates[mpeg1 ? 0 : 1][3 - layer][bitrateIndex] * 1000;
  if (layer == 3) {
    samples = 384;
    return static_cast<size_t>((12 * bitrate / rate + padding) * 4);
  }
  samples = layer == 1 && !mpeg1 ? 576 : 1152;
  return static_cast<size_t>(samples / 8 * bitrate / rate + padding);
}

std::optional<std::string> checkMp3(const uint8_t* d, size_t n, size_t decoded) {
  size_t at = 0;
  if (n >= 10 && std::memcmp(d, "ID3", 3) == 0) {
    at = 10 + (size_t(d[6] & 0x7F) << 21 | size_t(d[7] & 0x7F) << 14 | size_t(d[8] & 0x7F) << 7 | (d[9] & 0x7F));
  }
  size_t end = n >= 128 && std::memcmp(d + n - 128, "TAG", 3) == 0 ? n - 128 : n;
  while (at + 4 <= end && !(d[at] == 0xFF && (d[at + 1] & 0xE0) == 0xE0)) ++at;  // the first sync
  int samples = 0, rate = 0;
  uint64_t declaredFrames = 0;
  int frameSamples = 0, frameRate = 0;
  for (bool isFirst = true; at + 4 <= end; isFirst = false) {
    size_t length = mpegFrame(d + at, samples, rate);
    // Other data after the frames (tags, padding) ends them; damage in between shows as
    // frames missing from the count below.
    if (length < 4) break;
    if (length > end - at) {
      return "the file is truncated: its last MPEG audio frame needs " + std::to_string(length) + " bytes, " +
             std::to_string(end - at) + " are there";
    }
    if (isFirst) {
      frameSamples = samples;
      frameRate = rate;
      // A Xing or Info frame counts the frames of the file.
      for (size_t k = at + 4; k + 12 <= at + length; ++k) {
        if (std::memcmp(d + k, "Xing", 4) == 0 || std::memcmp(d + k, "Info", 4) == 0) {
          if (be32(d + k + 4) & 1) declaredFrames = be32(d + k + 8);
          break;
        }
      }
    }
    at += length;
  }
  return shortOf(static_cast<double>(declaredFrames) * frameSamples, frameRate, decoded);
}

}  // namespace

std::optional<std::string> SoundFileCheck::damage(const uint8_t* d, size_t n, size_t decodedFrames) {
  if (decodedFrames == 0) return "no sound could be decoded from it";
  auto starts = [d, n](const char* magic, size_t at = 0) {
    size_t len = std::strlen(magic);
    return n >= at + len && std::memcmp(d + at, magic, len) == 0;
  };
  if (starts("RIFF") && starts("WAVE", 8)) return checkWav(d, n);
  if (starts("fLaC")) return checkFlac(d, n, decodedFrames);
  if (starts("ID3") && n >= 10) {  // FLAC may come after an ID3v2 tag too
    size_t tag = 10 + (size_t(d[6] & 0x7F) << 21 | size_t(d[7] & 0x7F) << 14 | size_t(d[8] & 0x7F) << 7 | (d[9] & 0x7F));
    if (starts("fLaC", tag)) return checkFlac(d + tag, n - tag, decodedFrames);
  }
  if (starts("OggS")) return checkOgg(d, n, decodedFrames);
  if (starts("FORM") || starts("Crea")) return std::nullopt;
  return checkMp3(d, n, decodedFrames);
}

}  // namespace brindle::display

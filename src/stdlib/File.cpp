/*
 * Reads and writes whole files through descriptors, and opens streams for piecewise work.
 * getContent, getBytes and copy take a file's bytes from readWhole; saveContent, saveBytes and
 * copy end in replace, which fills a temporary file, syncs it and renames it over the target, or
 * hands over to writeInto when the target exists but is no regular file. The streams from read,
 * write, append and update work on the file itself, without that step. Failed system calls are
 * mostly reported through fail, which reads errno.
 */
#include "stdlib/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/ClassBuilder.h"
#include "stdlib/FileInput.h"
#include "stdlib/FileOutput.h"

namespace brindle::io {

namespace {

// Reads errno, so a caller that has to close or unlink first must save it and put it back, as
// those calls can change it.
[[noreturn]] void fail(const std::string& what, const std::string& path) {
  throw Error(what + " " + path + ": " + std::strerror(errno));
}

std::string readWhole(const std::string& path) {
  if (path.empty()) throw Error("Cannot read a file without a path");
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("Cannot read", path);
  struct stat st;
  // Opening a directory read-only can succeed, so it is caught here to get a clear message.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw Error("Cannot read " + path + ": it is a directory");
  }
  std::string out;
  if (st.st_size > 0) {
    try {
      Bytes::checkCapacity(static_cast<uint64_t>(st.st_size), ("The file " + path).c_str());
    } catch (...) {
      ::close(fd);
      throw;
    }
    out.reserve(static_cast<size_t>(st.st_size));
  }
  // Reads until read returns 0, not for st_size bytes: the size may change meanwhile, and some
  // special files report 0 though they have content.
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int saved = errno;
      ::close(fd);
      errno = saved;
      fail("Cannot read", path);
    }
    if (n == 0) break;
    out.append(chunk, static_cast<size_t>(n));
    // Checked again because the size seen at the start is no bound on what is read.
    if (out.size() > Bytes::kMaxLength) {
      ::close(fd);
      throw Error("The file " + path + " is longer than the " + std::to_string(Bytes::kMaxLength) +
                  " bytes a buffer holds");
    }
  }
  ::close(fd);
  return out;
}

void writeInto(const std::string& path, std::string_view data) {
  // No O_CREAT: replace comes here only for a target it has found to exist.
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) fail("Cannot write", path);
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int saved = errno;
      ::close(fd);
      errno = saved;
      fail("Cannot write", path);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0) fail("Cannot write", path);
}

std::string pathArg(const Value& v) {
  if (v.isNull()) throw Error("No file path");
  return v.toString();
}

}  // namespace

const ClassInfo& File::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<File>("brindle.io.File")
      .staticMethod("getContent", [](const Value& p) { return File::getContent(pathArg(p)); })
      .staticMethod("saveContent", [](const Value& p, const Value& text) {
        File::saveContent(pathArg(p), text.isNull() ? std::string() : text.toString());
      })
      .staticMethod("getBytes", [](const Value& p) { return File::getBytes(pathArg(p)); })
      .staticMethod("saveBytes", [](const Value& p, const Value& bytes) {
        if (auto b = bytes.bytes()) return File::saveBytes(pathArg(p), *b);
        if (bytes.isString()) return File::saveContent(pathArg(p), bytes.str());
        throw Error("saveBytes: no bytes to save");
      })
      // The second argument (binary or text) changes nothing on this system.
      .staticMethod("read", [](const Value& p, const Value&) { return File::read(pathArg(p)); })
      .staticMethod("write", [](const Value& p, const Value&) { return File::write(pathArg(p)); })
      .staticMethod("append", [](const Value& p, const Value&) { return File::append(pathArg(p)); })
      .staticMethod("update", [](const Value& p, const Value&) { return File::update(pathArg(p)); })
      .staticMethod("copy", [](const Value& src, const Value& dst) { File::copy(pathArg(src), pathArg(dst)); })
      .build();
  return info;
}

std::string File::getContent(const std::string& path) { return readWhole(path); }

BytesPtr File::getBytes(const std::string& path) { return Bytes::ofString(readWhole(path)); }

void File::saveContent(const std::string& path, std::string_view content) { replace(path, content); }

void File::saveBytes(const std::string& path, const Bytes& bytes) { replace(path, bytes.view()); }

std::shared_ptr<FileInput> File::read(const std::string& path) { return std::make_shared<FileInput>(path); }

std::shared_ptr<FileOutput> File::write(const std::string& path) {
  return std::make_shared<FileOutput>(path, FileOutput::Mode::Write);
}

std::shared_ptr<FileOutput> File::append(const std::string& path) {
  return std::make_shared<FileOutput>(path, FileOutput::Mode::Append);
}

std::shared_ptr<FileOutput> File::update(const std::string& path) {
  return std::make_shared<FileOutput>(path, FileOutput::Mode::Update);
}

// The source is read to its end before dst is touched, so copying a file onto itself works, but
// the whole content is held in memory.
void File::copy(const std::string& src, const std::string& dst) { replace(dst, readWhole(src)); }

void File::replace(const std::string& path, std::string_view data) {
  namespace fs = std::filesystem;
  if (path.empty()) throw Error("Cannot write a file without a path");
  // A link is followed, so that the file it names is replaced and the link stays.
  std::error_code ec;
  fs::path target = fs::is_symlink(fs::symlink_status(path, ec)) ? fs::weakly_canonical(path, ec) : fs::path(path);
  if (ec) target = path;
  // Only a regular file is replaced: a device, a pipe or a socket is written into as it is.
  struct stat existing;
  if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    if (S_ISDIR(existing.st_mode)) throw Error("Cannot write " + path + ": it is a directory");
    writeInto(path, data);
    return;
  }
  fs::path dir = target.parent_path();
  // In the same directory, because rename cannot cross file systems: out/a.txt gets
  // out/.a.txt.XXXXXX, and a bare a.txt gets ./.a.txt.XXXXXX. mkstemp then puts the real name into
  // tmp.
  std::string tmp = (dir.empty() ? fs::path(".") : dir) / ("." + target.filename().string() + ".XXXXXX");
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) fail("Cannot write", path);
  // Does not return, since fail throws; the lines after a call to it run only on success.
  auto abandon = [&] {
    int saved = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    errno = saved;
    fail("Cannot write", path);
  };
  // The new file gets the old one's permissions, or the usual ones for a new file.
  struct stat st;
  mode_t mode;
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    // A umask of 022 gives 0644.
    mode = 0666 & ~mask;
  }
  // mkstemp creates the file for its owner alone, so the mode has to be set.
  if (::fchmod(fd, mode) != 0) abandon();
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) abandon();
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Must come before the rename: otherwise a crash could leave the target's name on a file whose
  // data never reached the disk.
  if (::fsync(fd) != 0) abandon();
  // abandon would close the descriptor a second time, so this failure is handled by hand.
  if (::close(fd) != 0) {
    int saved = errno;
    ::unlink(tmp.c_str());
    errno = saved;
    fail("Cannot write", path);
  }
  // Takes the resolved target and not path, or a link would itself be replaced.
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int saved = errno;
    ::unlink(tmp.c_str());
    errno = saved;
    fail("Cannot write", path);
  }
}

}  // namespace brindle::io

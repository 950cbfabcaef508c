#include "base/file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <expected>
#include <utility>

#include "base/fd.hpp"

namespace base {

namespace {

// ReadHead, telling the step that failed.
Result<Head> readHead(const std::string& path, std::size_t limit,
                      FileStep& failed) {
  // A FIFO's open waits for a writer; a signal meanwhile is not a failure.
  int raw;
  do {
    raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  Fd fd(raw);
  if (!fd) {
    failed = FileStep::Open;
    return std::unexpected(SysError("open " + path, errno));
  }
  Head head;
  std::array<char, 65536> buf;
  for (;;) {
    ssize_t n = ::read(fd.Get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = FileStep::Read;
      return std::unexpected(SysError("read " + path, errno));
    }
    if (n == 0) break;
    const std::size_t room = limit - head.text.size();
    if (static_cast<std::size_t>(n) > room) {
      head.text.append(buf.data(), room);
      head.over = Errorf("read {}: larger than {} bytes", path, limit);
      failed = FileStep::Size;
      break;
    }
    head.text.append(buf.data(), static_cast<std::size_t>(n));
  }
  return head;
}

// `err`, met at step `step` of reading `path`, in the tools' words.
Error inputError(const std::string& path, const Error& err, FileStep step) {
  if (step == FileStep::Open) {
    return Wrapf(err, "failed to open file \"{}\"", path);
  }
  return Wrapf(err, "error reading file {}", path);
}

}  // namespace

Result<Head> ReadHead(const std::string& path, std::size_t limit) {
  FileStep step{};
  return readHead(path, limit, step);
}

Result<std::string> ReadFile(const std::string& path, std::size_t limit,
                             FileStep* failed) {
  FileStep step{};
  Result<Head> head = readHead(path, limit, step);
  if (failed != nullptr && (!head || head->over)) *failed = step;
  if (!head) return std::unexpected(std::move(head.error()));
  if (head->over) return std::unexpected(std::move(*head->over));
  return std::move(head->text);
}

Result<Head> ReadInputHead(const std::string& path) {
  FileStep step{};
  Result<Head> head = readHead(path, kMaxFile, step);
  if (!head) return std::unexpected(inputError(path, head.error(), step));
  if (head->over) head->over = inputError(path, *head->over, step);
  return head;
}

Result<std::string> ReadInput(const std::string& path) {
  FileStep step{};
  Result<std::string> text = ReadFile(path, kMaxFile, &step);
  if (!text) return std::unexpected(inputError(path, text.error(), step));
  return text;
}

}  // namespace base

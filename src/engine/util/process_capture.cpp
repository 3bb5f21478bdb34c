/*
 * Polls the child's two output pipes in one loop, appends what arrives to the string that belongs
 * to the pipe, and waits for the child only after both read ends are closed here.
 */
#include "engine/util/process_capture.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace korvel::process {

Result<Captured> capture(const std::filesystem::path& program,
                         const std::vector<std::string>& args) {
  Options options;
  options.in = Stdio::Null;
  options.out = Stdio::Pipe;
  options.err = Stdio::Pipe;
  auto child = spawn(program, args, options);
  if (!child) return std::unexpected(child.error());
  Fd streams[2] = {child->take_stdout(), child->take_stderr()};
  Captured c;
  std::string* sinks[2] = {&c.out, &c.err};
  char buf[8192];
  // Both streams at once, so a tool that fills one pipe while we wait on the other cannot stall.
  while (streams[0] || streams[1]) {
    // poll gets just the streams still open, so which[] leads from a slot back to its stream: once
    // stdout is closed, n is 1 and which[0] is 1, the stderr sink.
    pollfd fds[2];
    nfds_t n = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (!streams[i]) continue;
      fds[n] = {streams[i].get(), POLLIN, 0};
      which[n++] = i;
    }
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t k = 0; k < n; ++k) {
      // A hang-up without data must still lead to a read: its result of 0 closes the stream, and
      // without that poll would return at once forever.
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = ::read(fds[k].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[which[k]]->append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        streams[which[k]].reset();
      }
    }
  }
  // Matters after a failed poll: a child still writing then meets a broken pipe instead of
  // blocking on a full one while wait() waits for it.
  for (auto& s : streams) s.reset();
  auto status = child->wait();
  if (!status) return std::unexpected(status.error());
  c.status = *status;
  return c;
}

}  // namespace korvel::process

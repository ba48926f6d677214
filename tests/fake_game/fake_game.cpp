// A stand-in for the game that the tests start. Each argument is one action, done in order:
//
//   out:TEXT      write TEXT to standard output (\e, \n, \r, \t and \\ are unescaped)
//   err:TEXT      the same on standard error
//   bulk:N        write N bytes of 'x' to standard output, without a line feed
//   args:FILE     write every argument (argv[0] included) to FILE, one per line
//   env:FILE      write each VANTOR_* variable of the environment, in its order, as NAME=VALUE lines
//   cwd:FILE      write the working folder to FILE
//   fds:FILE      write the open descriptors (other than the one listing them), one per line
//   tree:FOLDER=FILE  write every entry below FOLDER (from the working folder), following no
//                 link, as its path below FOLDER, one per line in byte order: what a game that
//                 loads every mod or map under a folder reads ("?" for a folder it can't list)
//   touch:FILE    create FILE (tells a test that the game got this far)
//   wait:FILE     wait until FILE exists (at most 20 s)
//   cmd:LINE      a line for the next link to send once it has its first view
//   link:FILE     link to the launcher's voice panel host named by VANTOR_VOICE_IPC with the
//                 hello of VANTOR_VOICE_TOKEN, and write the first two lines it answers (one
//                 when denied) to FILE, or "no link" when the environment names none; with
//                 cmd: lines, send them after those two and write the next line the host sends
//                 too (each read waits at most 20 s)
//   exit:N        end with exit code N
//   signal:N      end by signal N
//
// It then exits with code 0.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 'e':
        out += '\x1b';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      default:
        out += text[i];
        break;
    }
  }
  return out;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) std::exit(70);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// The first lines the voice panel host answers to a hello with the environment's token, then,
// after `commands`, the next one.
std::string link_to_panel_host(const std::vector<std::string>& commands) {
  const char* address = std::getenv("VANTOR_VOICE_IPC");
  const char* token = std::getenv("VANTOR_VOICE_TOKEN");
  if (address == nullptr || token == nullptr) return "no link\n";
  const std::string_view text(address);
  const auto colon = text.rfind(':');
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(std::atoi(std::string(text.substr(colon + 1)).c_str())));
  ::inet_pton(AF_INET, std::string(text.substr(0, colon)).c_str(), &to.sin_addr);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return "no connection\n";
  const timeval wait{.tv_sec = 20, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  write_all(fd, std::string(R"({"hello":{"token":")") + token + R"(","version":1}})" + "\n");
  std::string got;
  // Reads until `got` holds `want` lines; false when the host closed the link or went quiet.
  const auto read_lines = [&](long want) {
    char buf[4096];
    for (;;) {
      const auto lines = std::count(got.begin(), got.end(), '\n');
      if (lines >= want || (lines == 1 && got.starts_with(R"({"denied")"))) return lines >= want;
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      got.append(buf, static_cast<std::size_t>(n));
    }
  };
  if (read_lines(2) && !commands.empty()) {
    for (const std::string& command : commands) write_all(fd, command + "\n");
    (void)read_lines(3);
    // Whatever came after the third line is left out.
    if (const auto third = got.find('\n', got.find('\n', got.find('\n') + 1) + 1); third != std::string::npos) {
      got.erase(third + 1);
    }
  }
  ::close(fd);
  return got;
}

// Every entry below `folder`, as paths below it, followed by no link.
void list_below(const std::string& folder, const std::string& below, std::vector<std::string>& out) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    out.push_back(below.empty() ? "?" : below + "/?");
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string place = below.empty() ? name : below + "/" + name;
    out.push_back(place);
    struct stat st {};
    if (::lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      list_below(folder + "/" + name, place, out);
    }
  }
}

int main(int argc, char** argv) {
  std::vector<std::string> commands;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto colon = arg.find(':');
    const std::string_view action = arg.substr(0, colon);
    const std::string value(colon == std::string_view::npos ? std::string_view() : arg.substr(colon + 1));
    if (action == "out") {
      write_all(1, unescape(value));
    } else if (action == "err") {
      write_all(2, unescape(value));
    } else if (action == "bulk") {
      write_all(1, std::string(std::stoull(value), 'x'));
    } else if (action == "args") {
      std::ofstream out(value);
      for (int a = 0; a < argc; ++a) out << argv[a] << '\n';
    } else if (action == "env") {
      std::ofstream out(value);
      for (char** e = environ; *e != nullptr; ++e) {
        if (std::string_view(*e).starts_with("VANTOR_")) out << *e << '\n';
      }
    } else if (action == "cwd") {
      char buf[4096];
      std::ofstream(value) << (::getcwd(buf, sizeof buf) != nullptr ? buf : "?") << '\n';
    } else if (action == "fds") {
      std::string listed;
      DIR* dir = ::opendir("/proc/self/fd");
      const int own = ::dirfd(dir);
      while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
        listed += std::string(entry->d_name) + '\n';
      }
      ::closedir(dir);
      std::ofstream(value) << listed;
    } else if (action == "tree") {
      const auto equals = value.find('=');
      std::vector<std::string> listed;
      list_below(value.substr(0, equals), "", listed);
      std::ofstream out(value.substr(equals + 1));
      for (const std::string& line : listed) out << line << '\n';
    } else if (action == "touch") {
      std::ofstream(value).flush();
    } else if (action == "wait") {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!exists(value) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    } else if (action == "cmd") {
      commands.push_back(value);
    } else if (action == "link") {
      std::ofstream(value) << link_to_panel_host(commands);
      commands.clear();
    } else if (action == "exit") {
      return std::atoi(value.c_str());
    } else if (action == "signal") {
      ::signal(std::atoi(value.c_str()), SIG_DFL);
      ::raise(std::atoi(value.c_str()));
    } else {
      std::fprintf(stderr, "fake game: unknown action %s\n", argv[i]);
      return 64;
    }
  }
  return 0;
}

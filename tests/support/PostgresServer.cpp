/*
 * Runs one private PostgreSQL server for the whole test program. Start picks the programs and the
 * account, clears old folders, makes a new one, runs initdb to completion and then launches
 * postgres, polling its postmaster.pid until it reports ready. Both programs go through Spawn and
 * append to one log, whose text ends up in the error message if either fails. The process id and
 * the folder are the state that Stop works from, both after a failed start and at program exit.
 * Connection files are written from the same folder, user and password.
 */
#include "support/PostgresServer.h"

#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace tessiktest {

namespace {

constexpr int kStartSeconds = 60;
constexpr int kStopSeconds = 15;

// A file that is missing or cannot be opened gives an empty string; the callers that poll or sweep
// rely on that instead of checking first.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The newest installed server's programs: $TESSIK_PG_BINDIR, Debian's versioned folders, or PATH.
std::string BinFolder() {
  if (const char* dir = getenv("TESSIK_PG_BINDIR")) return dir;
  glob_t g{};
  std::string best;
  int bestVersion = -1;
  if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) == 0) {
    for (size_t i = 0; i < g.gl_pathc; ++i) {
      const std::filesystem::path p(g.gl_pathv[i]);
      // Going up twice from the program leaves the version folder:
      // /usr/lib/postgresql/16/bin/initdb gives "16", hence 16. Comparing numbers rather than text
      // puts 16 above 9.
      const int version = std::atoi(p.parent_path().parent_path().filename().c_str());
      if (version > bestVersion) {
        bestVersion = version;
        best = p.parent_path().string();
      }
    }
  }
  // Also reached when glob found nothing, which is fine because g was zeroed at the start.
  globfree(&g);
  return best;
}

struct Account {
  uid_t uid;
  gid_t gid;
};

// Who runs the server: this process, or a user of its own when this process is root.
bool AccountFor(Account* out, std::string* error) {
  if (geteuid() != 0) {
    *out = {geteuid(), getegid()};
    return true;
  }
  // The first account that exists wins, so "nobody" is used only when there is no "postgres".
  for (const char* name : {"postgres", "nobody"}) {
    if (const passwd* pw = getpwnam(name)) {
      *out = {pw->pw_uid, pw->pw_gid};
      return true;
    }
  }
  *error = "running as root and no \"postgres\" or \"nobody\" user to run the server as";
  return false;
}

// Runs a program as the account with its output in logPath; returns the child's id. Everything
// the child needs is made before fork (only async-signal-safe calls after it).
pid_t Spawn(const std::vector<std::string>& args, const Account& account, const std::string& logPath, bool dieWithUs) {
  // The pointers refer to the strings in args, which outlive the fork and exec; the closing null
  // is required by execve.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The child gets exactly these variables and nothing from the test's own environment, so locale
  // and time zone do not vary between machines.
  std::vector<std::string> env = {"LC_ALL=C", "LANG=C", "PATH=/usr/bin:/bin", "TZ=UTC"};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Taken before fork so that the child can compare it with getppid: a different value means the
  // parent had already died before the death signal was set up.
  const pid_t parent = getpid();
  // Append mode lets initdb and postgres share one log without overwriting each other.
  // Close-on-exec drops this descriptor in the child, while the copies made by dup2 stay open as
  // its output.
  const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log < 0) return -1;
  if (geteuid() == 0 && fchown(log, account.uid, account.gid) != 0) {
    close(log);
    return -1;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    dup2(log, 1);
    dup2(log, 2);
    if (geteuid() == 0) {
      // The order matters: once setuid has given up root, the process may no longer change its
      // groups. A failure ends the child instead of running the program with root's rights.
      if (setgroups(0, nullptr) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0) _exit(126);
    }
    // After the change of user, which clears it: the server goes when the test program goes.
    if (dieWithUs && (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)) _exit(125);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails. The parent sees 127 here, 126 for a failed change of user
    // and 125 for a failed tie to the parent.
    _exit(127);
  }
  close(log);
  return pid;
}

// Each digit carries four bits, so the 32 digits asked for by Start make a 128-bit password.
std::string RandomHex(size_t n) {
  std::random_device rd;
  std::string out;
  const char* digits = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) out += digits[rd() % 16];
  return out;
}

// Mode 0600 applies when the file is created, so a new password file is readable by its owner
// alone from the start. An owner is passed when the server's account must read the file; null
// leaves it with this process.
void WritePrivate(const std::string& path, const std::string& text, const Account* owner) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
  }
  if (owner && geteuid() == 0 && fchown(fd, owner->uid, owner->gid) != 0) {
  }
  close(fd);
}

// Folders of servers whose test program was killed (the server died with it): no live postmaster
// and untouched for a while, so no program is still setting one up.
void SweepDeadServers() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/tmp", ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("tessik-pg-", 0) != 0 || !e.is_directory(ec)) continue;
    const auto age = std::filesystem::file_time_type::clock::now() - std::filesystem::last_write_time(e.path(), ec);
    // A folder that is young, or whose age cannot be read, is left alone: another test program may
    // be between mkdtemp and the server's first pid file.
    if (ec || age < std::chrono::minutes(10)) continue;
    // The first line of postmaster.pid is the server's process id. A missing file reads as "",
    // which atoi turns into 0, so the folder counts as having no server.
    const int pid = std::atoi(ReadFile((e.path() / "data/postmaster.pid").string()).c_str());
    // Signal 0 only asks whether the process exists. Just ESRCH means it is gone; EPERM means it
    // runs under another user, so that folder stays.
    if (pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH)) continue;
    std::filesystem::remove_all(e.path(), ec);
  }
}

}  // namespace

PostgresServer& PostgresServer::Get() {
  // Built on the first call and destroyed at normal program exit, which is when the server is
  // stopped. Later calls return the same object, even if the start failed.
  static PostgresServer server;
  return server;
}

PostgresServer::PostgresServer() {
  // Stop leaves pid_ at -1 and removes the folder but does not touch error_, so after a failed
  // start Ok is false and Error still holds the reason.
  if (!Start()) Stop();
}

PostgresServer::~PostgresServer() { Stop(); }

bool PostgresServer::Start() {
  const std::string bin = BinFolder();
  if (bin.empty() || access((bin + "/initdb").c_str(), X_OK) != 0) {
    error_ = "PostgreSQL's initdb was not found (scripts/install-deps.sh installs postgresql)";
    return false;
  }
  Account account{};
  if (!AccountFor(&account, &error_)) return false;
  SweepDeadServers();
  // Below /tmp, whatever TMPDIR says: a socket path has room for about a hundred bytes.
  std::string pattern = "/tmp/tessik-pg-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    error_ = "cannot make a folder for the server";
    return false;
  }
  folder_ = pattern;
  // mkdtemp makes the folder with access for its owner only, so the server's account could not
  // create anything in it while root owns it.
  if (geteuid() == 0 && chown(folder_.c_str(), account.uid, account.gid) != 0) {
    error_ = "cannot give the server its folder";
    return false;
  }
  password_ = RandomHex(32);
  const std::string pwfile = folder_ + "/initdb.pw", log = folder_ + "/server.log", data = folder_ + "/data";
  WritePrivate(pwfile, password_ + "\n", &account);

  const pid_t initdb = Spawn({bin + "/initdb", "-D", data, "-U", user_, "--pwfile=" + pwfile, "--auth=scram-sha-256",
                              "-E", "UTF8", "--locale=C", "--no-sync"},
                             account, log, true);
  int status = 0;
  // Waits for initdb to finish, since postgres needs the complete data folder. Death by a signal
  // counts as failure as much as a non-zero exit code.
  if (initdb < 0 || waitpid(initdb, &status, 0) != initdb || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error_ = "initdb failed:\n" + ReadFile(log);
    return false;
  }
  // initdb has read the password by now, and the server itself does not need the file.
  std::filesystem::remove(pwfile);
  // The empty listen_addresses turns TCP off; the port still forms part of the socket's file name,
  // so servers in different folders can all use 5432. The durability settings are off because the
  // data is thrown away with the folder.
  pid_ = Spawn({bin + "/postgres", "-D", data, "-k", folder_, "-c", "listen_addresses=", "-p", "5432", "-c",
                "fsync=off", "-c", "synchronous_commit=off", "-c", "full_page_writes=off", "-c", "max_connections=60"},
               account, log, true);
  if (pid_ < 0) {
    error_ = "cannot start postgres";
    return false;
  }
  // Ready once postmaster.pid says so (its eighth line), before the deadline and while it runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    // This call also reaps a server that has ended. pid_ must then be cleared, or Stop would
    // signal an id the system may have given to another process.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "postgres ended at start:\n" + ReadFile(log);
      return false;
    }
    std::istringstream lines(ReadFile(data + "/postmaster.pid"));
    std::string line;
    for (int i = 0; i < 8 && std::getline(lines, line); ++i) {
    }
    if (line.rfind("ready", 0) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  error_ = "postgres was not ready in time:\n" + ReadFile(log);
  return false;
}

// May run twice, once from the constructor after a failed start and again from the destructor: the
// second time pid_ is -1 and the folder is already gone. The server is ended before its folder is
// removed, so it is not writing there during the removal.
void PostgresServer::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGINT);  // fast shutdown: sessions end, the server stops
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStopSeconds);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        // SIGKILL cannot be refused, so this blocking wait just collects the ended process.
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
  }
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}

std::string PostgresServer::WriteConnectionFile(const TempFolder& dir, const std::string& name,
                                                const std::string& extra) const {
  static std::atomic<int> next{0};
  // The process id separates test programs and the counter separates calls within one: process
  // 4242 gets t4242_0, then t4242_1. The counter is atomic, so calls from several threads get
  // different names too.
  const std::string schema = "t" + std::to_string(getpid()) + "_" + std::to_string(next++);
  const std::string passwordFile = dir.Utf8(name + ".password");
  WritePrivate(passwordFile, password_ + "\n", nullptr);
  std::ofstream out(dir.Utf8(name), std::ios::trunc);
  out << "# a test server\nhost = " << folder_ << "\nport = 5432\ndatabase = postgres\nuser = " << user_
      << "\nschema = " << schema << "\npassword_file = " << passwordFile << "\n"
      << extra;
  return dir.Utf8(name);
}

}  // namespace tessiktest

/*
 * Runs command-line tools for the Qt printing tests and keeps one private CUPS scheduler for the
 * whole program. choose_server() has to come first: it makes the scratch folder and points CUPS
 * clients at a socket inside it. The first shared() call then writes the configuration, starts
 * cupsd and adds the queue, and later calls return the same instance. Jobs land in a single output
 * file, so a test clears it, prints, waits for it and reads it back through pdftotext.
 * stop_shared() ends the scheduler before deleting the folder.
 */
#include "print_qt_support.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kivra::test {
namespace {

// Empty until choose_server() succeeds; shared() takes an empty value as failure and stop_shared()
// then has nothing to delete.
std::string g_root;  // this program's scratch folder for the scheduler
std::unique_ptr<PrivateCups> g_cups;

void write_text(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The sbin folders are tried too, since cupsd and lpadmin are often outside a user's PATH. If
// nothing is found the bare name is returned and the start fails in run_program().
QString find_tool(const QString& name) {
  QString found = QStandardPaths::findExecutable(name);
  if (found.isEmpty()) found = QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin"});
  return found.isEmpty() ? name : found;
}

std::string trim_right(std::string line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

ProgramResult run_program(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(find_tool(program), arguments);
  ProgramResult result;
  // Start and finish each get the full guard time. On failure the process is killed and reaped
  // before QProcess goes out of scope, and ok stays false.
  if (!process.waitForStarted(kPrintGuardMs) || !process.waitForFinished(kPrintGuardMs)) {
    process.kill();
    process.waitForFinished();
    result.err = "did not run: " + program.toStdString();
    return result;
  }
  result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  result.out = process.readAllStandardOutput().toStdString();
  result.err = process.readAllStandardError().toStdString();
  return result;
}

std::vector<std::string> pdf_lines(const std::string& path) {
  const ProgramResult text = run_program("pdftotext", {"-layout", "-enc", "UTF-8", QString::fromStdString(path), "-"});
  std::vector<std::string> lines;
  std::istringstream in(text.out);
  for (std::string line; std::getline(in, line);) {
    size_t ff;
    // A form feed can sit inside a line, since pdftotext puts it directly before the next page's
    // text: "\fTotal" becomes the two entries "\f" and "Total".
    while ((ff = line.find('\f')) != std::string::npos) {
      if (ff > 0) lines.push_back(trim_right(line.substr(0, ff)));
      lines.emplace_back("\f");
      line.erase(0, ff + 1);
    }
    lines.push_back(trim_right(line));
  }
  while (!lines.empty() && (lines.back().empty() || lines.back() == "\f")) lines.pop_back();
  return lines;
}

int pdf_pages(const std::string& path) {
  const ProgramResult info = run_program("pdfinfo", {QString::fromStdString(path)});
  const size_t at = info.out.find("Pages:");
  // The 6 skips "Pages:" and atoi skips the blanks after it. A pdfinfo that did not run leaves the
  // output empty and so also gives -1.
  return at == std::string::npos ? -1 : std::atoi(info.out.c_str() + at + 6);
}

std::string pdf_fonts(const std::string& path) { return run_program("pdffonts", {QString::fromStdString(path)}).out; }

void PrivateCups::choose_server() {
  char pattern[] = "/tmp/kivra-cups-XXXXXX";
  // mkdtemp replaces the X characters in the array itself, which is why the pattern is a writable
  // local.
  if (mkdtemp(pattern) == nullptr) return;
  g_root = pattern;
  // The filters run as the lp user and must reach the folders below.
  chmod(g_root.c_str(), 0755);
  setenv("CUPS_SERVER", (g_root + "/cups.sock").c_str(), 1);
}

PrivateCups* PrivateCups::shared(std::string& error) {
  if (g_cups) return g_cups.get();
  if (g_root.empty()) {
    error = "no scratch folder";
    return nullptr;
  }
  // The constructor is private, so make_unique cannot be used here.
  std::unique_ptr<PrivateCups> cups(new PrivateCups);
  // On failure the local object is destroyed, which stops a cupsd that did start. g_cups stays
  // null, so the next call tries again.
  if (!cups->start(error)) return nullptr;
  g_cups = std::move(cups);
  return g_cups.get();
}

void PrivateCups::stop_shared() {
  g_cups.reset();
  if (!g_root.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(g_root, ignored);
  }
}

PrivateCups::~PrivateCups() {
  if (cupsd_ && cupsd_->state() != QProcess::NotRunning) {
    cupsd_->terminate();  // SIGTERM to the pid we started
    if (!cupsd_->waitForFinished(kPrintGuardMs)) {
      cupsd_->kill();
      cupsd_->waitForFinished();
    }
  }
}

bool PrivateCups::start(std::string& error) {
  root_ = g_root;
  namespace fs = std::filesystem;
  for (const char* dir : {"etc", "etc/ppd", "etc/ssl", "spool", "cache", "state", "log", "tmp", "out"}) {
    fs::create_directories(root_ + "/" + dir);
  }
  // The filters run as another user, so the folders they write to are open to all; the sticky bit
  // keeps users from removing each other's files.
  chmod((root_ + "/tmp").c_str(), 01777);
  chmod((root_ + "/out").c_str(), 01777);
  output_ = root_ + "/out/print.out";
  write_text(root_ + "/etc/cupsd.conf",
             "LogLevel warn\n"
             "Listen " + root_ + "/cups.sock\n"
             "Browsing No\nWebInterface No\nDefaultAuthType None\n"
             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
             "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
             "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n</Policy>\n");
  write_text(root_ + "/etc/cups-files.conf",
             "ServerRoot " + root_ + "/etc\nRequestRoot " + root_ + "/spool\nCacheDir " + root_ +
                 "/cache\nStateDir " + root_ + "/state\nTempDir " + root_ + "/tmp\n"
                 "AccessLog " + root_ + "/log/access_log\nErrorLog " + root_ + "/log/error_log\n"
                 "PageLog " + root_ + "/log/page_log\nFileDevice Yes\nSandboxing Relaxed\n");
  cupsd_ = std::make_unique<QProcess>();
  cupsd_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // -f keeps cupsd in the foreground, so the process held here is the scheduler itself and the
  // destructor's terminate() reaches it.
  cupsd_->start(find_tool("cupsd"), {"-f", "-c", QString::fromStdString(root_ + "/etc/cupsd.conf"), "-s",
                                     QString::fromStdString(root_ + "/etc/cups-files.conf")});
  if (!cupsd_->waitForStarted(kPrintGuardMs)) {
    error = "cupsd did not start";
    return false;
  }
  // One clock serves both loops below: time spent waiting for the first answer is taken from the
  // time left for adding the queue.
  QElapsedTimer waited;
  waited.start();
  while (!run_program("lpstat", {"-r"}).ok) {
    if (cupsd_->state() == QProcess::NotRunning || waited.elapsed() > kPrintGuardMs) {
      error = "cupsd is not answering";
      return false;
    }
    QThread::msleep(50);
  }
  // A scheduler that has just started may still drop the first admin connection on a busy
  // machine; the queue is asked for again until the guard time is up.
  for (;;) {
    // After -p, -E enables the queue and lets it accept jobs. The file: device is allowed by the
    // FileDevice line written above.
    const ProgramResult added =
        run_program("lpadmin", {"-p", kQueue, "-E", "-v", QString::fromStdString("file://" + output_), "-P",
                                "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd"});
    if (added.ok) return true;
    if (cupsd_->state() == QProcess::NotRunning || waited.elapsed() > kPrintGuardMs) {
      error = "lpadmin: " + added.err;
      return false;
    }
    QThread::msleep(100);
  }
}

bool PrivateCups::wait_for_output(std::string& error) {
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    const ProgramResult pending = run_program("lpstat", {"-o", kQueue});
    std::error_code ignored;
    // Both conditions are needed: an empty job list alone would also hold before a job is queued,
    // and a file alone could still be growing.
    if (pending.ok && pending.out.empty() && std::filesystem::exists(output_, ignored) &&
        std::filesystem::file_size(output_, ignored) > 0) {
      return true;
    }
    if (waited.elapsed() > kPrintGuardMs) {
      error = "no output; pending: " + pending.out;
      return false;
    }
    QThread::msleep(100);
  }
}

// Removes the file rather than truncating it, and a file that is not there is no error.
void PrivateCups::clear_output() {
  std::error_code ignored;
  std::filesystem::remove(output_, ignored);
}

}  // namespace kivra::test

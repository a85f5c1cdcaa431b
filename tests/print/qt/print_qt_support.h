// Shared pieces of the Qt printing tests: programs run from an argument list (pdftotext,
// pdfinfo, lpadmin, lpstat), the text read back from a printed PDF, and a private CUPS
// scheduler: its own configuration, spool, logs and output folder under a scratch folder, its
// own socket, one queue whose jobs land as a PDF file there. It is stopped by its pid.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

namespace kivra::test {

inline constexpr int kPrintGuardMs = 60000;  // against hangs only

// Runs `program` with `arguments`; its standard output, or nullopt-like empty with ok false.
struct ProgramResult {
  bool ok = false;
  std::string out;
  std::string err;
};
ProgramResult run_program(const QString& program, const QStringList& arguments);

// The text of a PDF (pdftotext -layout), its lines with trailing blanks removed and the
// closing empty lines and form feeds dropped; pages are separated by a "\f" line.
std::vector<std::string> pdf_lines(const std::string& path);
int pdf_pages(const std::string& path);
std::string pdf_fonts(const std::string& path);  // pdffonts' table

class PrivateCups {
 public:
  static constexpr char kQueue[] = "kivra-test";

  // Sets CUPS_SERVER to this program's private socket, before any CUPS client call.
  static void choose_server();
  // The scheduler of this program, started on first use with its queue; null when it cannot
  // be started (the failure is in `error`).
  static PrivateCups* shared(std::string& error);
  static void stop_shared();

  ~PrivateCups();
  // Waits until every job has ended and the queue's output file is complete; its path.
  bool wait_for_output(std::string& error);
  // Empties the output file for the next job.
  void clear_output();
  const std::string& output_file() const { return output_; }

 private:
  PrivateCups() = default;
  bool start(std::string& error);

  std::string root_;
  std::string output_;
  std::unique_ptr<QProcess> cupsd_;
};

}  // namespace kivra::test

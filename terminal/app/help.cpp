/*
 * Finds a help page on disk and hands it to the desktop, preferring the copy installed beside the
 * program.
 */
#include "terminal/app/help.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include "platform/paths.h"

namespace kivra::app {

QString find_help_page(const QString& page) {
  const QString relative = QStringLiteral("help/") + page + QStringLiteral(".html");
  // A binary in /opt/k/bin looks in /opt/k/share/kivra/help.
  const QString beside = QDir(QString::fromStdString(paths::executable_dir()))
                             .filePath(QStringLiteral("../share/kivra/") + relative);
  // Resolves the ".." and any symbolic links into a plain absolute path.
  if (QFileInfo(beside).isFile()) return QFileInfo(beside).canonicalFilePath();
  return QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("kivra/") + relative);
}

bool open_help_page(const QString& page) {
  const QString file = find_help_page(page);
  if (file.isEmpty()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

}  // namespace kivra::app

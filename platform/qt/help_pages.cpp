/*
 * Finds a help page as a local file, trying Kivra's data folder before the generic data locations,
 * and passes its URL to the desktop.
 */
#include "platform/qt/help_pages.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include "platform/data_dir.h"

namespace kivra::qt {

QString find_help_page(const QString& page) {
  const QString relative = QStringLiteral("help/") + page + QStringLiteral(".html");
  const std::string beside = paths::data_file(relative.toStdString());
  if (!beside.empty()) return QFileInfo(QString::fromStdString(beside)).canonicalFilePath();
  return QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("kivra/") + relative);
}

bool open_help_page(const QString& page, const QString& anchor) {
  const QString file = find_help_page(page);
  if (file.isEmpty()) return false;
  QUrl url = QUrl::fromLocalFile(file);
  // The anchor is set as a fragment because a # inside the local path would be encoded as part of
  // the file name.
  if (!anchor.isEmpty()) url.setFragment(anchor);
  return QDesktopServices::openUrl(url);
}

}  // namespace kivra::qt

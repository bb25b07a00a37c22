// A file dialog a window needs: tests and the real dialog answer the same request.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

namespace busprobe {

struct FileDialogRequest {
  QString title;
  QStringList filters;  // Qt name filters, in dialog order
  int filterIndex = 0;
  QString directory;
  QString proposedName;
  QString defaultSuffix;
  bool save = false;
};

// A Windows-style filter ("text|pattern|text|pattern") as Qt name filters.
QStringList QtNameFilters(const std::string& windowsFilter);

}  // namespace busprobe

// The pictures of the viewer window's buttons, drawn here so that they look
// the same on every desktop and icon theme.
#pragma once

#include <QIcon>

namespace tv {

enum TViewerIcon {
  viFirstPage,
  viPrevPage,
  viNextPage,
  viLastPage,
  viPrinterSetup,
  viPrint,
  viPrintPage,
  viZoomIn,
  viZoomOut,
};

QIcon ViewerIcon(TViewerIcon which);

}  // namespace tv

#pragma once
#include <QIcon>

// The console's image list, drawn by code. Indexes are fixed: the windows refer to them by number.
enum TImageIndex {
  iiManager = 0,
  iiShopEnabled = 1,
  iiShopDisabled = 2,
  iiOk = 3,
  iiCancel = 4,
  iiCloseShift = 5,
  iiGetInfo = 6,
  iiAddShop = 7,
  iiEdit = 8,
  iiDelete = 9,
  iiAddManager = 10,
  iiAddPlayer = 11,
  iiEditPlayer = 12,
  iiDeletePlayer = 13,
  iiCount = 14
};

// The icon at aIndex (16x16 and 32x32); a null icon outside 0..13. Needs a QGuiApplication.
QIcon ImageListIcon(int aIndex);

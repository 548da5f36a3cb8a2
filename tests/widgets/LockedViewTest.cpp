/*
 * Checks that a TLockedView, while it lives, puts a visible child named LockedView over the whole
 * view and darkens what is painted there. It also checks that the child goes when the lock is
 * destroyed, even during exception unwinding. Once the view itself is deleted first, Overlay()
 * reports null.
 */
#include "LockedView.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <stdexcept>

namespace {

// A white view, shown so the lock paints over it.
struct TWhiteView : QWidget {
  // An auto-filled white background and show() make grab() render real pixels that the tests can
  // compare.
  TWhiteView() {
    setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    resize(200, 100);
    show();
  }
};

TEST(LockedView, CoversTheViewWithADarkenedSnapshotUntilItEnds) {
  TWhiteView view;
  const QColor before = view.grab().toImage().pixelColor(5, 5);
  {
    TLockedView lock(&view, "Sending request...");
    ASSERT_NE(lock.Overlay(), nullptr);
    EXPECT_TRUE(lock.Overlay()->isVisible());
    EXPECT_EQ(lock.Overlay()->geometry(), view.rect());
    const QColor during = view.grab().toImage().pixelColor(5, 5);
    EXPECT_LT(during.lightness(), before.lightness());
  }
  EXPECT_EQ(view.findChild<QWidget*>("LockedView"), nullptr);
  EXPECT_EQ(view.grab().toImage().pixelColor(5, 5), before);
}

TEST(LockedView, GoesAwayWhenTheRequestThrows) {
  TWhiteView view;
  try {
    TLockedView lock(&view, "Sending request...");
    throw std::runtime_error("lost");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(view.findChild<QWidget*>("LockedView"), nullptr);
}

// The lock outlives the view here, so its destructor runs with the view already gone.
TEST(LockedView, SurvivesTheViewBeingDestroyedFirst) {
  auto* view = new TWhiteView;
  TLockedView lock(view, "x");
  delete view;
  EXPECT_EQ(lock.Overlay(), nullptr);
}

}  // namespace

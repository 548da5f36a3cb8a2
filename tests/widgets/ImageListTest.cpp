/*
 * Checks that every index below iiCount gives a non-null icon with painted pixels whose 16×16
 * image differs from every earlier one, and that -1 and iiCount give null icons.
 */
#include "ImageList.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QPixmap>

namespace {

TEST(ImageList, HoldsFourteenDistinctDrawnIconsAndNothingBeyond) {
  std::vector<QImage> images;
  for (int i = 0; i < iiCount; ++i) {
    const QIcon icon = ImageListIcon(i);
    ASSERT_FALSE(icon.isNull()) << i;
    const QImage image = icon.pixmap(16, 16).toImage();
    bool painted = false;
    // Stops at the first pixel with nonzero alpha, so a fully transparent pixmap counts as
    // undrawn.
    for (int y = 0; y < image.height() && !painted; ++y)
      for (int x = 0; x < image.width() && !painted; ++x) painted = image.pixelColor(x, y).alpha() > 0;
    EXPECT_TRUE(painted) << i;
    for (size_t j = 0; j < images.size(); ++j) EXPECT_NE(image, images[j]) << i << " looks like " << j;
    images.push_back(image);
  }
  EXPECT_TRUE(ImageListIcon(-1).isNull());
  EXPECT_TRUE(ImageListIcon(iiCount).isNull());
}

}  // namespace

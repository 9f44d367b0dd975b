// Pictures of every window and wizard step, taken when CORVESSA_SCREENSHOT_DIR names a folder
// (scripts/screenshots.sh runs this under xvfb-run, once per colour scheme and scale); skipped
// otherwise. Beside them, a sheet of the program's icons at the sizes the windows use.
#include "UiTestSupport.h"
#include "WindowCatalog.h"

#include "ui/UAppearance.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <cstdlib>
#include <gtest/gtest.h>

namespace corvessa {
namespace {

QDir ScreenshotFolder() {
    const char* folder = std::getenv("CORVESSA_SCREENSHOT_DIR");
    if (!folder || !*folder) return QDir();
    QDir().mkpath(QString::fromUtf8(folder));
    return QDir(QString::fromUtf8(folder));
}

void Save(const QPixmap& picture, const QString& file) {
    ASSERT_FALSE(picture.isNull());
    ASSERT_TRUE(picture.save(file)) << file.toStdString();
    EXPECT_GT(QFileInfo(file).size(), 1000) << file.toStdString();
}

TEST(Screenshots, EveryWindowAndWizardStep) {
    if (!std::getenv("CORVESSA_SCREENSHOT_DIR")) GTEST_SKIP() << "CORVESSA_SCREENSHOT_DIR is not set";
    const QDir out = ScreenshotFolder();
    test::VisitEveryWindow(
        [&](const QString& name, QWidget* window) { Save(window->grab(), out.filePath(name + ".png")); });
}

TEST(Screenshots, IconSheet) {
    if (!std::getenv("CORVESSA_SCREENSHOT_DIR")) GTEST_SKIP() << "CORVESSA_SCREENSHOT_DIR is not set";
    const QStringList names = QDir(":/icons").entryList({"*.svg"});
    const int sizes[] = {16, 24, 32, 48};
    const int cell = 56;
    QPixmap sheet(cell * 4, cell * static_cast<int>(names.size()));
    sheet.fill(QApplication::palette().color(QPalette::Window));
    QPainter painter(&sheet);
    for (int row = 0; row < names.size(); ++row)
        for (int column = 0; column < 4; ++column) {
            const int size = sizes[column];
            const QPixmap icon = ThemeIcon(QFileInfo(names[row]).baseName()).pixmap(size, size);
            painter.drawPixmap(column * cell + (cell - size) / 2, row * cell + (cell - size) / 2, icon);
        }
    painter.end();
    Save(sheet, ScreenshotFolder().filePath("icons.png"));
}

} // namespace
} // namespace corvessa
